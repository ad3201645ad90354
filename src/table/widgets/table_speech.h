#pragma once

#include <QLabel>

#include "table/table_announcer.h"

namespace kelt::table {

class CTableView;
struct TableEvent;

// The table's status line: whose turn it is, what was just played, the result. A screen
// reader hears every change: the line and the table itself report it through Qt's
// accessibility events.
class CTableSpeech : public QLabel {
    Q_OBJECT
public:
    explicit CTableSpeech(CTableView& view);

    void OnTableEvent(const TableEvent& event);

private:
    CTableView& view_;
    CTableAnnouncer announcer_;
};

}  // namespace kelt::table
