// The board knobs of the devices BoardEarly depends on: bad values are errors naming their key,
// and the default board boots the module through the command.
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/board_early/board_early_support.h"

#include "sim/board/platform.h"

namespace board_early_test {
namespace {

// One rejected board: `name` becomes the test's suffix, so it must be unique and made of letters,
// digits and underscores; `overlay` goes to the platform builder; `path` is looked for inside the
// error text.
struct BadBoard {
  const char* name;
  const char* overlay;
  const char* path;  // what the one-line error must name
};
class BoardKnobErrors : public ::testing::TestWithParam<BadBoard> {};

// The builder must throw a BoardError. If it returns, FAIL() ends the test as failed; an exception
// of another type is not caught here, so gtest reports that as a failure too.
TEST_P(BoardKnobErrors, NameTheKeyPath) {
  try {
    testsupport::MakePlatform(GetParam().overlay);
    FAIL() << "accepted";
  } catch (const sim::board::BoardError& e) {
    // A substring match, so the wording around the path may change freely, but the path itself may
    // not.
    EXPECT_NE(std::string(e.what()).find(GetParam().path), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
  }
}

// Paths count array elements from zero, so the first root port is /hub/root_ports/0 whatever its
// port number. The first two rows differ in cause: port 6 is refused on hub 0x9c43, while port 0
// is refused because the hub is 0x1234.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoardKnobErrors,
    ::testing::Values(
        BadBoard{"root_port_out_of_range", R"({"hub": {"device_id": "0x9c43", "root_ports": [{"port": 6}]}})", "/hub/root_ports/0/port"},
        BadBoard{"root_port_on_other_hub", R"({"hub": {"device_id": "0x1234", "root_ports": [{"port": 0}]}})", "/hub/root_ports/0/port"},
        BadBoard{"unknown_link", R"({"hub": {"root_ports": [{"port": 0, "link": "sideways"}]}})", "/hub/root_ports/0/link"},
        BadBoard{"unknown_device_key", R"({"hub": {"root_ports": [{"port": 0, "device": {"vendor": 1}}]}})", "/hub/root_ports/0/device/vendor"},
        BadBoard{"descriptor_dword_name", R"({"hub": {"flash_descriptor": {"dwords": {"4-9": 1}}}})", "/hub/flash_descriptor/dwords/4-9"},
        BadBoard{"descriptor_section", R"({"hub": {"flash_descriptor": {"dwords": {"8:0": 1}}}})", "/hub/flash_descriptor/dwords/8:0"},
        BadBoard{"gpio_pin", R"({"hub": {"gpio": {"inputs_high": [95]}}})", "/hub/gpio/inputs_high"},
        BadBoard{"acpi_type", R"({"hub": {"acpi": {"end_of_smi_sticks": "yes"}}})", "/hub/acpi/end_of_smi_sticks"},
        BadBoard{"acpi_unknown", R"({"hub": {"acpi": {"pm1_sts": 1}}})", "/hub/acpi/pm1_sts"},
        BadBoard{"xhci_range", R"({"hub": {"xhci": {"cap_length": 256}}})", "/hub/xhci/cap_length"},
        BadBoard{"ec_unknown", R"({"embedded_controller": {"presnt": true}})", "/embedded_controller/presnt"},
        BadBoard{"warm_reset_unknown", R"({"producers": {"warm_reset_check": {"when": 1}}})", "/producers/warm_reset_check/when"},
        BadBoard{"bytes_at_offset", R"({"producers": {"variables": {"items": [{"name": "Setup", "guid": "SetupVariableGuid", "bytes_at": {"x1": "01"}}]}}})",
                 "/producers/variables/items/0/bytes_at/x1"},
        BadBoard{"cmos_power_lost_type", R"({"cmos": {"power_lost": 1}})", "/cmos/power_lost"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the simulator through the shell, so `args` is split and expanded by shell rules. Error
// output is folded into the returned text. `status` gets the raw wait status from pclose, or -1 if
// the pipe could not be opened; decode it with the W* macros before comparing exit codes.
std::string RunSim(const std::string& args, int* status) {
  const std::string cmd = std::string(BRINGUP_SIM_BINARY) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  // fgets returns at most 4095 characters at a time; longer lines arrive in pieces and are joined
  // again by the append.
  char buf[4096];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  *status = p ? pclose(p) : -1;
  return out;
}

TEST(BoardEarlyOnTheCommand, DefaultRunShowsTheModulesWork) {
  int status = 0;
  const std::string out = RunSim("run", &status);
  EXPECT_EQ(status, 0);
  // The last text includes the column spacing of the trace listing, so a change of layout fails
  // here as well. Its value is the base 0xfed1c000 with bit 0 set.
  for (const char* text : {"BoardEarly", "HubPolicyPpi.UsbConfig.Usb2Port[6].TuneA", "HubPolicyPpi.RootPortConfig.LinkSpeed[0]",
                           "EFI_PEI_STALL_PPI", "BoardEarlyMarkerPpi", "cfg:00:1f.0+0x0f0/32         0xfed1c001"})
    EXPECT_NE(out.find(text), std::string::npos) << text;
  // Since error output is folded in, a stray message beside the JSON makes the parse throw and the
  // test fail.
  const std::string json = RunSim("run --json", &status);
  EXPECT_EQ(status, 0);
  const auto doc = nlohmann::json::parse(json);
  EXPECT_EQ(doc["boots"][0]["records"]["HubPolicyPpi"]["UsbConfig.Usb2Port[6].TuneA"], 4);
  EXPECT_EQ(doc["boots"][0]["records"]["HubPolicyPpi"]["Rcba"], "0xfed1c000");
}

TEST(BoardEarlyOnTheCommand, ABadKnobExitsTwoWithOneLine) {
  // The process id keeps test processes running in parallel from sharing one file.
  const std::string path = ::testing::TempDir() + "/board-early-" + std::to_string(getpid()) + "-bad.jsonc";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the simulator opens it.
  std::ofstream(path) << R"({ "hub": { "root_ports": [ { "port": 9 } ] } })";
  int status = 0;
  const std::string out = RunSim("run --board " + path, &status);
  // WEXITSTATUS has a meaning only after a normal exit, so this is checked first.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  // Counts newlines over both output streams together: one line in total, newline included.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("/hub/root_ports/0/port"), std::string::npos) << out;
}

}  // namespace
}  // namespace board_early_test
