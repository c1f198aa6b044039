// AgentBringup's entry on the virtual platform: the base-address pairs and fixed settings per
// processor class and stepping, the order of the steps, the notifications on normal and S3 boots,
// and what the entry does when the policy, or a part of it, is missing.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "firmware/agent_init/agent_bringup_entry.h"
#include "firmware/agent_init/agent_notify.h"
#include "firmware/include/agent_data_hob.h"
#include "firmware/include/guids.h"
#include "firmware/platform/status.h"
#include "sim/hw/location.h"
#include "tests/support/sim_fixture.h"

namespace {

using sim::hw::Dir;

constexpr EFI_BOOT_MODE kS3 = 0x11;

// The default board with another processor: CPUID leaf 1 EAX.
std::string CpuOverlay(std::uint32_t eax) {
  char text[160];
  std::snprintf(text, sizeof text, R"("cpu": {"cpuid": {"0x1": ["0x%08X", "0x00100800", "0x7FFAFBFF", "0xBFEBFBFF"]}})", eax);
  return text;
}

// Pin levels in the hub's GPIO block are read by the firmware; the S3 resume's wake status.
constexpr const char* kS3Hub = R"("hub": {"acpi": {"pm1_status": "0x8400", "pm1_control": "0x00001400"}})";

bool ByAgent(const sim::session::BootOutcome& b, const sim::hw::TraceRecord& r) {
  return b.actors[r.actor].rfind("AgentBringup", 0) == 0;
}

// Every write AgentBringup made (entry and callbacks), by location, in order.
std::map<std::string, std::vector<std::uint64_t>> AgentWrites(const sim::session::BootOutcome& b) {
  std::map<std::string, std::vector<std::uint64_t>> writes;
  for (const auto& r : b.trace)
    if (r.dir == Dir::Write && ByAgent(b, r)) writes[sim::hw::FormatLocation(r.Loc())].push_back(r.value);
  return writes;
}

std::vector<std::string> AgentWriteOrder(const sim::session::BootOutcome& b) {
  std::vector<std::string> order;
  for (const auto& r : b.trace)
    if (r.dir == Dir::Write && b.actors[r.actor] == "AgentBringup") order.push_back(sim::hw::FormatLocation(r.Loc()));
  return order;
}

const sim::foundation::DispatchRecord* Dispatched(const sim::session::BootOutcome& b, const std::string& name) {
  for (const auto& d : b.dispatched)
    if (d.name == name) return &d;
  return nullptr;
}

bool HasPpi(const sim::session::BootOutcome& b, const std::string& name) {
  for (const auto& p : b.ppis)
    if (p.name == name) return true;
  return false;
}

// --- base addresses and class registers -------------------------------------------------------

struct ClassCase {
  const char* name;
  std::uint32_t eax;
  bool auxBar2;          // MchBar + 0x5408 pair written
  bool mchBarSetting;    // MchBar + 0x5434 instead of DmiBar + 0x71C / + 0x720
};
class AgentClasses : public ::testing::TestWithParam<ClassCase> {};

TEST_P(AgentClasses, BasePairsAndClassRegisters) {
  const ClassCase c = GetParam();
  // Bases that are not the defaults, MchBar's with its enable bit already set in the policy: the
  // low half is base | 1 either way, the high half 0, and the registers inside the block are
  // reached at the base without that bit.
  const std::string overlay = "{" + CpuOverlay(c.eax) + R"(, "producers": {"agent_policy": {"Revision": 7, "PlatformData": {
      "MchBarBase": "0xFE010001", "DmiBarBase": "0xFE008000", "EpBarBase": "0xFE00A000",
      "AuxBar1Base": "0xFE040000", "AuxBar2Base": "0xFE060000"}}}})";
  const auto run = testsupport::BootBoard(overlay);
  const auto& b = run.boots[0];
  ASSERT_EQ(b.end, sim::hw::EndReason::Completed) << b.endDetail;
  ASSERT_NE(Dispatched(b, "AgentBringup"), nullptr);
  EXPECT_EQ(Dispatched(b, "AgentBringup")->status, 0u);
  const auto w = AgentWrites(b);
  using V = std::vector<std::uint64_t>;
  EXPECT_EQ(w.at("cfg:00:00.0+0x048/32"), V{0xFE010001});
  EXPECT_EQ(w.at("cfg:00:00.0+0x04c/32"), V{0});
  EXPECT_EQ(w.at("cfg:00:00.0+0x068/32"), V{0xFE008001});
  EXPECT_EQ(w.at("cfg:00:00.0+0x06c/32"), V{0});
  EXPECT_EQ(w.at("cfg:00:00.0+0x040/32"), V{0xFE00A001});
  EXPECT_EQ(w.at("cfg:00:00.0+0x044/32"), V{0});
  // The memory-mapped pairs at the policy's MchBar base.
  EXPECT_EQ(w.at("mem:0xfe015420/32"), V{0xFE040001});
  EXPECT_EQ(w.at("mem:0xfe015424/32"), V{0});
  EXPECT_EQ(w.count("mem:0xfe015408/32"), c.auxBar2 ? 1u : 0u);
  EXPECT_EQ(w.count("mem:0xfe01540c/32"), c.auxBar2 ? 1u : 0u);
  if (c.auxBar2) {
    EXPECT_EQ(w.at("mem:0xfe015408/32"), V{0xFE060001});
    EXPECT_EQ(w.at("mem:0xfe01540c/32"), V{0});
  }
  if (c.mchBarSetting) {
    EXPECT_EQ(w.at("mem:0xfe015434/32"), V{0x01060200});
    EXPECT_EQ(w.count("mem:0xfe00871c/32") + w.count("mem:0xfe008720/32"), 0u);
  } else {
    EXPECT_EQ(w.at("mem:0xfe00871c/32"), V{7}) << "the policy's revision, zero-extended";
    EXPECT_EQ(w.at("mem:0xfe008720/32"), V{0x01060200});
    EXPECT_EQ(w.count("mem:0xfe015434/32"), 0u);
  }
  // The decode follows: the blocks answer at the new bases.
  EXPECT_EQ(run.Get("mem:0xfe015f00/32") & 0x601, 0x601u) << "done bit and the two bits after memory";
  EXPECT_EQ(run.Get("mem:0xfe015da8/8") & 0x03, 0x03u);
}

INSTANTIATE_TEST_SUITE_P(ProcessorClasses, AgentClasses,
                         ::testing::Values(ClassCase{"c306C0_stepping1", 0x000306C1, false, true},
                                           ClassCase{"c306C0_stepping3", 0x000306C3, false, false},
                                           ClassCase{"c40650", 0x00040651, false, false},
                                           ClassCase{"c40660_stepping0", 0x00040660, true, false},
                                           ClassCase{"c40660_stepping1", 0x00040661, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AgentEntry, StepsRunInTheirOrder) {
  const auto run = testsupport::BootBoard();
  const auto order = AgentWriteOrder(run.boots[0]);
  auto at = [&order](const std::string& loc) {
    for (std::size_t i = 0; i < order.size(); ++i)
      if (order[i] == loc) return i;
    ADD_FAILURE() << loc << " not written by the entry";
    return order.size();
  };
  // Each pair upper half first, so no block ever decodes at a half-old base.
  EXPECT_LT(at("cfg:00:00.0+0x04c/32"), at("cfg:00:00.0+0x048/32"));
  EXPECT_LT(at("cfg:00:00.0+0x048/32"), at("cfg:00:00.0+0x068/32"));
  EXPECT_LT(at("cfg:00:00.0+0x068/32"), at("cfg:00:00.0+0x040/32"));
  EXPECT_LT(at("cfg:00:00.0+0x040/32"), at("mem:0xfed15420/32"));
  EXPECT_LT(at("mem:0xfed15420/32"), at("mem:0xfed1871c/32"));
  EXPECT_LT(at("mem:0xfed1871c/32"), at("mem:0xfed18720/32"));
  EXPECT_LT(at("mem:0xfed18720/32"), at("cfg:00:02.0+0x02e/16"));
  EXPECT_EQ(order.back(), "mem:0xfed15f00/32") << "FinishAgentInit is the last step";
  EXPECT_EQ(run.Get("mem:0xfed15f00/32"), 0x601u);
  EXPECT_TRUE(HasPpi(run.boots[0], "AgentInitDonePpi"));
}

// --- notifications --------------------------------------------------------------------------

TEST(AgentEntry, NormalBootRegistersOneNotificationS3Two) {
  for (const EFI_BOOT_MODE mode : {EFI_BOOT_MODE(0), kS3}) {
    testsupport::MachineFixture fx;
    fx.StartProducers();
    ASSERT_EQ(fx.F().SetBootMode(mode), EFI_SUCCESS);
    EFI_STATUS status = EFI_NOT_FOUND;
    fx.Run([&] { status = AgentBringupEntry(nullptr, fx.Services()); }, "AgentBringup");
    EXPECT_EQ(status, EFI_SUCCESS);
    std::vector<const EFI_GUID*> registered;
    for (const auto& n : fx.F().Notifies())
      if (n.by == "AgentBringup") registered.push_back(n.descriptor->Guid);
    ASSERT_EQ(registered.size(), mode == kS3 ? 2u : 1u) << "boot mode " << mode;
    EXPECT_EQ(std::memcmp(registered[0], &guids::kPermanentMemoryInstalledPpiGuid, sizeof(EFI_GUID)), 0);
    if (mode == kS3) EXPECT_EQ(std::memcmp(registered[1], &guids::kEndOfPeiPhasePpiGuid, sizeof(EFI_GUID)), 0);
    EXPECT_TRUE(fx.F().HasPpi(guids::kAgentInitDonePpiGuid));
  }
}

const AgentDataHob* AgentBlock(const sim::session::BootOutcome& b, AgentDataHob& out) {
  for (const auto& h : b.hobs)
    if (h.hasGuid && std::memcmp(&h.guid, &guids::kAgentDataHobGuid, sizeof(EFI_GUID)) == 0 && h.bytes.size() >= sizeof out) {
      std::memcpy(&out, h.bytes.data(), sizeof out);
      return &out;
    }
  return nullptr;
}

TEST(AgentEntry, HandOffByteIsClearedAtTheEndOfPeiOnlyOnS3Resume) {
  const std::string policy = R"("producers": {"agent_policy": {"PcieConfig": {"HandOffByte": "0x5A", "HandOffWord": "0x1234"}}})";
  for (const bool s3 : {false, true}) {
    const auto run = testsupport::BootBoard("{" + policy + (s3 ? std::string(", ") + kS3Hub : "") + "}");
    const auto& b = run.boots[0];
    ASSERT_EQ(b.end, sim::hw::EndReason::Completed) << b.endDetail;
    ASSERT_EQ(b.bootMode, s3 ? kS3 : EFI_BOOT_MODE(0));
    AgentDataHob block;
    ASSERT_NE(AgentBlock(b, block), nullptr);
    EXPECT_EQ(block.HandOffByte, s3 ? 0x00 : 0x5A) << (s3 ? "S3" : "normal");
    EXPECT_EQ(block.HandOffWord, 0x1234) << "the word stays";
    bool endOfPeiRan = false;
    for (const auto& a : b.actors) endOfPeiRan |= a == "AgentBringup: notify EFI_PEI_END_OF_PEI_PHASE_PPI";
    EXPECT_EQ(endOfPeiRan, s3);
  }
}

TEST(AgentNotify, PermanentMemorySetsItsBitsReadModifyWriteAtTheHostBridgesBase) {
  testsupport::MachineFixture fx;
  fx.Set("cfg:00:00.0+0x048/32", 0xFED10001);
  // What was there stays: the bits are ORed in.
  fx.Set("mem:0xfed15f00/32", 0x80000010);
  fx.Set("mem:0xfed15da8/8", 0x40);
  const auto& trace = fx.Run([&] { fwlib::IgnoreStatus(agent_init::OnPermanentMemory(fx.Services(), nullptr, nullptr)); });
  EXPECT_EQ(testsupport::Accesses(trace, Dir::Write, "mem:0xfed15f00/32").size(), 1u);
  EXPECT_EQ(testsupport::Accesses(trace, Dir::Write, "mem:0xfed15da8/8").size(), 1u) << "an 8-bit access";
  EXPECT_EQ(fx.Get("mem:0xfed15f00/32"), 0x80000610u);
  EXPECT_EQ(fx.Get("mem:0xfed15da8/8"), 0x43u);
}

TEST(AgentNotify, PermanentMemoryLeavesMemoryAloneWhenMchBarDoesNotDecode) {
  testsupport::MachineFixture fx;
  fx.Set("cfg:00:00.0+0x048/32", 0xFED10000);  // base but no enable
  const auto& trace = fx.Run([&] { fwlib::IgnoreStatus(agent_init::OnPermanentMemory(fx.Services(), nullptr, nullptr)); });
  for (const auto& r : trace) EXPECT_NE(r.dir, Dir::Write) << sim::hw::FormatLocation(r.Loc());
}

// --- missing policy and sub-records -----------------------------------------------------------

TEST(AgentEntry, WithoutThePolicyNothingIsTouchedAndTheAgentIsNotReportedDone) {
  testsupport::MachineFixture fx(R"({"producers": {"agent_policy": {"present": false}}})");
  fx.StartProducers();
  EFI_STATUS status = EFI_SUCCESS;
  const auto& trace = fx.Run([&] { status = AgentBringupEntry(nullptr, fx.Services()); }, "AgentBringup");
  EXPECT_EQ(status, EFI_NOT_FOUND);
  for (const auto& r : trace) EXPECT_NE(r.dir, Dir::Write) << sim::hw::FormatLocation(r.Loc());
  EXPECT_FALSE(fx.F().HasPpi(guids::kAgentInitDonePpiGuid));
  EXPECT_TRUE(fx.F().Notifies().empty());
}

TEST(AgentEntry, WithoutPlatformDataNoBaseIsProgrammedAndTheBootGoesOn) {
  const auto run = testsupport::BootBoard(R"({"producers": {"agent_policy": {"null_pointers": ["PlatformData"]}}})");
  const auto& b = run.boots[0];
  ASSERT_EQ(b.end, sim::hw::EndReason::Completed) << b.endDetail;
  EXPECT_EQ(Dispatched(b, "AgentBringup")->status, 0u);
  EXPECT_EQ(testsupport::UnclaimedBesidesProbes(b), 0u);
  const auto w = AgentWrites(b);
  // The voltage and ratio step needs no platform record: its mailbox traffic goes on. The DMI
  // steps find their blocks disabled and only read the host bridge (through the address port).
  // The integrated graphics step needs none either: it programs configuration space only (the
  // host bridge's graphics registers, the device, the scan's bus numbers on the hub's ports and
  // the graphics port and the BARs behind them, VGA routing), and nothing
  // in MchBar, which is not enabled.
  const auto integratedGraphicsStep = [](const std::string& loc) {
    for (const char* p : {"cfg:00:00.0+0x050/", "cfg:00:00.0+0x054/", "cfg:00:02.0+0x0", "cfg:00:1c.", "cfg:00:01.0+0x018/",
                          "cfg:00:01.0+0x03e/"})
      if (loc.rfind(p, 0) == 0) return true;
    return loc.rfind("cfg:", 0) == 0 && loc.rfind("cfg:00:", 0) != 0;  // behind the root ports
  };
  for (const auto& [loc, values] : w)
    EXPECT_TRUE(loc == "cfg:00:02.0+0x02e/16" || loc.rfind("msr:0x150", 0) == 0 || loc == "io:0x0cf8/32" ||
                integratedGraphicsStep(loc))
        << loc << ": only the subsystem bits (0 from no platform record), the processor mailbox and the integrated "
                  "graphics step's configuration registers";
  AgentDataHob block;
  ASSERT_NE(AgentBlock(b, block), nullptr) << "the block does not need the platform record";
  EXPECT_EQ(block.GpioGatedMode, 0u);
  EXPECT_EQ(block.HandOffByte2, 0);
  EXPECT_TRUE(HasPpi(b, "AgentInitDonePpi"));
}

}  // namespace
