#include "firmware/agent_init/gpio_sense_rules.h"

#include "firmware/include/agent_data_hob.h"
#include "firmware/platform/processor.h"

namespace agent_init {
namespace {

// One processor class reads every GPIO from its own 8-byte register pair.
constexpr UINT16 kPerPinBase = 0x100;
constexpr UINT16 kPerPinStride = 8;
constexpr UINT8 kPerPinLevelBit = 30;
// The others read levels 32 at a time.
constexpr UINT16 kLevelPort0 = 0x0C;  // GPIO 0..31
constexpr UINT16 kLevelPort1 = 0x38;  // GPIO 32..63
constexpr UINT16 kLevelPort2 = 0x48;  // GPIO 64..127

}  // namespace

UINT8 PackGpioDescriptor(const AgentGpioDescriptor& d) {
  return UINT8((d.Number & kPackedGpioNumberMask) | ((d.ActiveHigh & 1) ? kPackedGpioActiveHigh : 0));
}

GpioLevelBit GpioLevelLocation(UINT32 processorClass, UINT8 packed) {
  const UINT8 n = packed & kPackedGpioNumberMask;
  if (processorClass == fwlib::CpuFamily40650) return {UINT16(kPerPinBase + kPerPinStride * n), kPerPinLevelBit};
  if (n < 32) return {kLevelPort0, n};
  if (n < 64) return {kLevelPort1, UINT8(n - 32)};
  return {kLevelPort2, UINT8(n - 64)};
}

UINT8 GpioActiveFromLevel(UINT32 portValue, UINT8 bit, UINT8 packed) {
  const UINT8 level = bit < 32 ? UINT8(portValue >> bit & 1) : 0;
  return (packed & kPackedGpioActiveHigh) ? level : UINT8(level ^ 1);
}

}  // namespace agent_init
