#pragma once
#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace mirla {

inline const QColor TILE_COLOUR{31, 61, 43};
inline const QColor LETTER_COLOUR{255, 255, 255};
inline const QColor DOT_COLOUR{217, 106, 78};

// The measures of a logo tile of side `s`, each relative to the tile's top left corner.
struct LogoTileGeometry {
    double corner_radius;
    int letter_pixel_size;
    double dot_diameter;
    double dot_offset;  // left and top of the dot

    static LogoTileGeometry for_side(double s);
};

// The square the logo tile fills in `rect`: of the smaller side, centred.
QRectF logo_tile_square(const QRectF& rect);

// Draws the logo tile as a square of the smaller side of `rect`, centred in it. Leaves the painter's pen,
// brush and font changed; the caller switches antialiasing on.
void _paint_logo_tile(QPainter& painter, const QRectF& rect);

// The logo tile as a widget of fixed size side × side.
class _LogoTile : public QWidget {
  public:
    explicit _LogoTile(int side = 44, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int side_;
};

// The brand header: a 44-pixel tile, then "Mirla." and "by Kestrelwick", kept at the left edge.
QWidget* brand_header(QWidget* parent = nullptr);

}  // namespace mirla
