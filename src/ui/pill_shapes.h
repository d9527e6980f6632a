#pragma once
#include <QPainterPath>
#include <QRectF>
#include <cstdint>

namespace mirla {

// One easing step of `current` towards `target`.
constexpr double eased(double current, double target, double factor) {
    return current + (target - current) * factor;
}

// The spinner arc's start angle in whole degrees, 0 to 359: 14 degrees further clockwise every frame.
int spinner_start_degrees(std::uint64_t frame);

// The spinner's radius at the drawn height.
double spinner_radius(double cur_h);

// Bar `i` of the waveform of `bars` bars in a capsule of left `x`, width `w` and centre line `cy`, at the
// drawn height `cur_h`, eased level `lvl` and tick `frame`.
QRectF wave_bar(int i, int bars, double x, double w, double cy, double cur_h, double lvl,
                std::uint64_t frame);

// The outline of what the pill draws in `rect`: the capsule while `active`, else the logo tile.
QPainterPath pill_outline(bool active, const QRectF& rect);

}  // namespace mirla
