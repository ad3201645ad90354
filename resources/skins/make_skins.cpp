// Draws kelt's two skins (pictures at 1x and 2x, "skin.ini") into <out>/skins/<folder>/.
// Run at build time, so the skins are kelt's own drawings and nothing is copied in.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTextStream>
#include <cstdio>
#include <functional>

namespace {

// Turns a Theme, a handful of colours with a folder and a display name, into a complete skin
// folder. MakeSkin writes the ini and icon, then passes Save one painting callback per picture;
// Save supplies the image and painter and runs the callback at both scales, while SaveBitmap does
// the same once for an opaque bitmap. The drawing functions work in logical units and set the pens
// and brushes they need. Failure travels back as false, through MakeSkin to main, which then
// stops.
struct Theme {
    // Subfolder created under the folder given on the command line.
    const char* folder;
    const char* name;
    QColor table;  // table felt
    QColor frame;  // window face
    // Starts the OperateBK and CommDlgBK gradients at the top, and gives the ink of the logo.
    QColor light;
    // Outlines and edge lines; the ini also takes darker shades derived from it.
    QColor dark;
    QColor accent;
    QColor text;
    // Used both for the wait notice picture and for the wait bar colours in the ini, so the two
    // match.
    QColor waitFg;
    QColor waitBg;
};

using Painter = std::function<void(QPainter&, const QSizeF&)>;

// The callback runs twice with the same logical size, so it must paint the same thing each time. A
// size of {24, 24} gives a 24-pixel picture and a 48-pixel one named with "@2x", Qt's mark for
// high-density images.
bool Save(const QString& dir, const QString& name, QSize size, const Painter& paint) {
    for (int scale : {1, 2}) {
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Must be set before the painter is opened: it makes one logical unit cover two pixels in
        // the second pass, so callbacks need not know the scale.
        image.setDevicePixelRatio(scale);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            paint(painter, QSizeF(size));
        }
        const QString file = dir + "/" + name + (scale == 2 ? "@2x.png" : ".png");
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "make_skins: cannot write %s\n", qPrintable(file));
            return false;
        }
    }
    return true;
}

// Three decimal numbers separated by spaces, the form used for every colour in the ini: QColor(0,
// 64, 0) becomes "0 64 0".
QString Rgb(const QColor& c) {
    return QString("%1 %2 %3").arg(c.red()).arg(c.green()).arg(c.blue());
}

// horizontal is the direction the bar runs, not that of the gradient. The shading goes across the
// bar: top to bottom when true, left to right when false.
void Bevel(QPainter& p, const QRectF& r, const QColor& face, bool horizontal) {
    QLinearGradient g(r.topLeft(), horizontal ? r.bottomLeft() : r.topRight());
    g.setColorAt(0, face.lighter(135));
    g.setColorAt(0.5, face);
    g.setColorAt(1, face.darker(140));
    p.fillRect(r, g);
}

void Felt(QPainter& p, const QSizeF& s, const QColor& base) {
    p.fillRect(QRectF(QPointF(0, 0), s), base);
    // A fixed seed: the same cloth on every build.
    QRandomGenerator random(1234);
    // The generator is created anew in each call, so the 1x and 2x pictures get the same fibres.
    // One more random draw inside the loop would shift all the fibres after it.
    for (int i = 0; i < 900; ++i) {
        const QPointF at(random.bounded(s.width()), random.bounded(s.height()));
        // A factor below 100 makes lighter() darken, so about half the fibres are brighter than
        // the cloth and half are duller.
        const int shade = random.bounded(2) ? 108 : 92;
        QColor fibre = base.lighter(shade);
        fibre.setAlpha(90);
        p.setPen(QPen(fibre, 0.6));
        // Each offset lies between -1.5 and 1.5, which gives short strokes in any direction.
        p.drawLine(at, at + QPointF(random.bounded(3.0) - 1.5, random.bounded(3.0) - 1.5));
    }
}

void CountIcon(QPainter& p, const QSizeF& s, int number, const Theme& t) {
    // The one-unit inset leaves room for the outline, half of which falls outside the ellipse's
    // rectangle.
    const QRectF r(1, 1, s.width() - 2, s.height() - 2);
    // Moving the centre 3 units up and left puts the highlight off-centre: for a 24-unit icon it
    // is at (9, 9), with a radius of 22 * 0.7 = 15.4.
    QRadialGradient g(r.center() - QPointF(3, 3), r.width() * 0.7);
    g.setColorAt(0, t.accent.lighter(160));
    g.setColorAt(1, t.accent.darker(120));
    p.setBrush(g);
    p.setPen(QPen(t.dark, 1));
    p.drawEllipse(r);
    // The digit as strokes, so no font is needed at build time.
    QPainterPath digit;
    // The digits are given as fractions of the picture, so they scale with it. Any number other
    // than 1 or 2 is drawn as a 3.
    const double w = s.width(), h = s.height();
    if (number == 1) {
        digit.moveTo(w * 0.42, h * 0.32);
        digit.lineTo(w * 0.54, h * 0.25);
        digit.lineTo(w * 0.54, h * 0.75);
    } else if (number == 2) {
        digit.moveTo(w * 0.36, h * 0.36);
        digit.cubicTo(w * 0.38, h * 0.18, w * 0.68, h * 0.2, w * 0.64, h * 0.4);
        digit.lineTo(w * 0.36, h * 0.75);
        digit.lineTo(w * 0.66, h * 0.75);
    } else {
        digit.moveTo(w * 0.36, h * 0.28);
        digit.cubicTo(w * 0.6, h * 0.16, w * 0.74, h * 0.44, w * 0.48, h * 0.49);
        digit.cubicTo(w * 0.76, h * 0.52, w * 0.62, h * 0.86, w * 0.35, h * 0.72);
    }
    // Without this the gradient brush from the disc would fill the open shape of the digit.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, w * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(digit);
}

void BombIcon(QPainter& p, const QSizeF& s) {
    // Everything is measured from the width alone, so the picture has to be square.
    const double w = s.width();
    QRadialGradient g(QPointF(w * 0.4, w * 0.55), w * 0.4);
    g.setColorAt(0, QColor(110, 110, 120));
    g.setColorAt(1, QColor(20, 20, 25));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(w * 0.12, w * 0.28, w * 0.62, w * 0.62));
    p.setPen(QPen(QColor(140, 90, 40), w * 0.07, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(w * 0.6, w * 0.34), QPointF(w * 0.76, w * 0.16));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 190, 30));
    // This overload takes a centre and two radii, unlike the rectangle used for the body; the
    // spark sits at the end of the fuse.
    p.drawEllipse(QPointF(w * 0.8, w * 0.13), w * 0.09, w * 0.09);
}

void SkinButton(QPainter& p, const QSizeF& s, const Theme& t) {
    const double w = s.width();
    p.setPen(QPen(t.dark, 1));
    p.setBrush(t.light);
    // Two units shorter than it is wide, 14 by 12 for a 16-unit button, which makes it a flat
    // palette shape.
    p.drawEllipse(QRectF(1, 2, w - 2, w - 4));
    const QColor dots[] = {QColor(200, 30, 30), QColor(30, 140, 40), QColor(30, 60, 200),
                           QColor(240, 200, 20)};
    const QPointF at[] = {
        {w * 0.3, w * 0.38}, {w * 0.53, w * 0.3}, {w * 0.72, w * 0.45}, {w * 0.38, w * 0.65}};
    p.setPen(Qt::NoPen);
    // Colours and positions are paired by index, so both arrays and this count must change
    // together.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(dots[i]);
        p.drawEllipse(at[i], w * 0.1, w * 0.1);
    }
}

// The table's own pictures, looked up by file name: a faint logo on the cloth, the notice
// shown while the table waits for players, and the mark beside a player who is ready.
void Logo(QPainter& p, const QSizeF& s, const Theme& t) {
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    // Sized from the picture's height: 56 * 0.62 = 34.72, cut to 34.
    font.setPixelSize(int(s.height() * 0.62));
    font.setBold(true);
    p.setFont(font);
    QColor ink = t.light;
    // 70 of 255 is roughly a quarter opaque, which keeps the cloth visible through the letters.
    ink.setAlpha(70);
    p.setPen(ink);
    p.drawText(QRectF(QPointF(0, 0), s), Qt::AlignCenter, QStringLiteral("kelt"));
}

void WaitNotice(QPainter& p, const QSizeF& s, const Theme& t) {
    const QRectF r(QPointF(1, 1), s - QSizeF(2, 2));
    p.setPen(QPen(t.waitFg, 1.5));
    p.setBrush(t.waitBg);
    p.drawRoundedRect(r, 8, 8);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(15);
    p.setFont(font);
    // The text takes the pen still set from the border, so both have the waitFg colour.
    p.drawText(r, Qt::AlignCenter, QStringLiteral("等待其他玩家加入…"));
}

void ReadyMark(QPainter& p, const QSizeF& s, const Theme& t) {
    const QRectF r(QPointF(0, 0), s);
    p.fillRect(r, t.table);  // a bitmap has no transparency: the table colour frames it
    p.setPen(QPen(t.accent.darker(140), 1));
    p.setBrush(QColor(250, 210, 60));
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 5, 5);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(90, 40, 0));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("准备"));
}

// Unlike Save, this writes a single scale and expects the extension in fileName. The format has no
// alpha, so whatever paint leaves uncovered stays black.
bool SaveBitmap(const QString& dir, const QString& fileName, QSize size, const Painter& paint) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter, QSizeF(size));
    }
    const QString file = dir + "/" + fileName;
    if (!image.save(file, "BMP")) {
        std::fprintf(stderr, "make_skins: cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

bool WriteIni(const QString& dir, const Theme& t) {
    QFile file(dir + "/skin.ini");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QTextStream out(&file);
    // The keys and sections are matched by name when the skin is read, so their spelling counts.
    // CommDlgBK.png must stay the name of the picture MakeSkin saves.
    out << "[SKIN]\nName=" << QString::fromUtf8(t.name) << "\n\n"
        << "[CommColors]\nTableColor=" << Rgb(t.table) << "\nWaitBarfg=" << Rgb(t.waitFg)
        << "\nWaitBarbg=" << Rgb(t.waitBg) << "\n\n"
        << "[BitmapResource]\nCommDlgBK=CommDlgBK.png\nDlgBarBKLeftWidth=0\n\n"
        << "[JPGResource]\n\n"
        << "[DLGBAR]\nBTNWidth=64\nBTNHeight=22\nBTNTopOffset=14\nBTNInterval=4\n"
        << "AdvertLeft=3\nAdvertTop=3\n\n"
        << "[SPLITTER]\nVerWidth=8\nHorHeight=6\n\n"
        << "[FRAMECOLOR]\nLeftOut=" << Rgb(t.dark) << "\nLeftIn=" << Rgb(t.dark.darker(150))
        << "\nRightIn=" << Rgb(t.frame) << "\nRightOut=" << Rgb(t.light) << "\n\n"
        << "; The skin engine's own part: the palette of the windows and the skin colours.\n"
        << "[SkinEngine]\nWindow=" << Rgb(t.frame) << "\nWindowText=" << Rgb(t.text)
        << "\nButton=" << Rgb(t.frame.lighter(108)) << "\nButtonText=" << Rgb(t.text)
        << "\nBase=" << Rgb(t.frame.lighter(125)) << "\nAlternateBase=" << Rgb(t.frame.lighter(115))
        << "\nText=" << Rgb(t.text) << "\nHighlight=" << Rgb(t.accent)
        << "\nHighlightedText=255 255 255\nLight=" << Rgb(t.light) << "\nMid=" << Rgb(t.dark)
        << "\nDark=" << Rgb(t.dark.darker(130)) << "\nColor0=" << Rgb(t.frame)
        << "\nColor1=" << Rgb(t.light) << "\nColor2=" << Rgb(t.dark) << "\n";
    return out.status() == QTextStream::Ok;
}

bool WriteSkinIco(const QString& dir, const Theme& t) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(t.accent);
        p.setPen(QPen(t.dark, 2));
        p.drawRoundedRect(QRectF(3, 3, 26, 26), 6, 6);
        p.setBrush(t.table);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(9, 9, 14, 14), 3, 3);
    }
    QImageWriter writer(dir + "/skin.ico", "ico");
    // canWrite is false, for example, when Qt has no ico writer installed, and the skin then goes
    // on without an icon. Once writing is possible, a failed write does fail the skin.
    return writer.canWrite() ? writer.write(image) : true;  // the icon is optional
}

// Each step runs only while ok is still true, so the first failure skips all that follow, and
// files already written stay. The callbacks capture by reference, which holds because Save and
// SaveBitmap run them before returning.
bool MakeSkin(const QString& root, const Theme& t) {
    const QString dir = root + "/" + t.folder;
    if (!QDir().mkpath(dir)) {
        return false;
    }
    bool ok = WriteIni(dir, t) && WriteSkinIco(dir, t);
    // A vertical splitter is a narrow upright strip, so the shading has to run from left to right,
    // hence false.
    ok = ok && Save(dir, "SplitterVerBK", {5, 32}, [&](QPainter& p, const QSizeF& s) {
             Bevel(p, QRectF(QPointF(0, 0), s), t.frame, false);
         });
    ok = ok && Save(dir, "SplitterHorBK", {32, 5}, [&](QPainter& p, const QSizeF& s) {
             Bevel(p, QRectF(QPointF(0, 0), s), t.frame, true);
         });
    ok = ok && Save(dir, "DlgBarBK", {32, 26}, [&](QPainter& p, const QSizeF& s) {
             Bevel(p, QRectF(QPointF(0, 0), s), t.frame, true);
             p.setPen(QPen(t.dark, 1));
             // A line one unit wide is centred on its coordinate: at height 26, y = 25.5 covers
             // exactly the last row.
             p.drawLine(QPointF(0, s.height() - 0.5), QPointF(s.width(), s.height() - 0.5));
         });
    ok = ok && Save(dir, "OperateBK", {320, 50}, [&](QPainter& p, const QSizeF& s) {
             QLinearGradient g(0, 0, 0, s.height());
             g.setColorAt(0, t.light);
             g.setColorAt(1, t.frame.darker(110));
             p.fillRect(QRectF(QPointF(0, 0), s), g);
             p.setPen(QPen(t.accent, 1));
             p.drawLine(QPointF(0, s.height() - 0.5), QPointF(s.width(), s.height() - 0.5));
         });
    ok = ok && Save(dir, "CornerRightTop", {20, 20}, [&](QPainter& p, const QSizeF& s) {
             QPainterPath corner;
             // Fills the triangle at the upper right; the lower left half stays transparent.
             corner.moveTo(0, 0);
             corner.lineTo(s.width(), 0);
             corner.lineTo(s.width(), s.height());
             corner.closeSubpath();
             p.fillPath(corner, t.accent);
         });
    ok = ok && Save(dir, "TableCloth", {128, 128},
                    [&](QPainter& p, const QSizeF& s) { Felt(p, s, t.table); });
    ok = ok && Save(dir, "CommDlgBK", {280, 76}, [&](QPainter& p, const QSizeF& s) {
             QLinearGradient g(0, 0, 0, s.height());
             g.setColorAt(0, t.light);
             g.setColorAt(1, t.frame);
             p.fillRect(QRectF(QPointF(0, 0), s), g);
             p.setPen(QPen(t.dark, 1));
             // The half-unit inset places the one-unit border on the outermost pixels instead of
             // half outside the picture.
             p.drawRect(QRectF(0.5, 0.5, s.width() - 1, s.height() - 1));
         });
    // Saves Count1, Count2 and Count3, the three digits CountIcon can draw.
    for (int n = 1; n <= 3; ++n) {
        ok = ok && Save(dir, QString("Count%1").arg(n), {24, 24},
                        [&](QPainter& p, const QSizeF& s) { CountIcon(p, s, n, t); });
    }
    ok = ok && Save(dir, "bomb", {24, 24}, [&](QPainter& p, const QSizeF& s) { BombIcon(p, s); });
    ok = ok && Save(dir, "SkinButton", {16, 16},
                    [&](QPainter& p, const QSizeF& s) { SkinButton(p, s, t); });
    ok = ok && Save(dir, "logo", {150, 56}, [&](QPainter& p, const QSizeF& s) { Logo(p, s, t); });
    ok = ok &&
         Save(dir, "wait1", {184, 36}, [&](QPainter& p, const QSizeF& s) { WaitNotice(p, s, t); });
    ok = ok && SaveBitmap(dir, "ready.BMP", {36, 20},
                          [&](QPainter& p, const QSizeF& s) { ReadyMark(p, s, t); });
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_skins <skins folder>\n");
        return 2;
    }
    // Has to precede QGuiApplication, which reads it on construction. The application object is in
    // turn needed for drawing text with QFont.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Values are matched to Theme's fields by position. Eight of them in a row are colours, so
    // swapping two fields would still compile and silently recolour the skins.
    const Theme themes[] = {
        {"skin1", "翠绿", QColor(0, 64, 0), QColor(214, 226, 200), QColor(240, 246, 232),
         QColor(98, 128, 80), QColor(60, 130, 50), QColor(20, 40, 10), QColor(46, 70, 26),
         QColor(115, 148, 66)},
        {"skin2", "深蓝", QColor(16, 40, 86), QColor(200, 212, 232), QColor(236, 242, 252),
         QColor(70, 90, 140), QColor(40, 90, 180), QColor(10, 20, 50), QColor(24, 48, 110),
         QColor(110, 140, 200)},
    };
    for (const Theme& theme : themes) {
        // The first theme that fails ends the run with 1, and later themes are not drawn.
        if (!MakeSkin(QString::fromLocal8Bit(argv[1]), theme)) {
            std::fprintf(stderr, "make_skins: skin %s failed\n", theme.folder);
            return 1;
        }
    }
    return 0;
}
