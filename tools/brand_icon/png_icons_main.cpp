// Renders the brand mark as the application icon files of the Linux package: one PNG per size, drawn by
// the same logo tile code as the pill and the tray, so the icon can never drift from the product's mark.
// Usage: mirla_brand_icons OUTPUT_FOLDER SIZE... — writes OUTPUT_FOLDER/<size>/mirla.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <string>

#include "brand/brand_mark.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    // Rendering needs fonts and a paint device, not a display: the build may run without one.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        bool ok = false;
        const int side = QString::fromLatin1(argv[i]).toInt(&ok);
        if (!ok || side < 8 || side > 1024) {
            std::fprintf(stderr, "mirla_brand_icons: not a size: %s\n", argv[i]);
            return 2;
        }
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        mirla::_paint_logo_tile(painter, QRectF(0, 0, side, side));
        painter.end();
        const QString dir = folder + '/' + QString::number(side);
        if (!QDir().mkpath(dir) || !image.save(dir + "/mirla.png", "PNG")) {
            std::fprintf(stderr, "mirla_brand_icons: cannot write %s/mirla.png\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
