/*
 * Draws the logo tile from measures that scale with its side, so one routine serves different
 * sizes. The tile widget calls that routine with antialiasing on, and the header sets the widget
 * beside a rich-text label.
 */
#include "brand/brand_mark.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace mirla {
namespace {

// The dot's #D96A4E is DOT_COLOUR (217, 106, 78) in hex, so a change to one needs the other. Its
// span inherits the serif font and size from the outer one.
const char* const BRAND_HEADER_TEXT =
    "<span "
    "style=\"color:#e8eaed;font-weight:500;font-size:17px;font-family:Georgia,serif;font-style:italic\">"
    "Mirla<span style=\"color:#D96A4E;font-style:normal\">.</span></span>"
    "&nbsp;"
    "<span style=\"color:#8a9099;font-size:12px\">by Kestrelwick</span>";

}  // namespace

// A side of 44 gives a 27-pixel letter (27.28 truncated), a dot 7.04 wide and an offset of 31.24,
// which leaves 5.72, or 13% of the side, right of and below the dot. For a side of 8 the letter
// would be 4 pixels and is held at 6.
LogoTileGeometry LogoTileGeometry::for_side(double s) {
    const double d = s * 0.16;
    return {.corner_radius = s * 0.27,
            .letter_pixel_size = std::max(6, static_cast<int>(std::trunc(s * 0.62))),
            .dot_diameter = d,
            .dot_offset = s - d - s * 0.13};
}

// A 100 × 40 rectangle at the origin gives a 40-pixel square at x 30, y 0.
QRectF logo_tile_square(const QRectF& rect) {
    const double s = std::min(rect.width(), rect.height());
    return QRectF(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
}

void _paint_logo_tile(QPainter& painter, const QRectF& rect) {
    const QRectF tile = logo_tile_square(rect);
    const LogoTileGeometry g = LogoTileGeometry::for_side(tile.width());

    painter.setPen(Qt::NoPen);
    painter.setBrush(TILE_COLOUR);
    painter.drawRoundedRect(tile, g.corner_radius, g.corner_radius);

    QFont font("Georgia");
    font.setBold(true);
    font.setPixelSize(g.letter_pixel_size);
    painter.setFont(font);
    painter.setPen(LETTER_COLOUR);
    painter.drawText(tile, Qt::AlignCenter, "M");

    // The letter's pen would outline the dot, so it is switched off again.
    painter.setPen(Qt::NoPen);
    painter.setBrush(DOT_COLOUR);
    painter.drawEllipse(
        QRectF(tile.left() + g.dot_offset, tile.top() + g.dot_offset, g.dot_diameter, g.dot_diameter));
}

_LogoTile::_LogoTile(int side, QWidget* parent) : QWidget(parent), side_(side) { setFixedSize(side, side); }

void _LogoTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    _paint_logo_tile(painter, QRectF(0, 0, side_, side_));
    painter.end();
}

QWidget* brand_header(QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The layout makes `header` the parent of tile and label, so they are destroyed with it.
    row->addWidget(new _LogoTile(44));
    auto* label = new QLabel;
    label->setTextFormat(Qt::RichText);
    label->setText(BRAND_HEADER_TEXT);
    row->addWidget(label);
    row->addStretch(1);
    return header;
}

}  // namespace mirla
