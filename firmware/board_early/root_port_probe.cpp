#include "firmware/board_early/board_services.h"
#include "firmware/board_early/policy_builder.h"

namespace board_early {

namespace {

constexpr UINT32 kTemporaryBus = 1;
constexpr UINT32 kDeviceBehindPort = CfgAt(kTemporaryBus, 0, 0, 0x00);
constexpr UINT32 kProbeWrite = 0x12345678;
constexpr UINT16 kNoDevice = 0xFFFF;

constexpr UINT8 kLinkDisable = 0x10;  // link control (+ 0x50)
constexpr UINT8 kLinkRetrain = 0x20;
constexpr UINT32 kLinkDisableUs = 500;
constexpr UINT32 kRetrainSettleUs = 400000;
constexpr UINT32 kSpeedLimitSettleUs = 200000;

bool DeviceAnswers() { return Cfg::Read16(kDeviceBehindPort) != kNoDevice; }

void Retrain(UINT32 port) {
  Cfg::Write8(port + 0x50, kLinkDisable);
  PmTimerDelay(kPmBase, kLinkDisableUs);
  Cfg::Write8(port + 0x50, kLinkRetrain);
  PmTimerDelay(kPmBase, kRetrainSettleUs);
}

}  // namespace

// Every wait here is a fixed stall; the probe asks the device at most four times, about one
// second in all when nothing answers.
void ProbeRootPortGen1(UINT32 i, const HubSetupOptions& options, HubRootPortConfig& rootPorts) {
  if (rootPorts.LinkSpeed[i] != 0 || options.RootPortEnable[i] == 0) return;
  const UINT32 port = CfgAt(0, 28, i, 0);
  // Secondary and subordinate bus 1, as two byte writes: a 16-bit access at 0x19 through the
  // data port would land on bytes 0x18/0x19 (primary and secondary) and leave bus 1 unrouted.
  Cfg::Write8(port + 0x19, kTemporaryBus);
  Cfg::Write8(port + 0x1A, kTemporaryBus);
  Cfg::Write32(kDeviceBehindPort, kProbeWrite);
  if (!DeviceAnswers()) {
    Retrain(port);
    if (!DeviceAnswers()) {  // a device that answers after a plain retrain keeps its speed
      Cfg::AndThenOr8(port + 0x70, 0xFD, 0x01);  // target link speed: first generation
      PmTimerDelay(kPmBase, kSpeedLimitSettleUs);
      if (DeviceAnswers()) {
        rootPorts.LinkSpeed[i] = 1;
      } else {
        Retrain(port);
        // Nothing answering: LinkSpeed stays 0 and the port keeps the first-generation target.
        if (DeviceAnswers()) rootPorts.LinkSpeed[i] = 1;
      }
    }
  }
  Cfg::Write32(port + 0x18, 0xFF000000);  // temporary bus removed
}

}  // namespace board_early
