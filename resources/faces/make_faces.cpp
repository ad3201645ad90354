// Draws kelt's chat faces: small emoticons as 20 x 20 24-bit bitmaps "<n>.bmp" on white, and
// "face.ini" with the tool tip of each face (section "Remark").
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cstdio>

namespace {

// Builds each face from three independent choices, eyes, mouth and an extra mark, plus a skin
// colour. A row of kFaces holds one such combination with its tool tip; DrawFace paints the disc
// and hands the same painter to DrawEyes, DrawMouth and DrawExtra in turn. main walks the table
// once, saving a bitmap and writing an ini line under the same number. A new enum value needs a
// case in the matching draw function, or that part is left out of the picture.
enum class Eyes { Dots, Happy, Wink, Closed, Cool, Wide, Hearts, Cross };
enum class Mouth { Smile, Grin, Frown, Flat, Open, Tongue, Wavy, Kiss };
enum class Extra { None, Tear, Blush, Sweat, Anger, Zzz, Star };

struct Face {
    // UTF-8 text; main decodes it with fromUtf8 before writing it to the ini.
    const char* remark;
    Eyes eyes;
    Mouth mouth;
    Extra extra;
    QColor skin;
};

// The skin colours stand above kFaces because the table copies them, and objects in one source
// file are initialised in the order they are written.
const QColor kYellow(255, 214, 64);
const QColor kRed(246, 110, 80);
const QColor kPale(170, 210, 245);
const QColor kPink(255, 180, 190);
const QColor kGreen(170, 220, 120);

// A row's position is its face number, starting at 1, so the first row becomes 1.bmp. Append new
// faces at the end: a row inserted higher up renumbers every face after it.
const Face kFaces[] = {
    {"微笑", Eyes::Dots, Mouth::Smile, Extra::None, kYellow},
    {"大笑", Eyes::Happy, Mouth::Grin, Extra::None, kYellow},
    {"眨眼", Eyes::Wink, Mouth::Smile, Extra::None, kYellow},
    {"难过", Eyes::Dots, Mouth::Frown, Extra::None, kYellow},
    {"大哭", Eyes::Closed, Mouth::Open, Extra::Tear, kPale},
    {"生气", Eyes::Dots, Mouth::Frown, Extra::Anger, kRed},
    {"惊讶", Eyes::Wide, Mouth::Open, Extra::None, kYellow},
    {"酷", Eyes::Cool, Mouth::Smile, Extra::None, kYellow},
    {"害羞", Eyes::Happy, Mouth::Smile, Extra::Blush, kYellow},
    {"调皮", Eyes::Wink, Mouth::Tongue, Extra::None, kYellow},
    {"发呆", Eyes::Dots, Mouth::Flat, Extra::None, kYellow},
    {"睡觉", Eyes::Closed, Mouth::Flat, Extra::Zzz, kPale},
    {"流汗", Eyes::Dots, Mouth::Wavy, Extra::Sweat, kYellow},
    {"喜欢", Eyes::Hearts, Mouth::Smile, Extra::None, kPink},
    {"亲亲", Eyes::Closed, Mouth::Kiss, Extra::Blush, kYellow},
    {"晕", Eyes::Cross, Mouth::Wavy, Extra::None, kGreen},
    {"得意", Eyes::Cool, Mouth::Grin, Extra::Star, kYellow},
    {"委屈", Eyes::Dots, Mouth::Wavy, Extra::Tear, kYellow},
    {"偷笑", Eyes::Happy, Mouth::Kiss, Extra::None, kYellow},
    {"无语", Eyes::Closed, Mouth::Flat, Extra::Sweat, kYellow},
    {"开心", Eyes::Dots, Mouth::Grin, Extra::Blush, kYellow},
    {"震惊", Eyes::Wide, Mouth::Frown, Extra::Sweat, kPale},
    {"怒吼", Eyes::Cross, Mouth::Open, Extra::Anger, kRed},
    {"想念", Eyes::Closed, Mouth::Smile, Extra::Star, kPink},
    {"鬼脸", Eyes::Wide, Mouth::Tongue, Extra::None, kGreen},
    {"傻笑", Eyes::Happy, Mouth::Open, Extra::None, kYellow},
    {"困", Eyes::Closed, Mouth::Open, Extra::Zzz, kYellow},
    {"伤心", Eyes::Closed, Mouth::Frown, Extra::Tear, kPale},
    {"赞", Eyes::Wink, Mouth::Grin, Extra::Star, kYellow},
    {"尴尬", Eyes::Dots, Mouth::Flat, Extra::Blush, kYellow},
};

// Coordinates are pixels of the 20 x 20 picture. Pen and brush are set on entry, as the caller
// leaves the skin's own, and they are not restored afterwards.
void DrawEyes(QPainter& p, Eyes eyes) {
    const QColor ink(60, 40, 0);
    p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(ink);
    switch (eyes) {
        case Eyes::Dots:
            p.drawEllipse(QRectF(6, 6.5, 2.2, 3));
            p.drawEllipse(QRectF(11.8, 6.5, 2.2, 3));
            break;
        case Eyes::Happy:
            p.setBrush(Qt::NoBrush);
            // Qt measures arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. Start 0 and sweep 180 * 16 = 2880 draw the upper half of the ellipse, an
            // eye arched upwards.
            p.drawArc(QRectF(5.5, 6.5, 3.5, 3), 0, 180 * 16);
            p.drawArc(QRectF(11, 6.5, 3.5, 3), 0, 180 * 16);
            break;
        case Eyes::Wink:
            p.drawEllipse(QRectF(6, 6.5, 2.2, 3));
            p.drawLine(QPointF(11.5, 8), QPointF(14.5, 8));
            break;
        case Eyes::Closed:
            p.setBrush(Qt::NoBrush);
            // Starting at 180 degrees gives the lower half instead, so the lid curves downwards.
            p.drawArc(QRectF(5.5, 6, 3.5, 3), 180 * 16, 180 * 16);
            p.drawArc(QRectF(11, 6, 3.5, 3), 180 * 16, 180 * 16);
            break;
        case Eyes::Cool:
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Qt::black);
            p.drawRoundedRect(QRectF(4.5, 6, 4.8, 3.2), 1, 1);
            p.drawRoundedRect(QRectF(10.7, 6, 4.8, 3.2), 1, 1);
            p.drawLine(QPointF(9.3, 7), QPointF(10.7, 7));
            break;
        case Eyes::Wide:
            // The white must be painted before the pupils, which lie inside it and would otherwise
            // be covered.
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(5.2, 5.5, 3.8, 4.2));
            p.drawEllipse(QRectF(11, 5.5, 3.8, 4.2));
            p.setBrush(ink);
            p.drawEllipse(QRectF(6.4, 6.8, 1.6, 1.8));
            p.drawEllipse(QRectF(12.2, 6.8, 1.6, 1.8));
            break;
        case Eyes::Hearts:
            // x is the left reference of each heart. Two mirrored curves run from the bottom tip
            // to the notch and back: for x = 5.0 the tip is at (7.1, 10) and the notch at (7.1,
            // 6.8).
            for (double x : {5.0, 10.8}) {
                QPainterPath heart;
                heart.moveTo(x + 2.1, 10);
                heart.cubicTo(x - 1, 7.5, x + 0.5, 4.8, x + 2.1, 6.8);
                heart.cubicTo(x + 3.7, 4.8, x + 5.2, 7.5, x + 2.1, 10);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(220, 30, 60));
                p.drawPath(heart);
            }
            break;
        case Eyes::Cross:
            for (double x : {5.5, 11.2}) {
                p.drawLine(QPointF(x, 6), QPointF(x + 3, 9));
                p.drawLine(QPointF(x + 3, 6), QPointF(x, 9));
            }
            break;
    }
}

void DrawMouth(QPainter& p, Mouth mouth) {
    const QColor ink(60, 40, 0);
    p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    switch (mouth) {
        case Mouth::Smile:
            // Sweeps 140 degrees from 200 to 340, the bottom of an ellipse whose lowest point is y
            // = 14.
            p.drawArc(QRectF(6, 8, 8, 6), 200 * 16, 140 * 16);
            break;
        case Mouth::Grin: {
            QPainterPath grin;
            grin.moveTo(5.5, 11.5);
            grin.lineTo(14.5, 11.5);
            // The control point at y = 18 pulls the curve down without lying on it; the lowest
            // point is (11.5 + 2 * 18 + 11.5) / 4 = 14.75, well inside the face.
            grin.quadTo(10, 18, 5.5, 11.5);
            p.setBrush(QColor(140, 30, 30));
            p.drawPath(grin);
            break;
        }
        case Mouth::Frown:
            // From 20 to 160 degrees is the top of the ellipse, so the corners hang below the
            // middle.
            p.drawArc(QRectF(6, 12.5, 8, 5), 20 * 16, 140 * 16);
            break;
        case Mouth::Flat:
            p.drawLine(QPointF(7, 13.5), QPointF(13, 13.5));
            break;
        case Mouth::Open:
            p.setBrush(QColor(140, 30, 30));
            p.drawEllipse(QRectF(8, 11.5, 4, 4.5));
            break;
        case Mouth::Tongue:
            p.drawArc(QRectF(6, 8, 8, 6), 200 * 16, 140 * 16);
            // The tongue is painted after the smile and without an outline, so it covers part of
            // the mouth line.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(235, 80, 100));
            p.drawEllipse(QRectF(9.5, 12.5, 3.5, 3.5));
            break;
        case Mouth::Wavy: {
            QPainterPath wave;
            // Three curves joined on y = 13.5, with control points above, below and above that
            // line, which makes the mouth ripple. The last one is 2 wide instead of 3.
            wave.moveTo(6, 13.5);
            wave.quadTo(7.5, 12, 9, 13.5);
            wave.quadTo(10.5, 15, 12, 13.5);
            wave.quadTo(13, 12.5, 14, 13.5);
            p.drawPath(wave);
            break;
        }
        case Mouth::Kiss:
            p.setBrush(QColor(220, 40, 70));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(8.5, 12, 3, 2.6));
            break;
    }
}

void DrawExtra(QPainter& p, Extra extra) {
    // Shapes are filled without an outline by default; the marks made of lines, Anger and Zzz,
    // must set a pen of their own or nothing would show.
    p.setPen(Qt::NoPen);
    switch (extra) {
        case Extra::None:
            break;
        case Extra::Tear:
            p.setBrush(QColor(40, 120, 230));
            p.drawEllipse(QRectF(5, 10, 2.2, 4));
            p.drawEllipse(QRectF(13, 10, 2.2, 4));
            break;
        case Extra::Blush:
            // Alpha 170 of 255 lets the skin colour show through the cheeks.
            p.setBrush(QColor(240, 110, 120, 170));
            p.drawEllipse(QRectF(3.5, 10, 3.5, 2.2));
            p.drawEllipse(QRectF(13, 10, 3.5, 2.2));
            break;
        case Extra::Sweat:
            p.setBrush(QColor(60, 150, 240));
            p.drawEllipse(QRectF(14.5, 2.5, 2.5, 4));
            break;
        case Extra::Anger:
            p.setPen(QPen(QColor(200, 0, 0), 1.2));
            p.drawLine(QPointF(14, 2), QPointF(17, 5));
            p.drawLine(QPointF(17, 2), QPointF(14, 5));
            break;
        case Extra::Zzz:
            p.setPen(QPen(QColor(40, 60, 160), 1));
            p.drawLine(QPointF(14, 1.5), QPointF(18, 1.5));
            p.drawLine(QPointF(18, 1.5), QPointF(14, 5));
            p.drawLine(QPointF(14, 5), QPointF(18, 5));
            break;
        case Extra::Star: {
            p.setBrush(QColor(255, 170, 0));
            QPainterPath star;
            // Ten points, alternately outer tip and inner corner, clockwise from the top and
            // mirrored about x = 16.5.
            star.moveTo(16.5, 0.5);
            star.lineTo(17.4, 2.8);
            star.lineTo(19.5, 3);
            star.lineTo(17.8, 4.4);
            star.lineTo(18.4, 6.5);
            star.lineTo(16.5, 5.3);
            star.lineTo(14.6, 6.5);
            star.lineTo(15.2, 4.4);
            star.lineTo(13.5, 3);
            star.lineTo(15.6, 2.8);
            star.closeSubpath();
            p.drawPath(star);
            break;
        }
    }
}

QImage DrawFace(const Face& face) {
    // A format without alpha, three bytes a pixel, is what makes the saved bitmap 24-bit. A new
    // QImage holds undefined pixels, so the white fill is needed too, and smoothed edges blend
    // into it.
    QImage image(20, 20, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // darker(160) divides the brightness by 1.6, so each outline follows its own skin colour.
    p.setPen(QPen(face.skin.darker(160), 1));
    p.setBrush(face.skin);
    p.drawEllipse(QRectF(1.5, 1.5, 17, 17));
    // The disc has to be down first, and the extras come last so that tears and blush lie over the
    // features.
    DrawEyes(p, face.eyes);
    DrawMouth(p, face.mouth);
    DrawExtra(p, face.extra);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // Read when QGuiApplication is constructed, so it has to be set before that; no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Counted after the application object exists, because QGuiApplication removes the options it
    // recognises from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelt_make_faces <face folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    QFile ini(dir + QStringLiteral("/face.ini"));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        return 1;
    }
    // The stream buffers its text. It is declared after the file, so it is destroyed first and
    // flushes while the file is still open.
    QTextStream out(&ini);
    out << "[Remark]\n";
    int number = 1;
    for (const Face& face : kFaces) {
        // The picture is saved before its ini line is written, and a failure stops the run, so no
        // line is added for a face that could not be saved.
        if (!DrawFace(face).save(dir + QStringLiteral("/%1.bmp").arg(number), "BMP")) {
            std::fprintf(stderr, "cannot write face %d\n", number);
            return 1;
        }
        // The key is the bitmap's number: 1.bmp goes with the line "1=微笑".
        out << number << '=' << QString::fromUtf8(face.remark) << '\n';
        ++number;
    }
    return 0;
}
