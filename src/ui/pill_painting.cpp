/*
 * Paints the pill from the geometry, level and tick count kept in the shared `Pill` fields.
 * `paintEvent` asks the engine for its state and draws either the capsule, with `_wave` or
 * `_spinner` on top, or the logo tile from a cached image. Sizes and positions come from the
 * functions in pill_shapes; nothing here advances the animation.
 */
#include <QImage>
#include <QPainter>
#include <QPen>
#include <array>

#include "brand/brand_mark.h"
#include "engine/engine.h"
#include "ui/pill.h"
#include "ui/pill_shapes.h"

namespace mirla {

void Pill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF rect = _drawn_rect();
    const double x = rect.x(), y = rect.y(), w = rect.width(), hh = rect.height();
    // Only the outline is shown of an opaque pill; what lies outside the drawn shape but inside the
    // outline's pixels must not stay black.
    if (_opaque) painter.fillRect(QWidget::rect(), TILE_COLOUR);

    // Read once, so that the capsule and its content are chosen from the same state even if the
    // engine moves on during the paint.
    const EngineState state = engine.state();
    if (state == EngineState::recording || state == EngineState::processing) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(31, 61, 43, _opaque ? 255 : 245));
        painter.drawRoundedRect(rect, hh / 2, hh / 2);
        const double cx = x + w / 2;
        const double cy = y + hh / 2;
        if (state == EngineState::recording)
            _wave(painter, x, w, cy);
        else
            _spinner(painter, cx, cy);
    } else {
        const double ratio = painter.device()->devicePixelRatioF();
        // The image spans the whole window, so window size and pixel ratio count as well as the
        // drawn rectangle. While the size eases the key differs and the tile is drawn anew.
        const std::array<double, 7> drawn_for{x, y, w, hh, double(width()), double(height()), ratio};
        if (_tile_image.isNull() || drawn_for != _tile_drawn_for) {
            _tile_image = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
            // Set before the painter opens, so that `rect` keeps its logical coordinates on the
            // larger image: at ratio 2 a 30-wide tile covers 60 pixels.
            _tile_image.setDevicePixelRatio(ratio);
            _tile_image.fill(Qt::transparent);
            QPainter tile(&_tile_image);
            tile.setRenderHint(QPainter::Antialiasing);
            _paint_logo_tile(tile, rect);
            _tile_drawn_for = drawn_for;
        }
        // Drawn over the cleared, fully transparent window, the image gives back its pixels unchanged.
        painter.drawImage(QPointF(0, 0), _tile_image);
    }
    painter.end();
}

void Pill::_wave(QPainter& painter, double x, double w, double cy) const {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255));
    for (int i = 0; i < WAVE_BARS; ++i) {
        const QRectF bar = wave_bar(i, WAVE_BARS, x, w, cy, cur_h, _lvl, frame);
        painter.drawRoundedRect(bar, bar.width() / 2, bar.width() / 2);
    }
}

void Pill::_spinner(QPainter& painter, double cx, double cy) const {
    QPen pen(QColor(255, 255, 255));
    pen.setWidthF(2.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double rad = spinner_radius(cur_h);
    // Qt counts arc angles in sixteenths of a degree: 4320 is 270 degrees, which leaves a quarter
    // of the ring open.
    painter.drawArc(QRectF(cx - rad, cy - rad, 2 * rad, 2 * rad), spinner_start_degrees(frame) * 16, 4320);
}

}  // namespace mirla
