// AgentBringup's integrated graphics step on the virtual platform: the keep-or-disable decision
// with what the host bridge is left holding, the power-down handshake of one processor class, VGA
// routing to the graphics port, the address space below 4 GB the devices need, and the scan that
// finds them (multi-function devices, nested bridges, 64-bit BARs).
#include <gtest/gtest.h>

#include <set>

#include "firmware/include/wait_status_codes.h"
#include "sim/hw/location.h"
#include "sim/session/session.h"
#include "tests/support/sim_fixture.h"

namespace {

using sim::hw::Dir;

// The graphics slot with these devices (an empty slot for none).
std::string Slot(const std::string& devices) {
  return devices == "[]" ? R"("graphics_port": {"slot": {"present": false, "devices": []}})"
                         : R"("graphics_port": {"slot": {"present": true, "devices": )" + devices + "}}";
}

// The default board with the policy's graphics settings, the hub's root ports and the graphics
// slot's devices replaced (by default nothing on the hub's ports and an empty slot).
std::string Board(const std::string& graphics, const std::string& rootPorts = "[]", const std::string& more = "",
                  const std::string& slot = "[]") {
  return R"({"producers": {"agent_policy": {"GraphicsConfig": {"GmsCode": 9, )" + graphics + R"(}}}, "hub": {"root_ports": )" +
         rootPorts + "}, " + Slot(slot) + (more.empty() ? "" : ", " + more) + "}";
}

// A display controller on hub root port 2: 256 MiB (64-bit prefetchable) and 16 MiB.
constexpr const char* kHubDisplay = R"([{"port": 2, "devices": [{"device": 0, "class_code": "0x030000",
    "bars": [{"type": "mem64", "size": "0x10000000", "prefetchable": true}, {"size": "0x1000000"}]}]}])";

// The processor class whose disable path takes the device down first, with a hub of the series
// its GPIO sense reads.
constexpr const char* kCpu40650 = R"("cpu": {"cpuid": {"0x1": ["0x00040651", "0x00100800", "0x7FFAFBFF", "0xBFEBFBFF"]}})";

const nlohmann::ordered_json& Policy(const sim::session::BootOutcome& b) { return b.records["AgentPolicyPpi"]; }
const nlohmann::ordered_json& Scan(const sim::session::BootOutcome& b) { return b.hardware["device_scan"]; }

std::size_t WaitsReported(const sim::session::BootOutcome& b, EFI_STATUS_CODE_VALUE value) {
  std::size_t n = 0;
  for (const auto& s : b.statusCodes)
    if (s.type == wait_codes::kWaitExpiredType && s.value == value) ++n;
  return n;
}

struct Decision {
  const char* what;
  std::string board;
  bool kept;
  bool vgaDisabled;  // 0:0.0 + 0x50 bit 1 at the end
};

TEST(IntegratedGraphicsStep, KeepsOrDisablesTheDeviceAsThePolicyAndTheScanSay) {
  const Decision cases[] = {
      {"mode 2, a hub-port display, PrimaryDisplay 1: the external display is primary",
       Board(R"("IgdEnableMode": 2, "PrimaryDisplay": 1)", kHubDisplay), false, true},
      {"mode 2, a hub-port display, PrimaryDisplay 0: the integrated device stays primary",
       Board(R"("IgdEnableMode": 2, "PrimaryDisplay": 0)", kHubDisplay), true, false},
      {"mode 1 with an external display and PrimaryDisplay 1: kept, VGA to the external display",
       Board(R"("IgdEnableMode": 1, "PrimaryDisplay": 1)", kHubDisplay), true, true},
      {"mode 0 disables it", Board(R"("IgdEnableMode": 0, "PrimaryDisplay": 0)"), false, true},
      {"mode 2 and no external display", Board(R"("IgdEnableMode": 2, "PrimaryDisplay": 1)"), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = testsupport::BootBoard(c.board);
    const auto& out = b.boots[0];
    const std::uint64_t enables = b.Get("cfg:00:00.0+0x54/16"), control = b.Get("cfg:00:00.0+0x50/16");
    EXPECT_EQ((enables & 0x10) != 0, c.kept) << "0:0.0 + 0x54 bit 4";
    EXPECT_EQ((control & 0x2) != 0, c.vgaDisabled) << "0:0.0 + 0x50 bit 1";
    EXPECT_EQ(Scan(out)["integrated_graphics"]["decision"], c.kept ? "kept" : "disabled");
    if (c.kept) {
      EXPECT_EQ(control & 0x0300, 0x0200u) << "GTT size 2";
      EXPECT_EQ((control >> 3) & 0x1F, 9u) << "the policy's GmsCode";
      EXPECT_EQ(Policy(out)["GraphicsConfig.GmsCode"], 9) << "left as it was";
    } else {
      EXPECT_EQ(control & 0x03F8, 0u) << "GMS and GTT cleared";
      EXPECT_EQ(Policy(out)["GraphicsConfig.GmsCode"], 0);
      EXPECT_EQ(Policy(out)["GraphicsConfig.IgdAuxSize"], 0);
    }
  }
}

TEST(IntegratedGraphicsStep, ApertureCodes) {
  const struct {
    int size;
    std::uint64_t code;  // 0:2.0 + 0x62 bits 2:1
  } cases[] = {{1, 0}, {2, 1}, {3, 3}, {0, 3}};
  for (const auto& c : cases) {
    auto b = testsupport::BootBoard(Board(R"("IgdEnableMode": 1, "ApertureSize": )" + std::to_string(c.size)));
    EXPECT_EQ((b.Get("cfg:00:02.0+0x62/8") >> 1) & 3, c.code) << "ApertureSize " << c.size;
  }
}

TEST(IntegratedGraphicsStep, NoIntegratedDeviceOnEitherClass) {
  for (const bool cls40650 : {false, true}) {
    SCOPED_TRACE(cls40650 ? "CpuFamily40650" : "another class");
    const std::string more = std::string(R"("integrated_graphics": {"present": false})") + (cls40650 ? std::string(", ") + kCpu40650 : "");
    auto b = testsupport::BootBoard(
        R"({"producers": {"agent_policy": {"GraphicsConfig": {"IgdAuxSize": 256, "GmsCode": 7}}}, )" + more + "}");
    const auto& out = b.boots[0];
    EXPECT_EQ(Policy(out)["GraphicsConfig.GmsCode"], 0);
    EXPECT_EQ(Policy(out)["GraphicsConfig.IgdAuxSize"], 0);
    EXPECT_EQ(b.Get("cfg:00:00.0+0x54/16") & 0x10, 0u);
    EXPECT_EQ(Scan(out)["integrated_graphics"]["why"], "no integrated device answers at 0:2.0");
    // On that class the two requests are written, but nothing is polled: each register is read
    // once, by its read-modify-write.
    const auto device = testsupport::Accesses(out.trace, Dir::Write, "mem:0xe0130040/32");
    const auto agent = testsupport::Accesses(out.trace, Dir::Write, "mem:0xfed15f0c/32");
    EXPECT_EQ(device.size(), cls40650 ? 1u : 0u);
    EXPECT_EQ(agent.size(), cls40650 ? 1u : 0u);
    if (cls40650) {
      EXPECT_EQ(device[0].value & 0x80000000u, 0x80000000u);
      EXPECT_EQ(agent[0].value & 1u, 1u);
      EXPECT_EQ(testsupport::Accesses(out.trace, Dir::Read, "mem:0xfed15f0c/32").size(), 1u) << "no poll";
    }
    EXPECT_EQ(WaitsReported(out, wait_codes::kIgdPowerDown) + WaitsReported(out, wait_codes::kIgdAgentPowerDown), 0u);
  }
}

TEST(IntegratedGraphicsStep, PowerDownWaitsAreBoundedAndReportedOnlyWhenTheyRunOut) {
  const struct {
    const char* what;
    std::string igd;
    std::size_t deviceExpired, agentExpired;
    std::uint64_t deviceReads;  // the request's read-modify-write, the first look, the polls
  } cases[] = {
      // Clear by the fourth poll: 1000 µs stalls after the first three found it busy.
      {"both ends come down", R"({"busy_us": 2500, "agent_busy_us": 1500})", 0, 0, 1 + 1 + 4},
      {"the device never does", R"({"busy_stuck": true})", 1, 0, 1 + 1 + 3000},
      {"the agent's side never does", R"({"agent_busy_stuck": true})", 0, 1, 1 + 1 + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = testsupport::BootBoard(Board(R"("IgdEnableMode": 0)", "[]", std::string(kCpu40650) + R"(, "integrated_graphics": )" + c.igd));
    const auto& out = b.boots[0];
    EXPECT_EQ(out.end, sim::hw::EndReason::Completed);
    EXPECT_EQ(WaitsReported(out, wait_codes::kIgdPowerDown), c.deviceExpired);
    EXPECT_EQ(WaitsReported(out, wait_codes::kIgdAgentPowerDown), c.agentExpired);
    // A poll that runs out reads 3000 times after its first look, 1000 µs apart; one that ends
    // early stops after the stall that follows the first clear reading.
    std::uint64_t reads = 0;
    for (const auto& r : testsupport::Accesses(out.trace, Dir::Read, "mem:0xe0130040/32")) reads += r.repeat;
    EXPECT_EQ(reads, c.deviceReads);
    EXPECT_EQ(b.Get("cfg:00:00.0+0x54/16") & 0x10, 0u) << "disabled either way";
  }
}

TEST(IntegratedGraphicsStep, AddressSpaceBelowFourGigabytes) {
  // The integrated device disabled counts nothing of its own, so the hub's devices give the total.
  const auto one = [](const std::string& bars) {
    return R"([{"port": 0, "devices": [{"device": 0, "functions": [{"function": 0, "bars": )" + bars + "}]}]}]";
  };
  const struct {
    const char* what;
    std::string ports;
    int mmio;
  } cases[] = {
      {"768 MiB", one(R"([{"size": "0x20000000"}, {"size": "0x10000000"}])"), 1792},
      {"exactly 0x10000000", one(R"([{"size": "0x10000000"}])"), 1280},
      {"just below", one(R"([{"size": "0x8000000"}, {"size": "0x4000000"}, {"size": "0x2000000"}, {"size": "0x1000000"}])"), 1024},
      {"4 GiB in two 2 GiB BARs: a wrapping sum would ask for the least", one(R"([{"size": "0x80000000"}, {"size": "0x80000000"}])"), 2048},
      {"a 64-bit BAR of 8 GiB is sized from its low half: nothing below 4 GB",
       one(R"([{"type": "mem64", "size": "0x200000000"}, {"size": "0x10000000"}])"), 1280},
  };
  for (const auto& c : cases) {
    auto b = testsupport::BootBoard(Board(R"("IgdEnableMode": 0, "MmioSize": 1)", c.ports));
    EXPECT_EQ(Policy(b.boots[0])["GraphicsConfig.MmioSize"], c.mmio) << c.what;
  }
  auto fixed = testsupport::BootBoard(
      R"({"producers": {"agent_policy": {"GraphicsConfig": {"MmioSize": 3000}, "MiscConfig": {"MmioSizeFixed": 1}}}})");
  EXPECT_EQ(Policy(fixed.boots[0])["GraphicsConfig.MmioSize"], 3000) << "MmioSizeFixed leaves it";
}

TEST(IntegratedGraphicsStep, SixtyFourBitBarsAreNotProbedInTheirHighHalf) {
  auto b = testsupport::BootBoard(Board(R"("IgdEnableMode": 0)",
      R"([{"port": 0, "devices": [{"device": 0, "bars": [{"type": "mem64", "size": "0x10000000"}, {"size": "0x1000"}]}]}])"));
  const auto& out = b.boots[0];
  // The device sits on bus 1 during the scan: 1:0.0 + 0x14 is the high half.
  EXPECT_TRUE(testsupport::Accesses(out.trace, Dir::Write, "cfg:01:00.0+0x14/32").empty()) << "high half written";
  EXPECT_TRUE(testsupport::Accesses(out.trace, Dir::Read, "cfg:01:00.0+0x14/32").empty()) << "high half read";
  EXPECT_EQ(testsupport::Accesses(out.trace, Dir::Write, "cfg:01:00.0+0x18/32").size(), 3u) << "the next BAR is probed";
  EXPECT_EQ(Scan(out)["bytes"]["hub_ports"], "0x10001000");
}

TEST(IntegratedGraphicsStep, MultiFunctionDevicesAndNestedBridgesAreSized) {
  auto b = testsupport::BootBoard(Board(R"("IgdEnableMode": 0)", R"([
      {"port": 0, "devices": [{"device": 0, "functions": [
        {"function": 0, "bars": [{"size": "0x1000"}]},
        {"function": 3, "bars": [{"size": "0x2000"}]},
        {"function": 7, "bars": [{"size": "0x4000"}, {"type": "io", "size": 16}]}]}]},
      {"port": 4, "devices": [{"device": 5, "class_code": "0x060400", "devices": [
        {"device": 0, "class_code": "0x060400", "devices": [{"device": 2, "bars": [{"size": "0x100000"}]}]},
        {"device": 1, "bars": [{"size": "0x8000"}]}]}]}])"));
  const auto& out = b.boots[0];
  const auto& scan = Scan(out);
  EXPECT_EQ(scan["bytes"]["hub_ports"], "0x0010f000") << "7 KiB + 16 KiB on port 0, 1 MiB + 32 KiB behind port 4";
  std::set<std::string> where;
  for (const auto& f : scan["functions"]) where.insert(f["root"].get<std::string>() + " " + f["at"].get<std::string>());
  // Ports 1 to 3 are there with nothing behind them and take buses 2 to 4, so port 4's is 5.
  EXPECT_EQ(where, (std::set<std::string>{"integrated 00:02.0", "hub root port 0 01:00.0", "hub root port 0 01:00.3",
                                          "hub root port 0 01:00.7", "hub root port 4 05:05.0", "hub root port 4 06:00.0",
                                          "hub root port 4 07:02.0", "hub root port 4 06:01.0"}));
  // The bridge 5:5.0 gets bus 6 and the one below it 7 before 6:1.0 is looked at: depth first.
  const auto numbers = testsupport::Accesses(out.trace, Dir::Write, "cfg:06:00.0+0x19/8");
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers[0].value, 7u);
  const auto below = testsupport::Accesses(out.trace, Dir::Write, "cfg:05:05.0+0x1a/8");
  ASSERT_EQ(below.size(), 2u);
  EXPECT_EQ(below[1].value, 7u) << "its subordinate: the highest bus below it";
  EXPECT_TRUE(scan["bus_numbers_left"].empty()) << scan["bus_numbers_left"].dump();
  EXPECT_EQ(Policy(out)["GraphicsConfig.MmioSize"], 1024);
}

// A display card of two functions: the display (256 MiB 64-bit prefetchable, 16 MiB) and its
// audio function (16 KiB).
constexpr const char* kDisplayCard = R"([{"device": 0, "functions": [
    {"function": 0, "class_code": "0x030000", "bars": [{"type": "mem64", "size": "0x10000000", "prefetchable": true}, {"size": "0x1000000"}]},
    {"function": 1, "class_code": "0x040300", "bars": [{"size": "0x4000"}]}]}])";

TEST(IntegratedGraphicsStep, ADisplayBehindTheGraphicsPortGetsVgaUnlessItYields) {
  const struct {
    int keepPorts;
    bool routed;
  } cases[] = {{0, false}, {1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("PegKeepPortsEnabled " + std::to_string(c.keepPorts));
    auto b = testsupport::BootBoard(R"({"producers": {"agent_policy": {"GraphicsConfig": {"IgdEnableMode": 2, "PrimaryDisplay": 0},
        "PcieConfig": {"PegKeepPortsEnabled": )" + std::to_string(c.keepPorts) + "}}}, " + Slot(kDisplayCard) + "}");
    const auto& out = b.boots[0];
    EXPECT_EQ((b.Get("cfg:00:01.0+0x3e/16") & 0x18) == 0x18, c.routed);
    EXPECT_EQ(b.Get("cfg:00:01.0+0x18/32") & 0x00FFFF00, 0u) << "bus numbers taken back";
    EXPECT_EQ(Scan(out)["bytes"]["graphics_port"], "0x11004000") << "both functions of the card, sized either way";
    EXPECT_EQ(Scan(out)["integrated_graphics"]["decision"], "kept");
    EXPECT_EQ(Scan(out)["display"], "graphics port at 01:00.0");
  }
}

TEST(IntegratedGraphicsStep, AnEmptySlotKeepsNoBusNumbers) {
  // A card that answers nothing at 1:0.0 (the link trains; no function is there).
  auto b = testsupport::BootBoard(R"({"graphics_port": {"slot": {"present": true, "devices": []}}})");
  const auto& out = b.boots[0];
  EXPECT_EQ(b.Get("cfg:00:01.0+0x18/32") & 0x00FFFF00, 0u);
  EXPECT_EQ(Scan(out)["bytes"]["graphics_port"], "0x00000000");
  EXPECT_EQ(Scan(out)["display"], "none found");
}

TEST(IntegratedGraphicsStep, ADisplayBehindASwitchInTheSlotIsFound) {
  auto b = testsupport::BootBoard(Board(R"("IgdEnableMode": 2, "PrimaryDisplay": 1)", "[]", "",
                                        R"([{"device": 0, "class_code": "0x060400", "devices": [
                                             {"device": 0, "class_code": "0x060400", "devices": [
                                               {"device": 0, "class_code": "0x030000", "bars": [
                                                 {"type": "mem64", "size": "0x10000000", "prefetchable": true}, {"size": "0x1000000"}]}]}]}])"));
  const auto& out = b.boots[0];
  EXPECT_EQ(b.Get("cfg:00:01.0+0x3e/16") & 0x18, 0x18u);
  EXPECT_EQ(Scan(out)["integrated_graphics"]["decision"], "disabled") << "the card is primary";
  EXPECT_EQ(Scan(out)["bytes"]["graphics_port"], "0x11000000");
  EXPECT_EQ(Scan(out)["display"], "graphics port at 03:00.0");
  EXPECT_TRUE(Scan(out)["bus_numbers_left"].empty()) << Scan(out)["bus_numbers_left"].dump();
  EXPECT_EQ(Policy(out)["GraphicsConfig.MmioSize"], 1280);
}

}  // namespace
