// Running HubBringup on the virtual platform without the board module: a stand-in opens the hub
// windows the way the board module leaves them and installs a hub policy built here, so each
// test says only what it changes.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firmware/include/hub_policy.h"
#include "tests/support/sim_fixture.h"

namespace hubtest {

inline constexpr std::uint32_t kRcba = 0xFED1C000;
inline constexpr std::uint16_t kPmBase = 0x1800;
inline constexpr std::uint16_t kGpioBase = 0x1C00;

// The policy records as the board module builds them by default, in memory the test owns.
struct PolicyRecords {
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
  PolicyRecords();
};

struct HubBootOptions {
  std::string overlay = "{}";  // merged over the default board
  EFI_BOOT_MODE bootMode = BOOT_WITH_FULL_CONFIGURATION;
  std::function<void(PolicyRecords&)> editPolicy = nullptr;
  bool installPolicy = true;
  int boots = 1;
  // Runs in the stand-in, before the policy is installed (hardware state the board module left).
  std::function<void(sim::hw::Machine&)> beforeHub = nullptr;
};

struct HubBoot {
  std::unique_ptr<PolicyRecords> policy;
  testsupport::Booted run;
  const sim::session::BootOutcome& Outcome(int boot = 0) const { return run.boots.at(boot); }
  const std::vector<sim::hw::TraceRecord>& Trace(int boot = 0) const { return Outcome(boot).trace; }
  std::uint64_t Get(const std::string& location) const { return run.Get(location); }
};

// The overlay for a hub: device and revision ID of the LPC bridge plus anything else.
std::string HubOverlay(std::uint16_t deviceId, std::uint8_t revisionId, const std::string& moreHubKeys = "",
                       const std::string& moreTopKeys = "");

// The "mgmt" board key of a controller that already holds the module's table for this hub.
std::string MatchingMgmt(std::uint16_t deviceId, std::uint8_t revisionId);

HubBoot BootHub(const HubBootOptions& options);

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
std::uint64_t AccessCount(const std::vector<sim::hw::TraceRecord>& records);

// Records made by actors whose name starts with `actor` ("HubBringup" takes its callbacks too).
std::vector<sim::hw::TraceRecord> ByActor(const sim::session::BootOutcome& boot, const std::string& actor);
const sim::session::PpiInfo* FindPpi(const sim::session::BootOutcome& boot, const std::string& name);

// For unit tests on a MachineFixture: the hub windows as the board module leaves them.
void OpenHubWindows(testsupport::MachineFixture& fx);

}  // namespace hubtest
