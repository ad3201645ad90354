#pragma once

#include <QString>
#include <QTreeWidget>
#include <bitset>
#include <vector>

#include "ui/column_spec.h"

namespace kelt::ui {

class CSortHeaderCtrl;

// A report-style list built from a column description text, with per-column width locks
// and a sort header. Row values are kept in Qt::UserRole of column 0.
class CColumnListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    // Extended styles understood here (the classic list-view bits).
    static constexpr unsigned kGridLines = 0x1;
    static constexpr unsigned kFullRowSelect = 0x20;

    explicit CColumnListCtrl(QWidget* parent = nullptr);

    void SetColumnSpec(const QString& spec);
    void RebuildColumns();
    // Titles come from the description, compared ignoring case; -1 when absent.
    int FindColumn(const QString& title) const;
    int FindItemByData(qint64 value) const;
    void ClearSelection();
    void AddExtendedStyle(unsigned bits);
    void SetColumnLocked(int column, bool locked);
    bool IsColumnLocked(int column) const;
    CSortHeaderCtrl* SortHeader() const { return m_header; }
    const std::vector<ColumnSpec>& Columns() const { return m_columns; }

private:
    CSortHeaderCtrl* m_header;
    std::vector<ColumnSpec> m_columns;
    std::bitset<256> m_locked;
};

}  // namespace kelt::ui
