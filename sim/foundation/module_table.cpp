#include "sim/foundation/module_table.h"

#include "firmware/include/guids.h"

// A module is in the table once its entry header exists.
#if __has_include("firmware/board_early/board_early_entry.h")
#include "firmware/board_early/board_early_entry.h"
#define HAVE_BOARD_EARLY 1
#endif
#if __has_include("firmware/hub_init/hub_bringup_entry.h")
#include "firmware/hub_init/hub_bringup_entry.h"
#define HAVE_HUB_BRINGUP 1
#endif
#if __has_include("firmware/agent_init/agent_bringup_entry.h")
#include "firmware/agent_init/agent_bringup_entry.h"
#define HAVE_AGENT_BRINGUP 1
#endif

namespace sim::foundation {

std::vector<ModuleSpec> FirmwareModules() {
  std::vector<ModuleSpec> modules;
#ifdef HAVE_BOARD_EARLY
  modules.push_back({"BoardEarly", BoardEarlyEntry, {}});
#endif
#ifdef HAVE_HUB_BRINGUP
  // Needs nothing at entry: its work waits in a notification on the hub policy.
  modules.push_back({"HubBringup", HubBringupEntry, {}});
#endif
#ifdef HAVE_AGENT_BRINGUP
  modules.push_back({"AgentBringup", AgentBringupEntry,
                     {guids::kAgentPolicyPpiGuid, guids::kHubInitPpiGuid, guids::kDmiTcVcMapPpiGuid}});
#endif
  return modules;
}

}  // namespace sim::foundation
