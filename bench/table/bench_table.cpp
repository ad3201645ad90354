// Painting costs of the table view at 1280 x 960 on the offscreen platform, against the cost
// of filling and copying a blank image of the same size. Prints "name: value" lines;
// --png <file> also saves the composed table.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "table_scene.h"

namespace {

constexpr int kRounds = 300;
const QSize kSize(1280, 960);

template <typename F>
double MedianMs(F&& step) {
    std::vector<double> ms;
    ms.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer t;
        t.start();
        step(i);
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::nth_element(ms.begin(), ms.begin() + kRounds / 2, ms.end());
    return ms[kRounds / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const char* png = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0)
            png = argv[i + 1];
    }

    TableScene scene(kSize);
    scene.PlaySomeCards();
    kelt::table::CTableView& view = *scene.view;
    // Two cards selected in the own hand, as while choosing a play.
    const kelt::table::TableRect hand = kelt::table::HandRect(view.CurrentLayout(), 4);
    view.Model().OnLButtonDown(true, 5, 40);
    view.Model().OnLButtonDown(true, 20, 40);

    // The "screen" the buffers are copied to.
    QImage screen(kSize, QImage::Format_RGB32);
    QImage back(kSize, QImage::Format_RGB32);
    const QRect all(QPoint(0, 0), kSize);

    const double blank = MedianMs([&](int i) {
        back.fill(i % 2 ? QColor(0, 64, 0) : QColor(0, 65, 0));
        QPainter p(&screen);
        p.drawImage(0, 0, back);
    });
    const double full = MedianMs([&](int) {
        view.ComposeInto(back, all);
        QPainter p(&screen);
        p.drawImage(0, 0, back);
    });
    // Toggling one own card: the model asks for the own hand's repaint, the view composes that
    // area into its buffer, and only that area is copied out.
    const QRect handArea =
        QRect(hand.left - 5, hand.top, hand.right - hand.left + 10, hand.bottom - hand.top);
    const double toggle = MedianMs([&](int) {
        view.Model().OnLButtonDown(true, 50, 40);
        QPainter p(&screen);
        p.drawImage(handArea.topLeft(), view.Picture(), handArea);
    });

    std::printf("blank_paint_ms: %.4f\n", blank);
    std::printf("full_paint_ms: %.4f\n", full);
    std::printf("card_toggle_paint_ms: %.4f\n", toggle);
    std::printf("full_vs_blank: %.3f\n", full / blank);
    std::printf("toggle_vs_blank: %.3f\n", toggle / blank);
    if (png != nullptr) {
        view.RedrawAll();
        view.grab().save(QString::fromLocal8Bit(png));
    }
    return 0;
}
