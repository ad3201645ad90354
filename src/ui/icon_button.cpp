/*
 * Paints a push button by hand from six colours, held as background and text pairs for hover, away
 * and focus. Setters and mouse events store the new state and call update(); paintEvent reads it
 * when Qt repaints. Colours the owner has set are flagged in m_colorSet, so a palette change
 * replaces just the others. A click is turned into a request to open the web address when one is
 * set.
 */
#include "ui/icon_button.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <algorithm>

namespace kelt::ui {

namespace {

// Background and text colours of the three states from a palette: face and text alternate.
std::array<QColor, 6> PaletteColors(const QPalette& palette) {
    const QColor face = palette.color(QPalette::Button);
    const QColor text = palette.color(QPalette::ButtonText);
    return {face, text, face, text, face, text};
}

}  // namespace

CIconButton::CIconButton(QWidget* parent) : QPushButton(parent) {
    m_colors = PaletteColors(QApplication::palette());
    setAttribute(Qt::WA_Hover);
    // The address is read at the click, so SetURL may be called at any time. Keyboard activation
    // emits clicked as well and takes the same path.
    connect(this, &QPushButton::clicked, this, [this] {
        if (!m_url.isEmpty()) {
            emit urlRequested(m_url);
        }
    });
}

void CIconButton::SetIcon(const QIcon& over, const QIcon& away) {
    m_iconOver = over;
    m_iconAway = away.isNull() ? over : away;
    update();
}

bool CIconButton::SetColor(int index, const QColor& color) {
    // Checked before the cast, which would turn a negative index into a huge one.
    if (index < 0 || index > 5) {
        return false;
    }
    m_colors[static_cast<std::size_t>(index)] = color;
    m_colorSet[static_cast<std::size_t>(index)] = true;
    update();
    return true;
}

bool CIconButton::OffsetColor(int index, int offset) {
    if (index < 0 || index > 5 || offset < -255 || offset > 255) {
        return false;
    }
    QColor& color = m_colors[static_cast<std::size_t>(index)];
    const int highest = std::max({color.red(), color.green(), color.blue()});
    const int lowest = std::min({color.red(), color.green(), color.blue()});
    // The component nearest the end limits the shift for all three, which keeps their differences.
    // For (200, 100, 50) an offset of 80 becomes min(80, 55) = 55 and gives (255, 155, 105); -80
    // becomes max(-80, -50) = -50 and gives (150, 50, 0).
    const int amount = offset > 0 ? std::min(offset, 255 - highest) : std::max(offset, -lowest);
    color.setRgb(color.red() + amount, color.green() + amount, color.blue() + amount);
    // A shifted colour counts as chosen and no longer follows the palette.
    m_colorSet[static_cast<std::size_t>(index)] = true;
    update();
    return true;
}

void CIconButton::changeEvent(QEvent* event) {
    // A new skin brings a new palette: the colours nobody chose follow it.
    if (event->type() == QEvent::PaletteChange) {
        const std::array<QColor, 6> colors = PaletteColors(QApplication::palette());
        for (std::size_t i = 0; i < colors.size(); ++i) {
            if (!m_colorSet[i]) {
                m_colors[i] = colors[i];
            }
        }
        update();
    }
    QPushButton::changeEvent(event);
}

void CIconButton::SetFlat(bool flat) {
    m_flat = flat;
    update();
}

void CIconButton::enterEvent(QEnterEvent* event) {
    m_mouseOver = true;
    update();
    QPushButton::enterEvent(event);
}

void CIconButton::leaveEvent(QEvent* event) {
    m_mouseOver = false;
    update();
    QPushButton::leaveEvent(event);
}

void CIconButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click counts as a second click.
    mousePressEvent(event);
}

void CIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    int background = kBackgroundAway;
    int foreground = kTextAway;
    // Hover is tested before focus, so a focused button under the mouse shows the hover pair.
    if (m_mouseOver) {
        background = kBackgroundOver;
        foreground = kTextOver;
    } else if (hasFocus()) {
        background = kBackgroundFocus;
        foreground = kTextFocus;
    }
    const QRect area = rect();
    painter.fillRect(area, m_colors[static_cast<std::size_t>(background)]);
    // A flat button gets its bevel only while hovered or pressed; otherwise the plain fill is its
    // whole frame.
    if (!m_flat || m_mouseOver || isDown()) {
        QStyleOptionButton option;
        initStyleOption(&option);
        option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_FrameButtonBevel, &option, &painter, this);
    }
    const QIcon& icon = m_mouseOver ? m_iconOver : m_iconAway;
    QRect content = area.adjusted(3, 3, -3, -3);
    // The one-pixel shift moves icon and text together, as if the button sank.
    if (isDown()) {
        content.translate(1, 1);
    }
    if (!icon.isNull()) {
        // The icon shrinks to the content area, so it can't cover the 3-pixel margin.
        const QSize size = iconSize().boundedTo(content.size());
        const QRect iconRect =
            text().isEmpty()
                ? QRect(content.center() - QPoint(size.width() / 2, size.height() / 2), size)
                : QRect(content.left(), content.center().y() - size.height() / 2, size.width(),
                        size.height());
        icon.paint(&painter, iconRect, Qt::AlignCenter,
                   isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // right() is the icon's last column, so + 4 leaves three free pixels: a 16-pixel icon at 3
        // ends at 18 and the text area starts at 22.
        content.setLeft(text().isEmpty() ? content.left() : iconRect.right() + 4);
    }
    if (!text().isEmpty()) {
        // A disabled button takes its text colour from the palette, even when the owner has set
        // one.
        painter.setPen(isEnabled() ? m_colors[static_cast<std::size_t>(foreground)]
                                   : palette().color(QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(content, Qt::AlignCenter, text());
    }
}

}  // namespace kelt::ui
