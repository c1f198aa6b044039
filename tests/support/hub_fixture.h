// Running HubBringup on the virtual platform without the board module: a stand-in opens the hub
// windows the way the board module leaves them and installs a hub policy that the test owns and
// edits, so each test says only what it changes; or, at unit level, one step called directly on a
// machine whose hub windows are open. Plus queries over what a boot did (sideband operations,
// accesses at one location, records of one actor).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firmware/include/hub_policy.h"
#include "tests/support/sim_fixture.h"

namespace testsupport {

inline constexpr std::uint32_t kHubRcba = 0xFED1C000;
inline constexpr std::uint16_t kHubPmBase = 0x1800;
inline constexpr std::uint16_t kHubGpioBase = 0x1C00;
inline constexpr std::uint32_t kHubTempBase = 0xFEFF0000;

// The hub policy records as the board module builds them, for the series given: constants,
// "Setup" defaults, and with usbOn the USB record of "Setup" turning USB on with the built-in
// xHCI setting (XhciMode 3, B2 set); without it the USB record stays all zeros.
struct HubPolicyRecords {
  HubPolicyPpi top{};
  HubLanConfig lan{};
  HubThrottleConfig throttle{};
  HubMemoryThrottling throttling{};
  HubHpetConfig hpet{};
  HubSataConfig sata{};
  HubSataTuning tuning{};
  HubRootPortConfig rootPorts{};
  HubIoApicConfig ioApic{};
  HubBoardData board{};
  HubUsbConfig usb{};
  EFI_PEI_PPI_DESCRIPTOR descriptor{};
  explicit HubPolicyRecords(std::uint8_t series = 1, bool usbOn = true);
  HubPolicyRecords(const HubPolicyRecords&) = delete;  // the records point into each other
};

struct HubBootOptions {
  std::string overlay = "{}";  // merged over the default board
  std::uint8_t series = 1;     // of the hub the overlay describes, for the USB record's counts
  bool usbOn = true;
  EFI_BOOT_MODE bootMode = BOOT_WITH_FULL_CONFIGURATION;
  std::function<void(HubPolicyRecords&)> editPolicy = nullptr;
  bool installPolicy = true;
  int boots = 1;
  // Runs in the stand-in, before the policy is installed (hardware state the board module left).
  std::function<void(sim::hw::Machine&)> beforeHub = nullptr;
};

struct HubBoot {
  std::unique_ptr<HubPolicyRecords> policy;
  Booted run;
  const sim::session::BootOutcome& Outcome(int boot = 0) const { return run.boots.at(boot); }
  const std::vector<sim::hw::TraceRecord>& Trace(int boot = 0) const { return Outcome(boot).trace; }
  std::uint64_t Get(const std::string& location) const { return run.Get(location); }
};

// Boots HubBringup (the only firmware module unless the overlay names "modules") after the stand-in.
HubBoot BootHub(const HubBootOptions& options);

// The overlay for a hub: device and revision ID of the LPC bridge plus anything else.
std::string HubOverlay(std::uint16_t deviceId, std::uint8_t revisionId, const std::string& moreHubKeys = "",
                       const std::string& moreTopKeys = "");

// The "mgmt" board key of a controller that already holds the module's table for this hub.
std::string MatchingMgmt(std::uint16_t deviceId, std::uint8_t revisionId);

// For unit tests on a MachineFixture: the hub windows as the board module leaves them.
void OpenHubWindows(MachineFixture& fx);

// A machine with the hub windows open and the outside producers started, for calling one hub
// step directly: Run(op) records what it did.
class HubStepFixture : public MachineFixture {
 public:
  explicit HubStepFixture(const std::string& overlay = "{}", std::uint8_t series = 1, bool usbOn = true);
  HubPolicyRecords& Policy() { return *policy_; }

 private:
  std::unique_ptr<HubPolicyRecords> policy_;
};

// Sideband operations that reached the sideband space, in order.
struct SidebandOp {
  std::uint32_t address;  // port << 24 | offset, as the firmware names it
  std::uint32_t value;
  bool write;
  bool error;
  std::string by;
};
std::vector<SidebandOp> SidebandOps(const sim::session::BootOutcome& boot);
std::vector<SidebandOp> SidebandOps(const std::vector<sim::hw::TraceRecord>& trace);
std::vector<SidebandOp> Writes(const std::vector<SidebandOp>& ops, std::uint8_t port);
std::vector<SidebandOp> WritesInBlock(const std::vector<SidebandOp>& ops, std::uint8_t port, std::uint32_t block);
std::size_t WritesTo(const std::vector<SidebandOp>& ops, std::uint32_t address);

// Accesses of the boot to one location, in order (all widths must match the location's).
std::vector<sim::hw::TraceRecord> WritesAt(const sim::session::BootOutcome& boot, const std::string& location);
std::vector<sim::hw::TraceRecord> ReadsAt(const sim::session::BootOutcome& boot, const std::string& location);
// Accesses the records stand for (a record may repeat one access).
std::uint64_t AccessCount(const std::vector<sim::hw::TraceRecord>& records);

// Accesses of a trace to locations matching a predicate on the location.
std::vector<sim::hw::TraceRecord> Where(const std::vector<sim::hw::TraceRecord>& trace, sim::hw::Dir dir,
                                        const std::function<bool(const sim::hw::Location&)>& match);
// The values of records, in order.
std::vector<std::uint64_t> ValuesOf(const std::vector<sim::hw::TraceRecord>& records);
// Records made by actors whose name starts with `actor` ("HubBringup" takes its callbacks too).
std::vector<sim::hw::TraceRecord> MadeBy(const sim::session::BootOutcome& boot, const std::string& actor);
// Index in the trace of the first record matching, or npos.
std::size_t FirstIndex(const std::vector<sim::hw::TraceRecord>& trace, sim::hw::Dir dir, const std::string& location,
                       std::size_t from = 0);
// The PPI of that name the boot installed, or null.
const sim::session::PpiInfo* FindPpi(const sim::session::BootOutcome& boot, const std::string& name);

}  // namespace testsupport
