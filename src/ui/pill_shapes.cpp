/*
 * Computes the pill's shapes from plain numbers, without reading a widget or the engine. The same
 * input gives the same shape, so the animation depends wholly on the frame and level passed in.
 */
#include "ui/pill_shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "brand/brand_mark.h"

namespace mirla {

int spinner_start_degrees(std::uint64_t frame) {
    // Reduced before multiplying so that no frame count, however large, can overflow.
    const int turned = static_cast<int>(frame % 360) * 14 % 360;
    // Qt's angles grow counterclockwise, so clockwise means counting down: frame 1 gives 346. The
    // outer remainder turns 360 into 0 at frame 0.
    return (360 - turned) % 360;
}

double spinner_radius(double cur_h) { return std::max(5.0, cur_h * 0.28); }

QRectF wave_bar(int i, int bars, double x, double w, double cy, double cur_h, double lvl,
                std::uint64_t frame) {
    const double inner_left = x + 16;
    const double inner_right = x + w - 16;
    const double step = (inner_right - inner_left) / bars;
    const double bw = step * 0.5;
    const double maxh = std::max(4.0, cur_h - 6);
    const double env = std::sin(std::numbers::pi * (i + 0.5) / bars);
    const double motion = 0.5 + 0.5 * std::sin(static_cast<double>(frame) * 0.18 + i * 0.7);
    const double amp = 0.12 + (0.3 + 0.7 * lvl) * env * motion;
    // At `cur_h` 26 `maxh` is 20: an `amp` of 0.12 gives 4.08, while 1.12 would give 38.08 and is
    // cut to 20.
    const double bh = std::min(maxh, std::max(3.0, amp * maxh * 1.7));
    return QRectF(inner_left + i * step, cy - bh / 2, bw, bh);
}

QPainterPath pill_outline(bool active, const QRectF& rect) {
    QPainterPath outline;
    if (active) {
        outline.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    } else {
        const QRectF tile = logo_tile_square(rect);
        const double radius = LogoTileGeometry::for_side(tile.width()).corner_radius;
        outline.addRoundedRect(tile, radius, radius);
    }
    return outline;
}

}  // namespace mirla
