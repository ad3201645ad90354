#pragma once

#include <QColor>
#include <QIcon>
#include <QPushButton>
#include <array>

namespace kelt::ui {

// An owner-drawn push button with an icon for "mouse over" and one for "mouse away", six state
// colours, an optional flat look and an optional web address opened on a click.
class CIconButton : public QPushButton {
    Q_OBJECT
public:
    enum ColorIndex {
        kBackgroundOver = 0,
        kTextOver = 1,
        kBackgroundAway = 2,
        kTextAway = 3,
        kBackgroundFocus = 4,
        kTextFocus = 5,
    };

    explicit CIconButton(QWidget* parent = nullptr);

    // The second icon may be null: the first is used in both states.
    void SetIcon(const QIcon& over, const QIcon& away = QIcon());
    bool SetColor(int index, const QColor& color);
    // Moves every component of a colour by one amount, cut towards 0 so that none leaves 0..255.
    bool OffsetColor(int index, int offset);
    QColor Color(int index) const { return m_colors.at(static_cast<std::size_t>(index)); }
    void SetTooltipText(const QString& text) { setToolTip(text); }
    void SetURL(const QString& address) { m_url = address; }
    void SetFlat(bool flat);
    bool IsMouseOver() const { return m_mouseOver; }

signals:
    // Asked to open the button's web address (the frame opens it in the browser).
    void urlRequested(const QString& address);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QIcon m_iconOver;
    QIcon m_iconAway;
    std::array<QColor, 6> m_colors;
    std::array<bool, 6> m_colorSet{};  // set by the owner; the others follow the skin's palette
    QString m_url;
    bool m_flat = true;
    bool m_mouseOver = false;
};

}  // namespace kelt::ui
