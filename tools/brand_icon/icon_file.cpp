#include "icon_file.h"

#include <QBuffer>

namespace mirla {
namespace {

void put16(QByteArray& out, unsigned v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>((v >> 8) & 0xff));
}

void put32(QByteArray& out, unsigned v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

}  // namespace

QByteArray icon_file(const std::vector<QImage>& images) {
    std::vector<QByteArray> pngs;
    for (const QImage& image : images) {
        if (image.width() > 256 || image.height() > 256 || image.isNull()) return {};
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) return {};
        pngs.push_back(png);
    }
    QByteArray out;
    put16(out, 0);  // reserved
    put16(out, 1);  // an icon, not a cursor
    put16(out, static_cast<unsigned>(images.size()));
    unsigned offset = 6 + 16 * static_cast<unsigned>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        // A side of 256 is written as 0: the field is one byte.
        out.append(static_cast<char>(images[i].width() & 0xff));
        out.append(static_cast<char>(images[i].height() & 0xff));
        out.append('\0');  // no palette
        out.append('\0');  // reserved
        put16(out, 1);     // colour planes
        put16(out, 32);    // bits per pixel
        put32(out, static_cast<unsigned>(pngs[i].size()));
        put32(out, offset);
        offset += static_cast<unsigned>(pngs[i].size());
    }
    for (const QByteArray& png : pngs) out.append(png);
    return out;
}

}  // namespace mirla
