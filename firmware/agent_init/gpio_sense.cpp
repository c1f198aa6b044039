// SenseGraphicsGpio and GpioIsActive: the platform's graphics GPIO descriptors copied into the
// agent data block, the level of descriptor D sensed, and from it the block's two GPIO fields
// kept or cleared and the integrated device's subsystem bits set.
#include "firmware/agent_init/agent_access.h"
#include "firmware/agent_init/agent_data_fill.h"
#include "firmware/agent_init/agent_steps.h"
#include "firmware/agent_init/gpio_sense_rules.h"
#include "firmware/include/agent_data_hob.h"
#include "firmware/include/guids.h"
#include "firmware/platform/hob_lookup.h"
#include "firmware/platform/pei_services.h"
#include "firmware/platform/processor.h"
#include "firmware/platform/registers/integrated_graphics.h"
#include "firmware/platform/registers/lpc_bridge.h"

namespace agent_init {
namespace {

namespace igd = regs::igd;
namespace lpc = regs::lpc;

constexpr std::uint16_t kGpioBaseAddress = 0xFFFE;  // bit 0 is the I/O space indicator

std::uint16_t GpioBase() {
  return static_cast<std::uint16_t>(AgentCfg::Read(lpc::Function(), lpc::kGpioBase16) & kGpioBaseAddress);
}

// Descriptor D as the block holds it after the copy: packed from the policy in GPIO mode 1,
// otherwise the zero the new block was given.
std::uint8_t SensedDescriptor(const AgentPolicyPpi& policy) {
  const AgentGpioConfig* gpio = policy.GpioConfig;
  if (gpio == nullptr || gpio->Mode != kAgentGpioModeUsed || gpio->GpioD == nullptr) return 0;
  return PackGpioDescriptor(*gpio->GpioD);
}

}  // namespace

std::uint8_t GpioIsActive(PeiServicesPtr, std::uint32_t processorClass, std::uint16_t gpioBase, std::uint8_t packed) {
  const GpioLevelBit where = GpioLevelLocation(processorClass, packed);
  const std::uint32_t level = Io::Read32(static_cast<std::uint16_t>(gpioBase + where.PortOffset));
  return GpioActiveFromLevel(level, where.Bit, packed);
}

EFI_STATUS SenseGraphicsGpio(PeiServicesPtr services, AgentPolicyPpi* policy) {
  const std::uint32_t processorClass = fwlib::ProcessorClass();
  auto* block = static_cast<AgentDataHob*>(fwlib::FirstGuidHob(guids::kAgentDataHobGuid));
  // Without the block (its HOB could not be made) descriptor D is sensed as the block would
  // have held it, so the device's subsystem bits do not depend on the HOB list's room.
  std::uint8_t sensed = SensedDescriptor(*policy);
  if (block != nullptr) {
    CopyGpioConfigToBlock(*block, *policy);
    sensed = block->PackedGpio[kPackedGpioSensed];
    const AgentGpioConfig* gpio = policy->GpioConfig;
    if (gpio != nullptr && gpio->Mode == kAgentGpioModeUsed) {
      // That processor class takes its level in the second sense only. The stall service is a
      // condition of the first, not called.
      const bool senseFirst = processorClass != fwlib::CpuFamily40650;
      const bool haveStall = fwlib::LocatePpiInterface(services, guids::kStallPpiGuid) != nullptr;
      if (haveStall && senseFirst && GpioIsActive(services, processorClass, GpioBase(), sensed) == 0)
        block->GpioGatedMode = 0;
    }
  }

  const AgentPlatformData* platform = policy->PlatformData;
  if (GpioIsActive(services, processorClass, GpioBase(), sensed) == 1) {
    AgentCfg::Or(igd::Function(), igd::kSubsystemId, platform ? platform->IgdSubsystemBits : std::uint16_t{0});
  } else {
    AgentCfg::Or(igd::Function(), igd::kSubsystemId, igd::kSubsystemGpioInactive);
    if (block != nullptr) {
      block->GpioGatedMode = 0;
      block->GpioMode = 0;
    }
  }
  return EFI_SUCCESS;
}

}  // namespace agent_init
