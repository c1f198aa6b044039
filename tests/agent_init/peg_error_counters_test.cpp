// The error counters and the margin offset on the machine: the writes that route, show, reset and
// arm the counter device and take it all back, in order, with the values the counters need; the
// offset of a lane in its lane and bundle registers.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "firmware/agent_init/graphics_port/peg_error_counters.h"
#include "tests/support/sim_fixture.h"

using namespace agent_init;

namespace {

// Runs the error counter and margin offset code on a simulated machine and compares the register
// writes it makes, in order, with lists built here. CounterMachine joins the simulator, the policy
// data and a stall service that only records; its Run reduces an access trace to pairs of location
// text and value. Routing and BlockReset build the sequences that starting and stopping share, and
// ExpectWrites compares them, with masks where the device owns part of a register. The margin
// offset tests also read the registers back afterwards.
constexpr std::uint32_t kMchBar = 0xFED10000;
constexpr std::uint32_t kAux = 0xFED98000;
constexpr std::uint32_t kCounters = 0xFED85000;

// The stall service has no context argument, so the recorder reaches the current machine's list
// through this global. Null means that nothing is recorded.
std::vector<UINTN>* gStalls = nullptr;
EFI_STATUS RecordingStall(PeiServicesPtr, const EFI_PEI_STALL_PPI*, UINTN us) {
  if (gStalls) gStalls->push_back(us);
  return EFI_SUCCESS;
}
constexpr EFI_PEI_STALL_PPI kStall = {1, RecordingStall};

// The text has to match the simulator's own location format character for character, since it
// serves both as a key for presetting registers and as the value compared. Device 1, function 0,
// register 0x630 gives cfg:00:01.0+0x630/32. The access width is part of it, so a 16-bit write
// differs from a 32-bit one.
std::string Cfg(std::uint32_t dev, std::uint32_t f, std::uint32_t reg, unsigned bits = 32) {
  char s[40];
  std::snprintf(s, sizeof s, "cfg:00:%02x.%u+0x%03x/%u", dev, f, reg, bits);
  return s;
}
std::string Mem(std::uint32_t a) {
  char s[40];
  std::snprintf(s, sizeof s, "mem:0x%08x/32", a);
  return s;
}

using Writes = std::vector<std::pair<std::string, std::uint64_t>>;

struct CounterMachine {
  testsupport::MachineFixture fx;
  AgentPlatformData platform{};
  AgentPcieConfig pcie{};
  AgentPolicyPpi policy{};
  std::vector<UINTN> stalls;
  // The policy stores pointers into this object and the global points at its stall list, so a copy
  // would still refer to the original. Two machines must not be alive together: the later one
  // takes over the recording.
  CounterMachine() {
    platform.MchBarBase = kMchBar;
    platform.AuxBar1Base = kAux;
    pcie.PegSearchDwellTime = 250;
    policy.Revision = 3;
    policy.PlatformData = &platform;
    policy.PcieConfig = &pcie;
    gStalls = &stalls;
  }
  ~CounterMachine() { gStalls = nullptr; }
  Writes Run(const std::function<void()>& op) {
    Writes out;
    // Reads are dropped, so a read-modify-write shows up as one entry holding the merged value.
    for (const auto& r : testsupport::Accesses(fx.Run(op, "AgentBringup"), sim::hw::Dir::Write))
      out.emplace_back(sim::hw::FormatLocation(r.Loc()), r.value);
    return out;
  }
};

// The reset of the three blocks: control and event select of each, then the masks, then counts.
Writes BlockReset() {
  Writes w;
  // Blocks are 0x10 apart. Control and event select alternate from block to block, while masks and
  // counts follow as separate passes; merging the loops would change the expected order.
  for (std::uint32_t p = 0; p < 3; ++p) {
    w.emplace_back(Mem(kCounters + 0x10 * p), 0x40000);
    w.emplace_back(Mem(kCounters + 0x10 * p + 4), 0);
  }
  for (std::uint32_t p = 0; p < 3; ++p) w.emplace_back(Mem(kCounters + 0x10 * p + 8), 0xFF000000);
  for (std::uint32_t p = 0; p < 3; ++p) w.emplace_back(Mem(kCounters + 0x10 * p + 0xC), 0);
  return w;
}
// Start and stop touch the same eleven locations in the same order; stopping writes zeros instead
// of the values.
Writes Routing(bool zero) {
  const Writes given = {
      {Mem(kMchBar + 0x6430), 3},          {Mem(kMchBar + 0x6434), 0x76543210}, {Cfg(1, 0, 0x630), 0x0B},
      {Cfg(1, 0, 0x600), 0x60B},           {Cfg(1, 0, 0x604), 0x76543980},      {Cfg(1, 1, 0x600), 0x60B},
      {Cfg(1, 1, 0x604), 0x76543280},      {Cfg(1, 2, 0x600), 0x0B},            {Cfg(1, 2, 0x604), 0x76543210},
      {Mem(kMchBar + 0x6438), 0x680000},   {Mem(kAux + 0xA04), 10},
  };
  Writes w = given;
  if (zero)
    for (auto& [loc, v] : w) v = 0;
  return w;
}
void Append(Writes& a, const Writes& b) { a.insert(a.end(), b.begin(), b.end()); }

// The writes in order; at the locations in `partly`, only the bits of its mask are compared
// (read-modify-writes of registers whose other bits are the device's).
void ExpectWrites(const Writes& got, const Writes& expected, const std::vector<std::pair<std::string, std::uint64_t>>& partly) {
  // A fatal check, because the loop indexes both lists by the same position.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, expected[i].first) << i;
    // Every bit counts unless the location is listed. Masking applies to both sides, and the
    // location itself is compared in full.
    std::uint64_t mask = ~std::uint64_t{0};
    for (const auto& [loc, m] : partly)
      if (loc == expected[i].first) mask = m;
    EXPECT_EQ(got[i].second & mask, expected[i].second & mask) << i << " " << expected[i].first;
  }
}

}  // namespace

TEST(ErrorCounters, StartRoutesShowsResetsAndArms) {
  CounterMachine m;
  // One bit is already set, to show that making device 7 visible adds bit 14 and keeps the rest:
  // 0x0008 becomes 0x4008.
  m.fx.Set(Cfg(0, 0, 0x54), 0x00000008);
  std::uint32_t base = 0;
  const Writes writes = m.Run([&] { base = StartErrorCounters(m.fx.Services(), &m.policy, &kStall); });
  EXPECT_EQ(base, kCounters);
  Writes expected = Routing(false);
  // The order matters: the device is enabled first, then gets both halves of its base address, and
  // starts decoding memory before the first write into the counter window.
  Append(expected, {{Cfg(0, 0, 0x54), 0x00004008}, {Cfg(7, 0, 0x10), kCounters}, {Cfg(7, 0, 0x14), 0}});
  expected.emplace_back(Cfg(7, 0, 0x04, 16), 2);  // memory decoding on, a 16-bit read-modify-write
  Append(expected, BlockReset());
  // Each block gets its own event select, 0xA100 plus the block number, before the control words
  // are written. Block 0 takes one more control write, 0x110000, ahead of the three that arm the
  // blocks.
  Append(expected, {{Mem(kCounters + 0x04), 0xA100}, {Mem(kCounters + 0x14), 0xA101}, {Mem(kCounters + 0x24), 0xA102},
                    {Mem(kCounters + 0x00), 0x110000}, {Mem(kCounters + 0x00), 0x22100},
                    {Mem(kCounters + 0x10), 0x22101}, {Mem(kCounters + 0x20), 0x22102}});
  ExpectWrites(writes, expected, {{Cfg(7, 0, 0x04, 16), 2}});
  EXPECT_EQ(m.stalls, std::vector<UINTN>{1000}) << "the 1,000 us before the blocks are armed";
}

TEST(ErrorCounters, StopResetsHidesAndTakesTheRoutingBack) {
  CounterMachine m;
  m.fx.Set(Cfg(0, 0, 0x54), 0x00004008);
  const Writes writes = m.Run([&] { StopErrorCounters(&m.policy, kCounters); });
  // The blocks are reset first, while their window still decodes. Decoding then goes off, the base
  // is cleared, and the device is hidden last, as its own registers must be reachable until then.
  Writes expected = BlockReset();
  Append(expected, {{Cfg(7, 0, 0x04, 16), 0}, {Cfg(7, 0, 0x10), 0}, {Cfg(7, 0, 0x14), 0},
                    {Cfg(0, 0, 0x54), 0x00000008}});
  Append(expected, Routing(true));
  // Decoding off; the base keeps only bits 11:0.
  ExpectWrites(writes, expected, {{Cfg(7, 0, 0x04, 16), 2}, {Cfg(7, 0, 0x10), 0xFFFFF000}});
}

TEST(ErrorCounters, WithoutAPlatformRecordOnlyThePortRoutingIsWritten) {
  CounterMachine m;
  m.policy.PlatformData = nullptr;
  const Writes writes = m.Run([&] { static_cast<void>(StartErrorCounters(m.fx.Services(), &m.policy, &kStall)); });
  // Ten characters cover the prefix and the top four address digits, so this catches any memory
  // write below 0x10000, such as offset 0x6430 added to a base of zero.
  for (const auto& [loc, v] : writes)
    EXPECT_NE(loc.substr(0, 10), "mem:0x0000") << loc << ": nothing at a base of 0";
  // With a platform record two memory writes come before this one; here the port register has to
  // be first.
  EXPECT_EQ(writes.front(), (std::pair<std::string, std::uint64_t>{Cfg(1, 0, 0x630), 0x0B}));
}

TEST(ErrorCounters, ErrorsDuringDwellsTheDwellTime) {
  CounterMachine m;
  std::uint32_t errors = 0;
  m.Run([&] { errors = ErrorsDuring(m.fx.Services(), &m.policy, &kStall, kCounters, 2, 0xFFFFFFF0); });
  EXPECT_EQ(m.stalls, std::vector<UINTN>{250});
  // Nothing decodes the window on this machine: the count reads all ones.
  EXPECT_EQ(errors, 0xFu) << "an unsigned difference";
}

namespace {

std::uint32_t LaneReg(std::uint32_t lane) { return 0xA00 + 0x10 * lane; }

}  // namespace

TEST(SetMarginOffset, TheOffsetOfAStepInTheLaneAndBundleRegisters) {
  const struct {
    std::uint32_t step;
    std::uint32_t a, b, c;
  } cases[] = {{1, 0x40, 1, 0}, {2, 0x21, 1, 0}, {11, 0xE1, 11, 0}, {12, 0x80, 12, 1}, {24, 0xF6, 24, 1}};
  // Lane 5 belongs to bundle 2, whose registers are 0x900 + 2 x 0x20 = 0x940 and 0x94C. Starting
  // from all ones shows both that old field bits are cleared and that the others survive: step 12
  // leaves 0xFFFE03FF and 0xFFFE67FF.
  for (const auto& c : cases) {
    CounterMachine m;
    const std::uint8_t lanes[] = {5};
    m.fx.Set(Cfg(1, 0, 0x940), 0xFFFFFFFF);
    m.fx.Set(Cfg(1, 0, 0x94C), 0xFFFFFFFF);
    m.fx.Set(Cfg(1, 0, LaneReg(5)), 0x00000001);
    // Starts as a failure so that a call that never ran cannot pass.
    EFI_STATUS st = EFI_DEVICE_ERROR;
    m.Run([&] { st = SetMarginOffset(lanes, 1, c.step); });
    EXPECT_EQ(st, EFI_SUCCESS);
    // Bits 17:10 of + 0x900 hold A, bit 28 C; bits 16:11 of + 0x90C hold B; the rest is kept.
    EXPECT_EQ(m.fx.Get(Cfg(1, 0, 0x940)), (0xEFFC03FFu | c.c << 28 | c.a << 10)) << c.step;
    EXPECT_EQ(m.fx.Get(Cfg(1, 0, 0x94C)), (0xFFFE07FFu | c.b << 11)) << c.step;
    EXPECT_EQ(m.fx.Get(Cfg(1, 0, LaneReg(5))), 0x401u) << c.step << ": the lane's offset enabled";
  }
}

TEST(SetMarginOffset, StepZeroClearsTheFieldsAndLeavesTheLaneDisabled) {
  CounterMachine m;
  // Lanes 0 and 1 share bundle 0 and lane 6 is in bundle 3, so three lanes must give two pairs of
  // bundle writes.
  const std::uint8_t lanes[] = {0, 1, 6};
  for (std::uint32_t lane : lanes) m.fx.Set(Cfg(1, 0, LaneReg(lane)), 0x400);
  m.fx.Set(Cfg(1, 0, 0x900), 0xFFFFFFFF);
  EFI_STATUS st = EFI_DEVICE_ERROR;
  const Writes writes = m.Run([&] { st = SetMarginOffset(lanes, 3, 0); });
  EXPECT_EQ(st, EFI_SUCCESS);
  EXPECT_EQ(m.fx.Get(Cfg(1, 0, 0x900)), 0xEFFC03FFu);
  for (std::uint32_t lane : lanes) EXPECT_EQ(m.fx.Get(Cfg(1, 0, LaneReg(lane))), 0u) << lane;
  // Lanes first, then bundles 0 and 3 once each.
  const Writes expected = {{Cfg(1, 0, LaneReg(0)), 0}, {Cfg(1, 0, LaneReg(1)), 0}, {Cfg(1, 0, LaneReg(6)), 0},
                           {Cfg(1, 0, 0x900), 0xEFFC03FF}, {Cfg(1, 0, 0x90C), 0}, {Cfg(1, 0, 0x960), 0},
                           {Cfg(1, 0, 0x96C), 0}};
  EXPECT_EQ(writes, expected);
}

TEST(SetMarginOffset, AStepOutsideTheTableWritesNothing) {
  // Step 25 is the first past the table. The step has to be checked before the first write, or a
  // rejected call would leave lanes half changed.
  for (std::uint32_t step : {25u, 26u, 0xFFFFFFFFu}) {
    CounterMachine m;
    const std::uint8_t lanes[] = {3};
    EFI_STATUS st = EFI_SUCCESS;
    const Writes writes = m.Run([&] { st = SetMarginOffset(lanes, 1, step); });
    EXPECT_EQ(st, EFI_INVALID_PARAMETER) << step;
    EXPECT_TRUE(writes.empty()) << step;
  }
}
