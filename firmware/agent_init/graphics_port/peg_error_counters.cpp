/*
 * Runs three blocks of error counters behind a memory window and, separately, programs the margin
 * offset of a set of lanes. StartErrorCounters routes the events, opens the window, arms the
 * blocks and returns the base address that the reading and stopping functions take. ErrorsDuring
 * measures by difference: the caller reads a starting count, and the growth over one dwell is the
 * result. StopErrorCounters resets the blocks, closes the window and zeroes the routing.
 * SetMarginOffset uses none of the counter state.
 */
#include "firmware/agent_init/graphics_port/peg_error_counters.h"

#include "firmware/agent_init/graphics_port/peg_access.h"
#include "firmware/agent_init/graphics_port/peg_margin_rules.h"
#include "firmware/platform/register_rows.h"
#include "firmware/platform/registers/aux_block.h"
#include "firmware/platform/registers/error_counter.h"
#include "firmware/platform/registers/graphics_port.h"
#include "firmware/platform/registers/host_bridge.h"
#include "firmware/platform/registers/mch_bar.h"

namespace agent_init {
namespace {

namespace ec = regs::error_counter;
namespace hb = regs::host_bridge;
namespace mch = regs::mch_bar;
using fwlib::WriteRow;

// The counter routines take the window base from 0:0.0 + 0x60 with only bits 2:0 cleared.
using CounterCfg = pci::HostWindow<pci::FixedWindowBus, pci::kWindowBaseBelowControlBits>;

// Which events of which ports reach the counters. Applied in this order; StopErrorCounters writes 0
// to the same registers.
constexpr fwlib::RegisterRow kRouteMchFirst[] = {
    WriteRow(mch::kErrorRoute6430, 3),
    WriteRow(mch::kErrorRoute6434, 0x76543210),
};
// These addresses already include the port, so the table is applied with base 0, whereas the
// memory tables are offsets from a base in the platform data.
constexpr fwlib::RegisterRow kRoutePorts[] = {
    WriteRow(32, gp::Port(0) + gp::kErrorRoute630.Offset, 0x0B),
    WriteRow(32, gp::Port(0) + gp::kErrorRoute600.Offset, 0x60B),
    WriteRow(32, gp::Port(0) + gp::kErrorRoute604.Offset, 0x76543980),
    WriteRow(32, gp::Port(1) + gp::kErrorRoute600.Offset, 0x60B),
    WriteRow(32, gp::Port(1) + gp::kErrorRoute604.Offset, 0x76543280),
    WriteRow(32, gp::Port(2) + gp::kErrorRoute600.Offset, 0x0B),
    WriteRow(32, gp::Port(2) + gp::kErrorRoute604.Offset, 0x76543210),
};
constexpr fwlib::RegisterRow kRouteMchLast[] = {WriteRow(mch::kErrorRoute6438, 0x680000)};
constexpr fwlib::RegisterRow kRouteAux[] = {WriteRow(regs::aux_block::kErrorRouteA04, 10)};

// Block values: reset, and the events each block counts once armed.
constexpr std::uint32_t kBlockReset = 0x40000;
constexpr std::uint32_t kMaskReset = 0xFF000000;
constexpr std::uint32_t kEventSelect[3] = {0xA100, 0xA101, 0xA102};
constexpr std::uint32_t kArmFirst = 0x110000;
constexpr std::uint32_t kArm[3] = {0x22100, 0x22101, 0x22102};
constexpr std::uint32_t kArmSettleUs = 1000;
// ANDed into the window register at stop: address bits 31:12 are cleared and the low twelve stay.
constexpr std::uint32_t kBarKeptBits = 0xFFF;
constexpr std::uint32_t kBlocks = 3;

// The index p is not checked here, so callers must keep it below kBlocks.
std::uint32_t Block(std::uint32_t base, std::uint32_t p, regs::Reg32 r) { return base + ec::kBlockStride * p + r.Offset; }

// Every routing row is a 32-bit write, so the table is applied, or zeroed, by one plain loop.
constexpr bool AllPlainWrites(fwlib::RegisterRows rows) {
  for (std::uint32_t i = 0; i < rows.Count; ++i)
    if (rows.Rows[i].Op != fwlib::RowOp::Write || rows.Rows[i].Width != 32) return false;
  return true;
}
// ApplyRoute looks only at a row's address and OrValue. A row with another operation or width
// would be applied wrongly, so it stops the build here.
static_assert(AllPlainWrites(kRouteMchFirst) && AllPlainWrites(kRoutePorts) && AllPlainWrites(kRouteMchLast) &&
              AllPlainWrites(kRouteAux));

// Verbs selects the address space: Mem for memory-mapped rows, CounterCfg for configuration space.
template <class Verbs>
void ApplyRoute(fwlib::RegisterRows rows, std::uint32_t base, bool zero) {
  for (std::uint32_t i = 0; i < rows.Count; ++i) Verbs::Write32(base + rows.Rows[i].Address, zero ? 0 : rows.Rows[i].OrValue);
}

// The routing rows in order, as given or with 0 written instead.
void ApplyRouting(const AgentPolicyPpi* policy, bool zero) {
  // Without a policy or platform data there is no base for the memory rows. They are skipped, and
  // the port rows are still written.
  const AgentPlatformData* platform = policy != nullptr ? policy->PlatformData : nullptr;
  if (platform != nullptr) ApplyRoute<Mem>(kRouteMchFirst, platform->MchBarBase, zero);
  ApplyRoute<CounterCfg>(kRoutePorts, 0, zero);
  // A second test rather than one joined block, because the port rows have to come between the two
  // groups of memory rows.
  if (platform != nullptr) {
    ApplyRoute<Mem>(kRouteMchLast, platform->MchBarBase, zero);
    ApplyRoute<Mem>(kRouteAux, platform->AuxBar1Base, zero);
  }
}

// Control and event select of every block, then the masks, then the counts.
void ResetBlocks(std::uint32_t base) {
  for (std::uint32_t p = 0; p < kBlocks; ++p) {
    Mem::Write32(Block(base, p, ec::kControl), kBlockReset);
    Mem::Write32(Block(base, p, ec::kEventSelect), 0);
  }
  for (std::uint32_t p = 0; p < kBlocks; ++p) Mem::Write32(Block(base, p, ec::kMask), kMaskReset);
  for (std::uint32_t p = 0; p < kBlocks; ++p) Mem::Write32(Block(base, p, ec::kCount), 0);
}

}  // namespace

std::uint32_t StartErrorCounters(PeiServicesPtr services, const AgentPolicyPpi* policy, const EFI_PEI_STALL_PPI* stall) {
  ApplyRouting(policy, false);
  // The function is enabled in the host bridge before its own configuration registers are written.
  CounterCfg::Or(hb::Function(), hb::kDeviceEnable, hb::kEnableErrorCounters);
  CounterCfg::Write(ec::Function(), ec::kBar, ec::kWindowBase);
  CounterCfg::Write(ec::Function(), ec::kBarHigh, std::uint32_t{0});
  // Memory decode comes on last, when both halves of the base address are in place, so the
  // function never decodes a half-written address.
  CounterCfg::Or(ec::Function(), ec::kCommand, ec::kMemoryDecode);

  const std::uint32_t base = ec::kWindowBase;
  ResetBlocks(base);
  // ResetBlocks has just written 0 to these registers, so the events are selected after it and
  // before any block is armed.
  for (std::uint32_t p = 0; p < kBlocks; ++p) Mem::Write32(Block(base, p, ec::kEventSelect), kEventSelect[p]);
  // Only block 0 gets this first value. After the settling time all three blocks, block 0
  // included, get their own arm value.
  Mem::Write32(Block(base, 0, ec::kControl), kArmFirst);
  // A fixed settling time; the counting that follows is only compared with itself.
  StallFor(services, stall, kArmSettleUs);
  for (std::uint32_t p = 0; p < kBlocks; ++p) Mem::Write32(Block(base, p, ec::kControl), kArm[p]);
  return base;
}

void StopErrorCounters(const AgentPolicyPpi* policy, std::uint32_t base) {
  // This must come before memory decode is cleared, since the blocks are reached through the
  // window.
  ResetBlocks(base);
  CounterCfg::And(ec::Function(), ec::kCommand, std::uint16_t(~ec::kMemoryDecode));
  CounterCfg::And(ec::Function(), ec::kBar, kBarKeptBits);
  CounterCfg::Write(ec::Function(), ec::kBarHigh, std::uint32_t{0});
  CounterCfg::And(hb::Function(), hb::kDeviceEnable, ~hb::kEnableErrorCounters);
  // Zeroed in the same order as it was set, not in reverse.
  ApplyRouting(policy, true);
}

// The function number is also the block index: function 1 reads the count of block 1.
std::uint32_t ReadErrorCounter(std::uint32_t base, std::uint8_t function) {
  return Mem::Read32(Block(base, function, ec::kCount));
}

// The start value must come from an earlier ReadErrorCounter with the same base and function. Both
// policy and its PcieConfig must be non-null, as they are read without a test.
std::uint32_t ErrorsDuring(PeiServicesPtr services, const AgentPolicyPpi* policy, const EFI_PEI_STALL_PPI* stall,
                           std::uint32_t base, std::uint8_t function, std::uint32_t start) {
  // The dwell is the measuring time, not a wait for a condition: a stall that cannot be timed
  // shortens every dwell alike.
  StallFor(services, stall, policy->PcieConfig->PegSearchDwellTime);
  // Unsigned subtraction stays right across one wrap of the counter: a start of 0xFFFFFFFE and a
  // reading of 3 give 5.
  return ReadErrorCounter(base, function) - start;
}

EFI_STATUS SetMarginOffset(const std::uint8_t* lanes, std::uint32_t count, std::uint32_t step) {
  const MarginOffsetWrite w = MarginOffsetEncoding(step);
  // A step that cannot be encoded returns before any register has been touched.
  if (EFI_ERROR(w.Status)) return w.Status;
  const std::uint32_t port0 = gp::Port(0);
  const auto laneRegister = [port0](std::uint8_t lane) {
    return port0 + regs::Nth(gp::kLane0A00, lane, gp::kLaneStride).Offset;
  };
  // The enable bit is cleared on all the listed lanes before the bundle values change. Lane
  // numbers of kPegLanes or more are skipped.
  for (std::uint32_t i = 0; i < count; ++i)
    if (lanes[i] < kPegLanes) AgentCfg::And32(laneRegister(lanes[i]), ~kMarginLaneEnable);
  std::uint8_t bundles[kPegBundles];
  // Lanes share bundle registers, so the lane list is first reduced to distinct bundles and each
  // is written once.
  const std::uint32_t n = DistinctBundles(lanes, count, bundles);
  for (std::uint32_t i = 0; i < n; ++i) {
    AgentCfg::AndThenOr(port0 + regs::Nth(gp::kBundle900, bundles[i], gp::kBundleStride).Offset, w.AndA, w.OrA);
    AgentCfg::AndThenOr(port0 + regs::Nth(gp::kBundle90C, bundles[i], gp::kBundleStride).Offset, w.AndB, w.OrB);
  }
  // If the encoding does not ask for the lanes to be enabled, they stay as the first loop left
  // them, with the enable bit clear.
  if (w.EnableLanes)
    for (std::uint32_t i = 0; i < count; ++i)
      if (lanes[i] < kPegLanes) AgentCfg::Or32(laneRegister(lanes[i]), kMarginLaneEnable);
  return EFI_SUCCESS;
}

}  // namespace agent_init
