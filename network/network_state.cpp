/*
 * Defines the network handle table and module state, and empties the table without resetting its
 * check-id counter.
 */
#include "network/network_state.h"

namespace quelt {

NetWorkTableType NetWorkTable;

void EmptyNetWorkTable() {
  const int32_t checkId = NetWorkTable.nextCheckId;
  NetWorkTable.Reset();
  NetWorkTable.nextCheckId = checkId;
}
NetWorkModuleState NetWorkModule;

}  // namespace quelt
