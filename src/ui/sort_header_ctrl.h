#pragma once

#include <QHeaderView>

namespace kelt::ui {

// The column list's header: button-face items, titles inset by two blank widths, and a small
// raised triangle on the sort column pointing up (ascending) or down.
class CSortHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit CSortHeaderCtrl(QWidget* parent = nullptr);

    void SetSort(int column, bool ascending);
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_ascending; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    int m_sortColumn = -1;
    bool m_ascending = true;
};

}  // namespace kelt::ui
