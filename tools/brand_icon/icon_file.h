#pragma once
#include <QByteArray>
#include <QImage>
#include <vector>

namespace mirla {

// The bytes of a Windows .ico file holding `images` (square, at most 256 pixels), each stored as PNG,
// which Windows Vista and later read for every size. Empty when an image cannot be encoded or is too big.
QByteArray icon_file(const std::vector<QImage>& images);

}  // namespace mirla
