// The dump as engineers use it: Debian's own lspci decodes it (`bringup-sim dump > boot.dump;
// lspci -F boot.dump -vvv`). lspci comes with pciutils, which tools/ensure-deps.sh installs; a
// machine without it fails these tests rather than skipping them, so CI cannot pass unchecked.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli_runner.h"

namespace {

using ShellResult = testsupport::CliResult;

ShellResult Shell(const std::string& cmd) { return testsupport::RunCommand(cmd); }

// The lspci on PATH, or empty.
std::string LspciPath() {
  ShellResult r = Shell("command -v lspci");
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ' ')) r.out.pop_back();
  return r.status == 0 ? r.out : "";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

bool IsHeader(const std::string& line) {
  static const std::regex header("^[0-9a-f]{2}:[0-9a-f]{2}\\.[0-7] .*");
  return std::regex_match(line, header);
}

// lspci's verbose text split into one block per function, keyed by bb:dd.f.
std::map<std::string, std::string> Blocks(const std::string& text) {
  std::map<std::string, std::string> out;
  std::string current;
  for (const auto& l : Lines(text)) {
    if (IsHeader(l)) current = l.substr(0, 7);
    if (!current.empty()) out[current] += l + "\n";
  }
  return out;
}

// What lspci says on stderr that is about the dump. Its driver lookup complains on a host
// without kernel modules (a container); that is about the host and says nothing of the dump.
std::vector<std::string> DumpComplaints(const std::string& err) {
  std::vector<std::string> out;
  for (const auto& l : Lines(err))
    if (!l.empty() && l.find("libkmod") == std::string::npos) out.push_back(l);
  return out;
}

class LspciDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    lspci_ = LspciPath();
    ASSERT_FALSE(lspci_.empty()) << "lspci is missing: tools/ensure-deps.sh installs Debian's pciutils";
  }

  // Runs `bringup-sim dump ARGS` into a file and returns its path.
  std::string Dump(const std::string& args, const std::string& name) {
    const auto r = testsupport::RunSim("dump " + args);
    EXPECT_EQ(r.status, 0) << r.err;
    dumpText_ = r.out;
    return testsupport::WriteTempFile(name, r.out);
  }

  ShellResult Lspci(const std::string& args) { return Shell(lspci_ + " " + args); }

  std::string lspci_, dumpText_;
};

// Markers lspci puts where it cannot follow what it reads.
constexpr const char* kDecodeErrors[] = {"<chain broken>", "<chain looped>", "<access denied", "<unreadable>",
                                         "<error>",        "<crossing bug>", "<overlap bug>"};

}  // namespace

TEST_F(LspciDecode, DefaultBoardDecodesAndShowsWhatTheFirmwareLeft) {
  const std::string dump = Dump("", "default.dump");
  const ShellResult r = Lspci("-F " + dump + " -vvv");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(DumpComplaints(r.err).empty()) << r.err;
  for (const char* marker : kDecodeErrors) EXPECT_EQ(r.out.find(marker), std::string::npos) << marker;

  // Every function of the dump, and only those, decoded.
  std::vector<std::string> dumped;
  for (const auto& l : Lines(dumpText_))
    if (IsHeader(l)) dumped.push_back(l.substr(0, 7));
  auto blocks = Blocks(r.out);
  ASSERT_EQ(blocks.size(), dumped.size());
  for (const auto& s : dumped) EXPECT_TRUE(blocks.count(s)) << s;

  // The LPC bridge with the board's hub identifiers (device 0x8C44, revision 0x05).
  EXPECT_EQ(blocks["00:1f.0"].rfind("00:1f.0 ISA bridge: Device 0c0d:8c44 (rev 05)\n", 0), 0u) << blocks["00:1f.0"];

  // Root ports: the probe's temporary bus numbers are gone again. Port 0 trains at the second
  // generation; the setup limits port 1 to the first generation; port 2 has nothing behind it.
  for (const char* port : {"00:1c.0", "00:1c.1", "00:1c.2"})
    EXPECT_NE(blocks[port].find("Bus: primary=00, secondary=00, subordinate=00"), std::string::npos) << blocks[port];
  EXPECT_NE(blocks["00:1c.0"].find("LnkSta:\tSpeed 5GT/s, Width x1"), std::string::npos) << blocks["00:1c.0"];
  EXPECT_NE(blocks["00:1c.0"].find("DLActive+"), std::string::npos);
  EXPECT_NE(blocks["00:1c.1"].find("LnkSta:\tSpeed 2.5GT/s, Width x1"), std::string::npos) << blocks["00:1c.1"];
  EXPECT_NE(blocks["00:1c.1"].find("LnkCtl2: Target Link Speed: 2.5GT/s"), std::string::npos);
  EXPECT_NE(blocks["00:1c.2"].find("DLActive-"), std::string::npos);

  // The USB controllers' memory windows were given back: no base, decoding and bus mastering off.
  const std::string& xhci = blocks["00:14.0"];
  EXPECT_NE(xhci.find("(prog-if 30 [XHCI])"), std::string::npos) << xhci;
  EXPECT_NE(xhci.find("Region 0: Memory at <unassigned> (64-bit, non-prefetchable) [disabled]"), std::string::npos) << xhci;
  EXPECT_NE(xhci.find("Control: I/O- Mem- BusMaster-"), std::string::npos) << xhci;
  for (const char* ehci : {"00:1a.0", "00:1d.0"}) {
    EXPECT_NE(blocks[ehci].find("(prog-if 20 [EHCI])"), std::string::npos) << blocks[ehci];
    EXPECT_EQ(blocks[ehci].find("Region 0"), std::string::npos) << blocks[ehci];
    EXPECT_NE(blocks[ehci].find("Control: I/O- Mem- BusMaster-"), std::string::npos) << blocks[ehci];
  }
}

// lspci writes a dump it read back in its own -xxxx format: the hex lines must be ours byte for
// byte, and the header lines ours up to the names its ID database gives vendors and devices.
TEST_F(LspciDecode, DumpIsInLspcisOwnFormat) {
  const std::string dump = Dump("", "format.dump");
  const ShellResult r = Lspci("-F " + dump + " -xxxx");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto ours = Lines(dumpText_), theirs = Lines(r.out);
  ASSERT_EQ(ours.size(), theirs.size());
  static const std::regex header("^(\\S+ [^:]+): (.*?)( \\(rev [0-9a-f]{2}\\))?$");
  for (std::size_t i = 0; i < ours.size(); ++i) {
    if (!IsHeader(ours[i])) {
      EXPECT_EQ(ours[i], theirs[i]) << "line " << i + 1;
      continue;
    }
    std::smatch a, b;
    ASSERT_TRUE(std::regex_match(ours[i], a, header)) << ours[i];
    ASSERT_TRUE(std::regex_match(theirs[i], b, header)) << theirs[i];
    EXPECT_EQ(a[1], b[1]) << "slot and class name, line " << i + 1;
    EXPECT_EQ(a[3], b[3]) << "revision, line " << i + 1;
    // A vendor the database does not name reads exactly as we print it.
    if (std::string(b[2]).rfind("Device ", 0) == 0) {
      EXPECT_EQ(a[2], b[2]) << "line " << i + 1;
    }
  }
}

TEST_F(LspciDecode, DeviceBehindARootPortShowsOnItsBus) {
  // A drive on root port 2 with bus 3 routed to it, as an earlier stage may leave the port (the
  // agent module's device scan, which takes every bus number back, does not run).
  const std::string board = testsupport::WriteTempFile("behind-port.jsonc", R"({
    "name": "behind-port", "modules": ["BoardEarly", "HubBringup"],
    "hub": { "root_ports": [ { "port": 2, "link": "up",
                               "device": { "vendor_id": "0x0C0D", "device_id": "0x0300", "class_code": "0x010802" } } ] },
    "init": { "cfg:00:1c.2+0x18/32": "0x00030300" }
  })");
  const std::string dump = Dump("--board " + board, "behind-port.dump");

  const ShellResult list = Lspci("-F " + dump);
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("\n03:00.0 Non-Volatile memory controller: Device 0c0d:0300\n"), std::string::npos) << list.out;

  const ShellResult verbose = Lspci("-F " + dump + " -vvv");
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_TRUE(DumpComplaints(verbose.err).empty()) << verbose.err;
  auto blocks = Blocks(verbose.out);
  EXPECT_NE(blocks["00:1c.2"].find("Bus: primary=00, secondary=03, subordinate=03"), std::string::npos) << blocks["00:1c.2"];
  EXPECT_NE(blocks["03:00.0"].find("(prog-if 02 [NVM Express])"), std::string::npos) << blocks["03:00.0"];

  // The tree: the drive hangs below the port that routes bus 3.
  const ShellResult tree = Lspci("-F " + dump + " -t");
  ASSERT_EQ(tree.status, 0) << tree.err;
  EXPECT_NE(tree.out.find("1c.2-[03]----00.0"), std::string::npos) << tree.out;
}
