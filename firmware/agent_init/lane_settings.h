// The fixed electrical values of one link's lanes (the DMI link or the graphics port): a constant
// table of steps, each one register change made on every lane, every bundle, the link, the three
// root ports or through the agent command mailbox, applied by one loop.
//
// The rows do not fit fwlib::RegisterRow: a step repeats over lanes or bundles, picks its value by
// processor, lane-settings variant or policy field, and mailbox steps go through a command
// protocol with select values. So the table has its own row shape (LaneSettingRow), still data
// applied in order by one loop (ApplyLaneSettingRows).
#pragma once
#include <cstdint>

#include "firmware/include/agent_policy.h"

namespace agent_init {

enum class LaneScope : std::uint8_t {
  EachLane,         // register + 0x10 x lane, every lane of the link
  EachBundle,       // register + 0x20 x bundle, every bundle of the link
  Link,             // the link register (32-bit)
  EachPort,         // DMI: the 32-bit link register; graphics port: the 16-bit register of 0:1.0, 0:1.1, 0:1.2
  GraphicsBundles,  // 0:1.0 + register + 0x20 x bundle for as many bundles as the link has, on either link
  Mailbox,          // a register of a mailbox space: read, change, write the whole value
};
enum class LaneLinks : std::uint8_t { Dmi, GraphicsPort, Both };
enum class LaneCpu : std::uint8_t { All, First1 };  // First1: CpuFamily306C0 at stepping 1
enum class LaneValue : std::uint8_t {
  Fixed,          // OrValue
  ByProcessor,    // OrValue on CpuFamily306C0 stepping 1, OtherOrValue on every other
  ByVariant,      // OrValue with variant 1, OtherOrValue with any other variant
  BundleSetting,  // PegBundleValue of the bundle (per revision) shifted left by OrValue
};

struct LaneSettingRow {
  std::uint8_t Step;
  LaneScope Scope;
  LaneLinks Links;
  LaneCpu Cpu;
  LaneValue ValueBy;
  std::uint8_t ReadSelect;   // mailbox rows: 0 = the processor's space-B pair
  std::uint8_t WriteSelect;
  std::uint32_t Register;       // offset from the link's base, or mailbox address (CpuFamily306C0 stepping 1)
  std::uint32_t OtherRegister;  // mailbox address on every other processor
  std::uint32_t AndMask;
  std::uint32_t OrValue;
  std::uint32_t OtherOrValue;
};

// What the rows are decided on and applied to.
struct LaneLink {
  bool GraphicsPort;   // false: the DMI link
  std::uint32_t Base;  // DmiBar for DMI; unused for the graphics port (configuration space of 0:1.0)
  std::uint32_t Lanes;
  std::uint32_t Bundles;
};
struct LaneContext {
  bool First1;  // CpuFamily306C0 at stepping 1
  std::uint8_t Variant;
  std::uint8_t Revision;
  const AgentPcieConfig* PcieConfig;  // for the bundle settings of the graphics port; may be null on DMI
  std::uint32_t MchBar;
};

struct LaneSettingRows {
  const LaneSettingRow* Rows;
  std::uint32_t Count;
};
// The table (in step order).
LaneSettingRows LaneSettingTable();

bool LaneRowApplies(const LaneSettingRow& row, const LaneLink& link, const LaneContext& context);
// The one loop: every row that applies, in table order, each a whole pass before the next.
void ApplyLaneSettingRows(LaneSettingRows rows, const LaneLink& link, const LaneContext& context);

// Port 1: the graphics port (16 lanes, 8 bundles), otherwise the DMI link at `base` (4 lanes, 2
// bundles).
void ProgramLaneSettings(const AgentPolicyPpi* policy, std::uint32_t mchBar, std::uint32_t base, std::uint32_t port,
                         std::uint8_t variant);

}  // namespace agent_init
