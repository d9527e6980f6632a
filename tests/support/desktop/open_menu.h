#pragma once
#include <QPoint>
#include <QStringList>
#include <chrono>
#include <optional>

namespace mirla::test {

// What a user sees of this process's menus, read from the thread of `serve_events_while`'s work.

// The entries of the popup menu that is active now (the deepest open submenu); empty while none is open.
QStringList open_entries();

// The screen position of the middle of the active popup's entry `text`, once it shows within `timeout`;
// none otherwise.
std::optional<QPoint> wait_for_entry(const QString& text,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace mirla::test
