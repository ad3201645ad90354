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
    // The width a section needs to show its title whole, insets and sort mark included.
    int TitleWidth(int logicalIndex) const;
    // The title as the section shows it at its present width ("…" where cut short).
    QString ShownTitle(int logicalIndex) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    QString Title(int logicalIndex) const;
    // Where the title goes inside a section's rectangle.
    QRect TextRect(const QRect& section, int logicalIndex, const QFontMetrics& metrics) const;

    int m_sortColumn = -1;
    bool m_ascending = true;
};

}  // namespace kelt::ui
