// Renders the application icon's SVG into the PNG sizes that icon themes look up:
//   kelt_render_icons ICON.svg OUTPUT-FOLDER
// writes OUTPUT-FOLDER/<n>x<n>/apps/kelt.png for each size and scalable/apps/kelt.svg.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <array>
#include <cstdio>

// Loads one SVG, paints it onto a transparent square image for each listed size and saves that as
// a PNG, then copies the SVG itself into the scalable folder. The first failure ends the run with
// 1, leaving files already written in place; a wrong argument count gives 2.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kelt_render_icons ICON.svg OUTPUT-FOLDER\n");
        return 2;
    }
    // Qt picks its platform plugin while QGuiApplication is constructed, so this must come first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString svg = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "kelt_render_icons: %s is not a valid SVG\n", argv[1]);
        return 1;
    }
    constexpr std::array kSizes{16, 22, 24, 32, 48, 64, 128, 256};
    for (const int size : kSizes) {
        // Both %2 marks take the size, so "icons" and 16 give icons/16x16/apps.
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter's block ends before the save, so painting is finished when the image is
            // encoded.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter);
        }
        if (!QDir().mkpath(dir) || !image.save(dir + QStringLiteral("/kelt.png"), "PNG")) {
            std::fprintf(stderr, "kelt_render_icons: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    const QString scalable = out + QStringLiteral("/scalable/apps");
    // QFile::copy refuses to overwrite, so a second run would fail without this. The result is
    // ignored because the file may not exist yet.
    QFile::remove(scalable + QStringLiteral("/kelt.svg"));
    if (!QDir().mkpath(scalable) || !QFile::copy(svg, scalable + QStringLiteral("/kelt.svg"))) {
        std::fprintf(stderr, "kelt_render_icons: cannot write %s\n", qPrintable(scalable));
        return 1;
    }
    return 0;
}
