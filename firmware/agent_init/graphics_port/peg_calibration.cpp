#include "firmware/agent_init/graphics_port/peg_calibration.h"

#include "firmware/agent_init/graphics_port/peg_access.h"
#include "firmware/agent_init/graphics_port/peg_calibration_run.h"
#include "firmware/platform/registers/legacy.h"

namespace agent_init {
namespace {

// Fixed stalls of the calibration: the links settle disabled before sampling starts, and the
// lanes settle on their fixed values before the links are enabled again.
constexpr std::uint32_t kLinksDownSettleUs = 10000;
constexpr std::uint32_t kFixedSettleUs = 1000;

std::uint32_t LaneParamAddress(std::uint8_t lane) {
  return gp::Port(0) + regs::Nth(gp::kLaneParameter, lane / 2u, gp::kBundleStride).Offset;
}

void ForEachPort(std::uint8_t ports, void (*action)(std::uint32_t port)) {
  for (std::uint32_t f = 0; f < gp::kPorts; ++f)
    if (ports & 1u << f) action(gp::Port(f));
}

struct HardwareLanes {
  PeiServicesPtr Services;
  const EFI_PEI_STALL_PPI* StallPpi;

  void Prepare(std::uint8_t lane) {
    LaneParamWrite(lane, kCalibrationPrepParam1, kCalibrationPrepData1);
    LaneParamWrite(lane, kCalibrationPrepParam2, kCalibrationPrepData2);
  }
  void SampleDelay() { StallFor(Services, StallPpi, kCalibrationSampleDelayX16); }
  std::uint8_t Sample(std::uint8_t lane, std::uint8_t parameter) {
    return std::uint8_t(LaneParamRead(lane, parameter) & kCalibrationValueMask);
  }
  void Fix(std::uint8_t lane, std::uint8_t parameter, std::uint8_t value) { LaneParamWrite(lane, parameter, value); }
  void PostCode(std::uint8_t code) { Io::Write8(regs::legacy::kPostCodePort, code); }
};

}  // namespace

void LaneParamWrite(std::uint8_t lane, std::uint8_t parameter, std::uint16_t data) {
  AgentCfg::Write32(LaneParamAddress(lane), LaneParamWriteCommand(lane, parameter, data));
}

std::uint16_t LaneParamRead(std::uint8_t lane, std::uint8_t parameter) {
  const std::uint32_t a = LaneParamAddress(lane);
  AgentCfg::Write32(a, LaneParamReadCommand(lane, parameter, AgentCfg::Read32(a)));
  return LaneParamValue(AgentCfg::Read32(a));
}

void CalibrateLanes(PeiServicesPtr services, const EFI_PEI_STALL_PPI* stall, LaneLayout layout) {
  if (!PortExists(PegPort(0))) return;
  if (!CalibrationWanted(AgentCfg::Read(gp::Port(0), gp::kLinkState))) return;
  const std::uint8_t ports = CalibrationPorts(layout);

  ForEachPort(ports, [](std::uint32_t port) { AgentCfg::Or(port, gp::kLinkControl, std::uint16_t{gp::kLinkDisable}); });
  StallFor(services, stall, kLinksDownSettleUs);
  ForEachPort(ports, [](std::uint32_t port) { AgentCfg::Or(port, gp::kControlC20Word, gp::kCalibrationSampling); });

  // 3 KiB: on this frame for the length of the calibration only.
  LaneSampleTable table;
  HardwareLanes lanes{services, stall};
  // Abandoned or not, the lanes leave sampling and the links come back the same way: a
  // calibration that cannot finish must not leave the ports disabled.
  SampleAndFixLanes(lanes, table);

  ForEachPort(ports, [](std::uint32_t port) { AgentCfg::Write(port, gp::kControlC20Word, std::uint16_t{0}); });
  StallFor(services, stall, kFixedSettleUs);
  ForEachPort(ports, [](std::uint32_t port) {
    AgentCfg::And(port, gp::kLinkControl, std::uint16_t(~std::uint16_t{gp::kLinkDisable}));
  });
}

}  // namespace agent_init
