#pragma once

#include <string>
#include <vector>

#include "table/table_event.h"

namespace kelt::table {

// Records every event the model sends, in order, and passes each on to the owner's sink. A test
// or a log compares a whole deal as the model saw it with the server's record of it.
class CReplayTrace : public ITableEventSink {
public:
    explicit CReplayTrace(ITableEventSink* next = nullptr) : next_(next) {}

    void OnTableEvent(const TableEvent& event) override;

    const std::vector<TableEvent>& Events() const { return events_; }
    void Clear() { events_.clear(); }

    // One formatted line per event; with `stateOnly` the owner's chores (timers, sounds,
    // repaints, controls, pauses, deal steps) are left out.
    std::vector<std::string> Lines(bool stateOnly = false) const;
    // The moves of the table in order: "play <chair> <codes>" and "pass <chair>", own and others'.
    std::vector<std::string> Moves() const;

    static bool IsStateChange(TableEventKind kind);

private:
    ITableEventSink* next_;
    std::vector<TableEvent> events_;
};

}  // namespace kelt::table
