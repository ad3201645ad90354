#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

namespace kelt::ui {

// What the tab strip tells its parent about a tab (a click, a right click, a selection).
struct TabNotice {
    enum Code { kClick, kRightClick, kSelChange };
    Code code = kClick;
    int index = -1;
    QString text;
    qint64 value = 0;
    QRect rect;
    unsigned flags = 0;
    QPoint mouse;
};

// A strip of tabs drawn as six-point polygons, with hot tracking and tool tips.
class CCustomTabCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned kVertical = 0x800;  // tabs along a vertical edge
    static constexpr unsigned kBottom = 0x400;    // tabs along the bottom or right edge
    static constexpr int kMaxTextLength = 29;
    static constexpr int kBadIndex = -2;
    static constexpr int kTextTooLong = -7;

    explicit CCustomTabCtrl(QWidget* parent = nullptr);

    int InsertItem(int index, const QString& text, qint64 value = 0);
    bool SetItemData(int index, qint64 value);
    bool SetItemHighlight(int index, bool on);
    bool SetCurSel(int index);
    int GetCurSel() const { return m_current; }
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    QString ItemText(int index) const;
    qint64 ItemData(int index) const;
    void ModifyStyle(unsigned remove, unsigned add);
    unsigned Style() const { return m_style; }
    QRect ItemRect(int index) const;
    int HitTest(const QPoint& point) const;

    QSize sizeHint() const override;

signals:
    void notice(const kelt::ui::TabNotice& notice);
    // The current tab changed, by the mouse or by SetCurSel.
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void Select(int index);
    struct Item {
        QString text;
        qint64 value = 0;
        bool highlight = false;
    };
    int TabLength(int index) const;
    TabNotice MakeNotice(TabNotice::Code code, int index, const QPoint& mouse) const;

    std::vector<Item> m_items;
    int m_current = -1;
    int m_hot = -1;
    unsigned m_style = 0;
};

}  // namespace kelt::ui
