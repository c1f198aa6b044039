// The programming of the port step before its links are awaited: the root port prepared, the
// lane presets, and the speed and width each port may train to.
#include "firmware/agent_init/graphics_port/peg_access.h"
#include "firmware/agent_init/graphics_port/peg_link_rules.h"
#include "firmware/agent_init/graphics_port/peg_option_rules.h"
#include "firmware/agent_init/graphics_port/peg_port_step.h"
#include "firmware/platform/processor.h"

namespace agent_init {
namespace {

// Read and written back unchanged, in this order.
constexpr regs::Reg32 kRewritten[] = {gp::kRewrite308, gp::kRewrite314, gp::kRewrite32C, gp::kRewrite330};

}  // namespace

void PreparePortRegisters(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint32_t processorClass,
                          std::uint32_t stepping) {
  const std::uint32_t port = pci::Offset(bus, device, function, 0);
  if (device == gp::kDevice && function == 0) {
    AgentCfg::And(port, gp::kControl490, ~gp::kControl490Bit28);
    for (std::uint32_t b = 0; b < gp::kBundles; ++b)
      AgentCfg::And(port, gp::Bundle(gp::kBundle918, b), ~gp::kBundle918Bits3To2);
  }
  if (processorClass == fwlib::CpuFamily306C0 || processorClass == fwlib::CpuFamily40660)
    AgentCfg::Or(port, gp::kControlD14, gp::kControlD14Bit4);
  if (EarlyStepping(processorClass, stepping)) AgentCfg::Or(port, gp::kControlD24, gp::kControlD24Bit2);
  for (const regs::Reg32 r : kRewritten) AgentCfg::AndThenOr(port, r, ~0u, 0u);
}

void ProgramLanePresets(LaneLayout layout, AgentPcieConfig& c) {
  // The policy record itself is rewritten: later readers see the clamped tables.
  ClampLanePresetTables(c);
  LaneEqualizationWrite writes[kLaneEqualizationWrites];
  const std::uint32_t n = LaneEqualizationPlan(layout, c, writes);
  for (std::uint32_t i = 0; i < n; ++i)
    AgentCfg::AndThenOr32(PegPort(writes[i].Function) + writes[i].Register, writes[i].And, writes[i].Or);
}

void SetPortSpeedAndWidth(const PegPortEntry& entry, bool gen3Capable, const AgentPcieConfig& c) {
  const std::uint32_t port = pci::Offset(entry.Bus, entry.Device, entry.Function, 0);
  if (!PortExists(port)) return;
  const std::uint8_t policySpeed = entry.PortIndex < kPegPorts ? c.PegMaxLinkSpeed[entry.PortIndex] : kPegSpeedAuto;
  // The advertised speed is read only when the policy leaves the choice to the port.
  const std::uint8_t advertised =
      policySpeed == kPegSpeedAuto
          ? std::uint8_t(AgentCfg::ReadField(port, gp::kLinkCapabilities, gp::kMaxLinkSpeed))
          : std::uint8_t(0);
  const std::uint8_t speed = PortTargetSpeed(policySpeed, advertised, gen3Capable);
  AgentCfg::AndThenOr(port, gp::kLinkCapabilities, gp::kLinkCapabilitiesKeep,
                      LinkCapabilitiesValue(0, entry.MaxLinkWidth, speed));
  AgentCfg::WriteField(port, gp::kLinkControl2, gp::kTargetLinkSpeed, speed);
}

}  // namespace agent_init
