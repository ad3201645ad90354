/*
 * Wires one shared state into the server-event and user-action handlers, which are built after it.
 */
#include "table/table_model.h"

namespace kelt::table {

CTableModel::CTableModel(ITableEventSink& sink, ITableRequests& requests, IRoundStatus& status)
    : status_(status),
      state_(sink, requests, status),
      events_(state_, requests, status),
      actions_(state_, events_, requests, status) {}

}  // namespace kelt::table
