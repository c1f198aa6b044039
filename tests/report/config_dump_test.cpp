// The configuration dump: which functions answer at the end of a boot, what their bytes hold,
// and the text layout lspci reads back.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/report/config_dump.h"
#include "sim/report/pci_class_names.h"
#include "tests/support/sim_fixture.h"

using namespace sim;
using report::FunctionConfig;

namespace {

std::vector<std::string> Slots(const std::vector<FunctionConfig>& fns) {
  std::vector<std::string> out;
  for (const auto& f : fns) out.push_back(report::LspciHeader(f).substr(0, 7));
  return out;
}

bool Has(const std::vector<std::string>& slots, const std::string& slot) {
  return std::find(slots.begin(), slots.end(), slot) != slots.end();
}

const FunctionConfig* Find(const std::vector<FunctionConfig>& fns, unsigned bus, unsigned dev, unsigned fn) {
  for (const auto& f : fns)
    if (f.bus == bus && f.device == dev && f.function == fn) return &f;
  return nullptr;
}

std::uint16_t Word(const FunctionConfig& f, unsigned reg) { return std::uint16_t(f.bytes[reg] | f.bytes[reg + 1] << 8); }

// A card on root port 2 (0:28.2) and, as an earlier stage may leave them, the port's bus numbers.
// The bus numbers an earlier stage left on the port; the agent module, whose device scan takes
// every bus number back, does not run.
std::string CardBehindPort2(const std::string& link, const std::string& busNumbers) {
  return R"({"modules": ["BoardEarly", "HubBringup"], "hub": {"root_ports": [{"port": 2, "link": ")" + link +
         R"(", "device": {"vendor_id": "0x0C0D", "device_id": "0x0300", "class_code": "0x010802"}}]},
             "init": {"cfg:00:1c.2+0x18/32": ")" + busNumbers + R"("}})";
}

}  // namespace

// Names as Debian's lspci prints them (pciutils 3.9, PCI ID database 2023.04.10), in the three
// forms it uses: a known subclass, an unknown subclass of a known class, an unknown class.
TEST(PciClassNames, AsLspciPrintsThem) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0x0600, "Host bridge"},          {0x0601, "ISA bridge"},
      {0x0604, "PCI bridge"},           {0x0C03, "USB controller"},
      {0x0106, "SATA controller"},      {0x0101, "IDE interface"},
      {0x0108, "Non-Volatile memory controller"}, {0x0200, "Ethernet controller"},
      {0x0780, "Communication controller"}, {0x1180, "Signal processing controller"},
      {0x0C05, "SMBus"},                {0x0300, "VGA compatible controller"},
      {0x0C99, "Serial bus controller [0c99]"}, {0xEE00, "Class ee00"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(report::PciClassName(code), name) << std::hex << code;
}

TEST(ConfigDump, LaysOutEachFunctionAsLspciXxxx) {
  FunctionConfig f;
  f.bus = 0x00;
  f.device = 0x1f;
  f.function = 0;
  const std::uint8_t head[] = {0x0d, 0x0c, 0x44, 0x8c, 0x07, 0x00, 0x10, 0x00, 0x05, 0x00, 0x01, 0x06};
  std::copy(std::begin(head), std::end(head), f.bytes.begin());
  f.bytes[0xFFF] = 0xAB;
  FunctionConfig g = f;
  g.bus = 3;
  g.device = 0;
  g.bytes[0x08] = 0;  // revision 0: lspci prints no "(rev ..)"

  std::ostringstream out;
  report::WriteLspciDump(out, {f, g});
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 2u * (1 + 256 + 1));
  EXPECT_EQ(lines[0], "00:1f.0 ISA bridge: Device 0c0d:8c44 (rev 05)");
  EXPECT_EQ(lines[1], "00: 0d 0c 44 8c 07 00 10 00 05 00 01 06 00 00 00 00");
  EXPECT_EQ(lines[16].substr(0, 4), "f0: ");
  EXPECT_EQ(lines[17].substr(0, 5), "100: ");
  EXPECT_EQ(lines[256], "ff0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ab");
  EXPECT_EQ(lines[257], "");  // after every function, the last one too, as lspci prints it
  EXPECT_EQ(lines[258], "03:00.0 ISA bridge: Device 0c0d:8c44");
  EXPECT_EQ(lines.back(), "");
}

TEST(ConfigDump, DefaultBoardListsBusZeroInOrderAndNothingBehindPortsWithoutBusNumbers) {
  const auto booted = testsupport::BootBoard();
  const auto fns = report::ReadConfigSpaces(*booted.platform->machine);
  const auto slots = Slots(fns);
  ASSERT_FALSE(fns.empty());
  for (std::size_t i = 1; i < fns.size(); ++i) {
    const auto key = [](const FunctionConfig& f) { return f.bus << 8 | f.device << 3 | f.function; };
    EXPECT_LT(key(fns[i - 1]), key(fns[i])) << slots[i];
  }
  for (const char* s : {"00:00.0", "00:14.0", "00:1a.0", "00:1c.0", "00:1c.7", "00:1d.0", "00:1f.0", "00:1f.2"})
    EXPECT_TRUE(Has(slots, s)) << s;
  // The cards on ports 0 and 1 are there, but the boot leaves no bus number that reaches them.
  for (const auto& f : fns) EXPECT_EQ(f.bus, 0u) << report::LspciHeader(f);
  // The bytes are the function's: the LPC bridge's identifiers as the board gives them.
  const FunctionConfig* lpc = Find(fns, 0, 31, 0);
  ASSERT_NE(lpc, nullptr);
  EXPECT_EQ(Word(*lpc, 0x02), 0x8C44);
  EXPECT_EQ(lpc->bytes[0x08], 0x05);
}

TEST(ConfigDump, FunctionBehindARootPortAnswersOnlyWhereTheBusNumbersAndTheLinkReachIt) {
  struct Case {
    const char* what;
    std::string overlay;
    bool answers;
  } cases[] = {
      {"bus 3 routed, link up", CardBehindPort2("up", "0x00030300"), true},
      {"bus 3 to 5 routed, link up", CardBehindPort2("up", "0x00050300"), true},
      {"no bus number", CardBehindPort2("up", "0x00000000"), false},
      {"link down", CardBehindPort2("down", "0x00030300"), false},
  };
  for (const auto& c : cases) {
    const auto booted = testsupport::BootBoard(c.overlay);
    const auto fns = report::ReadConfigSpaces(*booted.platform->machine);
    const FunctionConfig* card = Find(fns, 3, 0, 0);
    EXPECT_EQ(card != nullptr, c.answers) << c.what;
    if (card) {
      EXPECT_EQ(Word(*card, 0x02), 0x0300) << c.what;
      EXPECT_EQ(report::LspciHeader(*card), "03:00.0 Non-Volatile memory controller: Device 0c0d:0300") << c.what;
    }
    // Nowhere else: one endpoint behind one port.
    for (const auto& f : fns)
      if (f.bus != 0) EXPECT_TRUE(f.bus == 3 && f.device == 0 && f.function == 0) << c.what << ": " << report::LspciHeader(f);
  }
}

TEST(ConfigDump, HiddenFunctionsDoNotAnswer) {
  // The fallback-probe board turns USB 3 and the first EHCI controller off, lan-reenable the LAN
  // controller: function-disabled, they read all ones.
  const std::string boards = BRINGUP_SOURCE_DIR "/boards/";
  const auto probe = sim::board::LoadPlatformFile(boards + "fallback-probe.jsonc");
  sim::session::Session(*probe).RunBoot();
  const auto probeSlots = Slots(report::ReadConfigSpaces(*probe->machine));
  EXPECT_FALSE(Has(probeSlots, "00:14.0"));
  EXPECT_FALSE(Has(probeSlots, "00:1a.0"));
  EXPECT_TRUE(Has(probeSlots, "00:1d.0"));
  EXPECT_TRUE(Has(probeSlots, "00:19.0"));

  const auto lan = sim::board::LoadPlatformFile(boards + "lan-reenable.jsonc");
  sim::session::Session(*lan).RunBoot();
  const auto lanSlots = Slots(report::ReadConfigSpaces(*lan->machine));
  EXPECT_FALSE(Has(lanSlots, "00:19.0"));
  EXPECT_TRUE(Has(lanSlots, "00:14.0"));
}

// A root port's link status is computed from its link, not stored: the dump (a peek) must show
// what a configuration read returns.
TEST(ConfigDump, RootPortLinkStatusIsWhatAReadReturns) {
  auto booted = testsupport::BootBoard();
  hw::Machine& m = *booted.platform->machine;
  const auto fns = report::ReadConfigSpaces(m);
  for (unsigned port : {0u, 1u, 2u}) {
    const FunctionConfig* rp = Find(fns, 0, 28, port);
    ASSERT_NE(rp, nullptr) << port;
    const std::uint32_t read = m.ConfigRead(hw::Location::Cfg(0, 28, port, 0x52, 2).address, 2, hw::Via::Window);
    EXPECT_EQ(Word(*rp, 0x52), read) << "port " << port;
  }
  // Ports 0 and 1 have a card and an active link; port 2 has nothing behind it.
  EXPECT_TRUE(Word(*Find(fns, 0, 28, 0), 0x52) & 0x2000);
  EXPECT_TRUE(Word(*Find(fns, 0, 28, 1), 0x52) & 0x2000);
  EXPECT_FALSE(Word(*Find(fns, 0, 28, 2), 0x52) & 0x2000);
}
