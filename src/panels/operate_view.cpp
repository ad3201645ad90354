/*
 * Lays out and paints a strip of four command buttons, the third of them hidden. Each resize asks
 * OperateButtonPositions for the x of the buttons, and each click passes through OnCommand to the
 * callback given at construction. Skin pictures are optional: without them the strip is filled
 * with the table colour and the buttons keep their captions.
 */
#include "panels/operate_view.h"

#include <QBitmap>
#include <QPainter>
#include <QResizeEvent>

#include "ui/icon_button.h"
#include "ui/skin_engine.h"

namespace kelt::panels {

namespace {

// Marks a button without a place until the last loop of OperateButtonPositions moves it out of
// sight.
constexpr int kHidden = -1;
const char* const kCaptions[4] = {"规则", "设置", "", "离开"};
const char* const kTips[4] = {"游戏规则", "游戏设置", "", "离开游戏"};

}  // namespace

// The narrower the strip, the fewer buttons get a place, and leave is the last to go. What the
// placed buttons don't use is split into equal gaps. At width 200 three fit: o = (200 - 165) / 4 =
// 8, so x is 8, 71, 210 (out of sight) and 134.
std::array<int, 4> OperateButtonPositions(int width) {
    constexpr int w = COperateView::kButtonWidth;
    std::array<int, 4> x = {kHidden, kHidden, kHidden, kHidden};
    if (width < 2 * w) {
        // Below one button's width the centred x would turn negative, so the button is held at the
        // left edge.
        x[3] = width <= w - 1 ? 0 : (width - w) / 2;
    } else if (width < 3 * w) {
        const int o = (width - 2 * w) / 3;
        x[1] = o;
        x[3] = 2 * o + w;
    } else if (width < 4 * w) {
        const int o = (width - 3 * w) / 4;
        x[0] = o;
        x[1] = 2 * o + w;
        x[3] = 3 * o + 2 * w;
    } else {
        // The spare button counts here although it is hidden, which leaves a hole before leave:
        // width 240 gives 4, 63, 122 and 181.
        const int o = (width - 4 * w) / 5;
        for (int i = 0; i < 4; ++i) {
            x[static_cast<std::size_t>(i)] = (i + 1) * o + i * w;
        }
    }
    for (int& v : x) {
        if (v == kHidden) {
            v = width + 10;
        }
    }
    return x;
}

COperateView::COperateView(ui::CSkinEngine* engine, std::function<void(int)> onCommand,
                           std::function<QColor()> tableColor, QWidget* parent)
    : QWidget(parent),
      m_engine(engine),
      m_onCommand(std::move(onCommand)),
      m_tableColor(std::move(tableColor)) {
    for (int i = 0; i < 4; ++i) {
        auto* button = new ui::CIconButton(this);
        button->SetFlat(true);
        button->setText(QString::fromUtf8(kCaptions[i]));
        button->SetTooltipText(QString::fromUtf8(kTips[i]));
        button->setAccessibleName(QString::fromUtf8(kTips[i]));
        button->resize(kButtonWidth, kButtonHeight);
        // A copy for each button, because the lambda runs long after the loop variable is gone.
        const int id = kFirstButton + i;
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        m_buttons[static_cast<std::size_t>(i)] = button;
    }
    // The spare button keeps its place and does nothing: an empty face only puzzles.
    m_buttons[2]->hide();
    // Must follow the loop above, as the skin's icons are set on the finished buttons.
    LoadSkinImages();
}

ui::CIconButton* COperateView::Button(int id) const {
    const int i = id - kFirstButton;
    return i >= 0 && i < 4 ? m_buttons[static_cast<std::size_t>(i)] : nullptr;
}

void COperateView::LoadSkinImages() {
    m_background =
        m_engine != nullptr ? m_engine->GetBitmapRes(QStringLiteral("OperateBK")) : QPixmap();
    m_corner =
        m_engine != nullptr ? m_engine->GetBitmapRes(QStringLiteral("CornerRightTop")) : QPixmap();
    if (!m_corner.isNull()) {
        // Pure magenta marks the transparent pixels of the corner picture.
        m_corner.setMask(m_corner.createMaskFromColor(QColor(255, 0, 255)));
    }
    // Faces of the buttons, when the skin has them ("Operate1001" ...).
    for (int i = 0; i < 4 && m_engine != nullptr; ++i) {
        const QIcon icon = m_engine->GetIconRes(QStringLiteral("Operate%1").arg(kFirstButton + i));
        // Without an icon in the skin the button's face stays as it was.
        if (!icon.isNull()) {
            m_buttons[static_cast<std::size_t>(i)]->SetIcon(icon);
        }
    }
    update();
}

void COperateView::OnCommand(int id) {
    // OnCommand is public, so the id is refused here too and not just by hiding the button.
    if (id == kFirstButton + 2) {
        return;  // the spare button
    }
    if (m_onCommand) {
        m_onCommand(id);
    }
}

void COperateView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width();
    if (w == 0) {
        return;
    }
    const std::array<int, 4> x = OperateButtonPositions(w);
    // In a strip lower than 36 pixels y turns negative, and the buttons are cut at top and bottom
    // alike: height 30 gives -3.
    const int y = (height() - kButtonHeight) / 2;
    for (std::size_t i = 0; i < 4; ++i) {
        m_buttons[i]->setGeometry(x[i], y, kButtonWidth, kButtonHeight);
    }
}

void COperateView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_background.isNull()) {
        painter.drawTiledPixmap(rect(), m_background);
    } else {
        // Asked at each paint, so a changed table colour shows with the next repaint.
        painter.fillRect(rect(), m_tableColor ? m_tableColor() : QColor(0, 64, 0));
    }
    if (!m_corner.isNull()) {
        // Starts 5 pixels from the right edge; what reaches further is clipped.
        painter.drawPixmap(width() - 5, 0, m_corner);
    }
}

}  // namespace kelt::panels
