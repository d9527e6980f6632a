// render_brand_icon OUT.ico: the logo tile at the sizes Windows asks of a program icon, drawn by the
// client's own painting code.
#include <QApplication>
#include <QFile>
#include <QPainter>
#include <cstdio>

#include "brand/brand_mark.h"
#include "icon_file.h"

// Paints the logo tile once per icon size into its own image, packs the images into one icon in
// memory, then writes that to the path given. Exits with 2 on wrong usage, 1 if packing or writing
// fails.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_brand_icon OUT.ico\n");
        return 2;
    }
    QApplication app(argc, argv);
    std::vector<QImage> images;
    for (int side : {16, 20, 24, 32, 40, 48, 64, 256}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so whatever the tile leaves unpainted would
        // otherwise be garbage.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        mirla::_paint_logo_tile(painter, QRectF(0, 0, side, side));
        painter.end();
        // Painting used premultiplied colour; this converts to straight alpha.
        images.push_back(image.convertToFormat(QImage::Format_ARGB32));
    }
    const QByteArray bytes = mirla::icon_file(images);
    QFile out(QString::fromLocal8Bit(argv[1]));
    // The empty check comes first, so failed packing never truncates an existing file.
    if (bytes.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "render_brand_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
