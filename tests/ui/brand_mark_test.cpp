/*
 * Checks the logo tile from its numbers up to the header that contains it. The geometry is
 * compared with a table first; the painting tests then draw into a transparent image and probe
 * single pixels, using the same geometry to find the dot. The last tests cover the widget that
 * paints the tile and the header's layout, label text and parent. Widgets need a running
 * QApplication.
 */
#include "brand/brand_mark.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>

namespace mirla {
namespace {

// The fill is required because a new QImage starts with undefined pixels; with it, alpha 0 means
// that nothing was painted there. The painter is ended before the image is returned, so it no
// longer works on it.
QImage painted_tile(int width, int height, QRectF rect) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    _paint_logo_tile(painter, rect);
    painter.end();
    return image;
}

// Compares channel by channel, alpha included, so a clear pixel does not pass for an opaque colour
// whatever its red, green and blue are.
bool near(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// QRect's bottom() and right() are the last row and column inside the area, hence the inclusive
// loops. The wide tolerance of 30 also counts slightly blended edge pixels of the letter.
int white_pixels(const QImage& image, QRect area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), LETTER_COLOUR, 30)) ++count;
    return count;
}

// Radius, dot and offset scale with the side: for 30 they are 0.27, 0.16 and 0.71 times it, giving
// 8.1, 4.8 and 21.3. The letter size is a whole number and does not go below 6: at side 4 the
// proportion seen at 30 would give only 2.
TEST(LogoTileGeometry, FollowsTheSideWithATruncatedLetterSizeAndItsFloor) {
    struct Row {
        double side, radius;
        int letter;
        double dot, dot_offset;
    };
    for (const Row& row :
         {Row{30, 8.1, 18, 4.8, 21.3}, Row{44, 11.88, 27, 7.04, 31.24}, Row{60, 16.2, 37, 9.6, 42.6},
          Row{9.6, 2.592, 6, 1.536, 6.816}, Row{10, 2.7, 6, 1.6, 7.1}, Row{4, 1.08, 6, 0.64, 2.84}}) {
        const LogoTileGeometry g = LogoTileGeometry::for_side(row.side);
        EXPECT_NEAR(g.corner_radius, row.radius, 1e-9) << row.side;
        EXPECT_EQ(g.letter_pixel_size, row.letter) << row.side;
        EXPECT_NEAR(g.dot_diameter, row.dot, 1e-9) << row.side;
        EXPECT_NEAR(g.dot_offset, row.dot_offset, 1e-9) << row.side;
    }
}

// At side 30 the middle third is the 10 by 10 square from pixel 10, which must hold more than 10
// white pixels, and the left margin is 3 pixels wide. The dot's centre is 21.3 + 2.4 = 23.7,
// truncated to pixel 23.
TEST(LogoTile, SquareTilesShowTileColourLetterDotAndRoundedCorners) {
    for (int s : {30, 44, 60}) {
        SCOPED_TRACE(s);
        const QImage image = painted_tile(s, s, QRectF(0, 0, s, s));
        const LogoTileGeometry g = LogoTileGeometry::for_side(s);
        // The rounded corner leaves the very corner pixel clear.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(s - 1, 0).alpha(), 0);
        // The left edge halfway down and the strip above the letter are tile colour.
        EXPECT_TRUE(near(image.pixelColor(2, s / 2), TILE_COLOUR))
            << image.pixelColor(2, s / 2).name().toStdString();
        EXPECT_TRUE(near(image.pixelColor(s / 2, 2), TILE_COLOUR));
        // The letter: white pixels in the middle third, none in the left and right margins.
        const int third = s / 3;
        EXPECT_GT(white_pixels(image, QRect(third, third, third, third)), s / 3);
        EXPECT_EQ(white_pixels(image, QRect(0, 0, s / 8, s)), 0);
        // The dot's centre.
        const int dot_centre = static_cast<int>(g.dot_offset + g.dot_diameter / 2);
        EXPECT_TRUE(near(image.pixelColor(dot_centre, dot_centre), DOT_COLOUR, 20))
            << image.pixelColor(dot_centre, dot_centre).name().toStdString();
    }
}

// The smaller side, 40, sets the tile, which leaves 30 clear pixels left and right. Columns 28 and
// 72 lie just outside it, 31 and 69 just inside.
TEST(LogoTile, ANonSquareRectangleGetsASquareOfTheSmallerSideCentred) {
    const QImage image = painted_tile(100, 40, QRectF(0, 0, 100, 40));
    for (int x : {0, 10, 28, 72, 90, 99}) EXPECT_EQ(image.pixelColor(x, 20).alpha(), 0) << x;
    for (int x : {31, 69}) EXPECT_TRUE(near(image.pixelColor(x, 20), TILE_COLOUR)) << x;
    EXPECT_TRUE(near(image.pixelColor(50, 1), TILE_COLOUR));
    EXPECT_TRUE(near(image.pixelColor(50, 38), TILE_COLOUR));
    // Dot: 40 × 0.13 inside the tile's right and bottom edges, the tile spanning x 30 to 70.
    const LogoTileGeometry g = LogoTileGeometry::for_side(40);
    // 30 + 28.4 + 3.2 = 61.6 gives column 61; the row needs no shift, as the tile fills the
    // height, and becomes 31.
    const int cx = static_cast<int>(30 + g.dot_offset + g.dot_diameter / 2);
    const int cy = static_cast<int>(g.dot_offset + g.dot_diameter / 2);
    EXPECT_TRUE(near(image.pixelColor(cx, cy), DOT_COLOUR, 20))
        << image.pixelColor(cx, cy).name().toStdString();
}

// Equal minimum and maximum sizes are what keep a layout from stretching the tile; 44 is the
// default side. grab() renders the widget without showing it.
TEST(LogoTileWidget, HasAFixedSideAndPaintsTheTile) {
    _LogoTile tile;
    EXPECT_EQ(tile.minimumSize(), QSize(44, 44));
    EXPECT_EQ(tile.maximumSize(), QSize(44, 44));
    _LogoTile small(20);
    EXPECT_EQ(small.size(), QSize(20, 20));
    const QImage image = tile.grab().toImage();
    EXPECT_TRUE(near(image.pixelColor(2, 22), TILE_COLOUR)) << image.pixelColor(2, 22).name().toStdString();
}

TEST(BrandHeader, IsATileThenTheRichTextLabelThenAStretch) {
    // Without a parent nothing else deletes the header, so the test owns it.
    std::unique_ptr<QWidget> header(brand_header());
    EXPECT_EQ(header->parent(), nullptr);
    auto* row = qobject_cast<QHBoxLayout*>(header->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(row->spacing(), 12);
    ASSERT_EQ(row->count(), 3);
    auto* tile = dynamic_cast<_LogoTile*>(row->itemAt(0)->widget());
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->size(), QSize(44, 44));
    auto* label = qobject_cast<QLabel*>(row->itemAt(1)->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    // The markup is compared literally, so any change to a colour, size or space in the header has
    // to be made here too.
    EXPECT_EQ(label->text().toStdString(),
              "<span style=\"color:#e8eaed;font-weight:500;font-size:17px;font-family:Georgia,serif;"
              "font-style:italic\">Mirla<span style=\"color:#D96A4E;font-style:normal\">.</span></span>&nbsp;"
              "<span style=\"color:#8a9099;font-size:12px\">by Kestrelwick</span>");
    ASSERT_NE(row->itemAt(2)->spacerItem(), nullptr);
    // The stretch takes up the spare width, which keeps tile and label together at the left.
    EXPECT_EQ(row->stretch(2), 1);

    QWidget parent;
    // Here the parent deletes the header, so the result must not go into a unique_ptr as well.
    EXPECT_EQ(brand_header(&parent)->parent(), &parent);
}

}  // namespace
}  // namespace mirla
