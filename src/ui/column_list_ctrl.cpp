/*
 * Builds a flat, single-selection list on QTreeWidget from a column description. SetColumnSpec
 * only parses and stores the description; RebuildColumns has to follow before the view shows it.
 * Width locks are kept by column number, apart from the header, so they outlast a rebuild and can
 * be set before their column exists.
 */
#include "ui/column_list_ctrl.h"

#include "ui/sort_header_ctrl.h"

namespace kelt::ui {

CColumnListCtrl::CColumnListCtrl(QWidget* parent)
    : QTreeWidget(parent), m_header(new CSortHeaderCtrl(this)) {
    setHeader(m_header);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    m_header->setStretchLastSection(false);
}

void CColumnListCtrl::SetColumnSpec(const QString& spec) {
    m_columns = ParseColumnSpec(spec.toStdString());
}

void CColumnListCtrl::RebuildColumns() {
    // The rows go as well as the columns, so a caller has to fill the list again after a rebuild.
    clear();
    setColumnCount(0);
    QStringList titles;
    for (const ColumnSpec& column : m_columns) {
        titles << QString::fromStdString(column.title);
    }
    setColumnCount(static_cast<int>(m_columns.size()));
    setHeaderLabels(titles);
    for (int i = 0; i < static_cast<int>(m_columns.size()); ++i) {
        const ColumnSpec& column = m_columns[static_cast<std::size_t>(i)];
        // Any format other than 1 or 2 aligns left.
        const Qt::Alignment align = column.format == 1   ? Qt::AlignRight
                                    : column.format == 2 ? Qt::AlignHCenter
                                                         : Qt::AlignLeft;
        headerItem()->setTextAlignment(i, align | Qt::AlignVCenter);
        setColumnWidth(i, column.width);
        // Writing the stored lock back changes no bit, but it gives the new header section its
        // matching resize mode.
        SetColumnLocked(i, IsColumnLocked(i));
    }
}

int CColumnListCtrl::FindColumn(const QString& title) const {
    for (int i = 0; i < static_cast<int>(m_columns.size()); ++i) {
        if (QString::fromStdString(m_columns[static_cast<std::size_t>(i)].title)
                .compare(title, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

// Returns the topmost match. A row without a value in column 0 reads as 0, so a search for 0 finds
// it too.
int CColumnListCtrl::FindItemByData(qint64 value) const {
    for (int row = 0; row < topLevelItemCount(); ++row) {
        if (topLevelItem(row)->data(0, Qt::UserRole).toLongLong() == value) {
            return row;
        }
    }
    return -1;
}

void CColumnListCtrl::ClearSelection() {
    for (int row = 0; row < topLevelItemCount(); ++row) {
        topLevelItem(row)->setSelected(false);
    }
}

// Bits can only be switched on here; leaving one out of a later call does not undo it, and unknown
// bits are ignored.
void CColumnListCtrl::AddExtendedStyle(unsigned bits) {
    if (bits & kFullRowSelect) {
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setAllColumnsShowFocus(true);
    }
    if (bits & kGridLines) {
        // This replaces any style sheet set on the list before.
        setStyleSheet(
            QStringLiteral("QTreeView::item { border-right: 1px solid palette(mid); "
                           "border-bottom: 1px solid palette(mid); }"));
    }
}

void CColumnListCtrl::SetColumnLocked(int column, bool locked) {
    // The limit is the size of m_locked, whose operator[] does no range check.
    if (column < 0 || column >= 256) {
        return;
    }
    m_locked[static_cast<std::size_t>(column)] = locked;
    // A locked column's border cannot be dragged.
    if (column < m_header->count()) {
        m_header->setSectionResizeMode(column,
                                       locked ? QHeaderView::Fixed : QHeaderView::Interactive);
    }
}

bool CColumnListCtrl::IsColumnLocked(int column) const {
    return column >= 0 && column < 256 && m_locked[static_cast<std::size_t>(column)];
}

}  // namespace kelt::ui
