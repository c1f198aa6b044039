#include "firmware/board_early/board_services.h"
#include "firmware/board_early/policy_builder.h"
#include "firmware/platform/registers/hub_root_port.h"

namespace board_early {

namespace {

namespace rp = regs::hub_root_port;
constexpr std::uint32_t kTemporaryBus = 1;
constexpr std::uint32_t kDeviceBehindPort = CfgAt(kTemporaryBus, 0, 0, 0x00);
constexpr std::uint32_t kProbeWrite = 0x12345678;
constexpr std::uint16_t kNoDevice = 0xFFFF;
constexpr std::uint32_t kLinkDisableUs = 500;
constexpr std::uint32_t kRetrainSettleUs = 400000;
constexpr std::uint32_t kSpeedLimitSettleUs = 200000;

bool DeviceAnswers() { return Cfg::Read16(kDeviceBehindPort) != kNoDevice; }

// The probe's stalls are fixed times, not waits on a condition: without a working timer they end
// within their read budget (see PmTimerDelay) and the probe asks the device all the same.
void Settle(std::uint32_t microseconds) { fwlib::IgnoreStatus(PmTimerDelay(kPmBase, microseconds)); }

void Retrain(std::uint32_t port) {
  Cfg::Write(port, rp::kLinkControl, rp::kLinkDisable);
  Settle(kLinkDisableUs);
  Cfg::Write(port, rp::kLinkControl, rp::kLinkRetrain);
  Settle(kRetrainSettleUs);
}

}  // namespace

// Every wait here is a fixed stall; the probe asks the device at most four times, about one
// second in all when nothing answers.
void ProbeRootPortGen1(std::uint32_t i, const HubSetupOptions& options, HubRootPortConfig& rootPorts) {
  if (rootPorts.LinkSpeed[i] != 0 || options.RootPortEnable[i] == 0) return;
  const std::uint32_t port = rp::Port(i);
  // Secondary and subordinate bus 1, as two byte writes: a 16-bit access at 0x19 through the
  // data port would land on bytes 0x18/0x19 (primary and secondary) and leave bus 1 unrouted.
  Cfg::Write(port, rp::kSecondaryBus, static_cast<std::uint8_t>(kTemporaryBus));
  Cfg::Write(port, rp::kSubordinateBus, static_cast<std::uint8_t>(kTemporaryBus));
  Cfg::Write32(kDeviceBehindPort, kProbeWrite);
  if (!DeviceAnswers()) {
    Retrain(port);
    if (!DeviceAnswers()) {  // a device that answers after a plain retrain keeps its speed
      Cfg::AndThenOr(port, rp::kLinkControl2Low, std::uint8_t{0xFD}, std::uint8_t{0x01});  // first generation
      Settle(kSpeedLimitSettleUs);
      if (DeviceAnswers()) {
        rootPorts.LinkSpeed[i] = 1;
      } else {
        Retrain(port);
        // Nothing answering: LinkSpeed stays 0 and the port keeps the first-generation target.
        if (DeviceAnswers()) rootPorts.LinkSpeed[i] = 1;
      }
    }
  }
  Cfg::Write(port, rp::kBusNumbers, 0xFF000000u);  // temporary bus removed
}

}  // namespace board_early
