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
    // While a request waits long for its reply the line says that the network is slow.
    void ShowNetworkWait(bool on);

private:
    void Say(const QString& text);

    CTableView& view_;
    CTableAnnouncer announcer_;
};

}  // namespace kelt::table
