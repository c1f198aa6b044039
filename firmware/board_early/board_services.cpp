#include "firmware/board_early/board_services.h"

#include "firmware/platform/pm_timer_delay.h"
#include "firmware/platform/registers/sata.h"

namespace board_early {

namespace {
constexpr std::uint32_t kTimerMask = acpi::kPmTimerMask;

// The reads a delay may still make: fwlib::TimerReadBudget, the same real-time bound as the
// library delay (a timer read takes at least a quarter of a microsecond). A dead or stuck timer,
// or a block that does not decode and reads all ones, uses it up and the delay ends.
struct TimerReads {
  std::uint64_t Left;
  bool Take() {
    if (Left == 0) return false;
    --Left;
    return true;
  }
};
}  // namespace

EFI_STATUS PmTimerDelay(std::uint16_t pmBase, std::uint32_t microseconds) {
  const auto port = Io::At(pmBase, acpi::kPmTimer);
  TimerReads reads{fwlib::TimerReadBudget(microseconds) - 1};
  const std::uint32_t ticks = PmTimerTicks(microseconds);
  std::uint32_t wraps = ticks >> 24;
  const std::uint32_t start = Io::Read32(port);
  std::uint32_t target = (ticks & kTimerMask) + start;
  if (target < start) {
    ++wraps;  // the sum overflowed 32 bits; target stays as it is
  } else {
    wraps += target >> 24;
    target &= kTimerMask;
  }
  std::uint32_t last = start;
  // Bound: each wrap needs the counter to run backwards once; the read budget (above) ends it.
  while (wraps != 0) {
    if (!reads.Take()) return EFI_DEVICE_ERROR;
    const std::uint32_t now = Io::Read32(port);
    if (now < last) --wraps;
    last = now;
  }
  // Bound: the target is at most 0xFFFFFF away; a reading that goes backwards (another wrap) or
  // the read budget ends the wait.
  while (target > last) {
    if (!reads.Take()) return EFI_DEVICE_ERROR;
    const std::uint32_t now = Io::Read32(port);
    if (now < last) break;
    last = now;
  }
  return EFI_SUCCESS;
}

EFI_STATUS Stall(PeiServicesPtr, const EFI_PEI_STALL_PPI*, UINTN microseconds) {
  // A stall the timer did not measure says so: a caller must not take it for elapsed time.
  return PmTimerDelay(kPmBase, microseconds);
}

namespace {
constexpr std::uint8_t kNoArgumentCommand = 0xFF;
}  // namespace

EFI_STATUS SmmTrigger(PeiServicesPtr, const EFI_PEI_SMM_CONTROL_PPI*, std::int8_t* argumentBuffer,
                      UINTN* argumentBufferSize, BOOLEAN periodic, UINTN) {
  if (periodic) return EFI_INVALID_PARAMETER;
  std::uint8_t command = kNoArgumentCommand;
  if (argumentBuffer != nullptr) {
    if (argumentBufferSize == nullptr || *argumentBufferSize != 1) return EFI_INVALID_PARAMETER;
    command = static_cast<std::uint8_t>(argumentBuffer[0]);
  }
  Io::Or(kPmBase, acpi::kSmiEnable, acpi::kSmiEnableApm);
  Io::Write8(legacy::kApmCommandPort, command);  // raises the software SMI
  static_cast<void>(Io::Read8(legacy::kIoDelayPort));  // the reads are bus delays
  Io::Write8(legacy::kIoDelayPort, command);
  static_cast<void>(Io::Read8(legacy::kIoDelayPort));
  return EFI_SUCCESS;
}

EFI_STATUS SmmClear(PeiServicesPtr, const EFI_PEI_SMM_CONTROL_PPI*, BOOLEAN periodic) {
  if (periodic) return EFI_INVALID_PARAMETER;
  Io::Write(kPmBase, acpi::kSmiStatus, acpi::kSmiStatusApm);
  Io::Or(kPmBase, acpi::kSmiEnable, acpi::kSmiEnableEndOfSmi);
  if (Io::Read(kPmBase, acpi::kSmiEnable) & acpi::kSmiEnableEndOfSmi) return EFI_SUCCESS;
  // End-of-SMI did not stick: drop the global enable and raise both again, in that order.
  Io::And(kPmBase, acpi::kSmiEnable, static_cast<std::uint8_t>(~acpi::kSmiEnableGlobal));
  Io::Or(kPmBase, acpi::kSmiEnable, acpi::kSmiEnableEndOfSmi);
  Io::Or(kPmBase, acpi::kSmiEnable, acpi::kSmiEnableGlobal);
  return EFI_SUCCESS;
}

namespace {
namespace sata = regs::sata;
using fwlib::AndRow;
using fwlib::OrRow;
constexpr std::uint32_t kSata1 = sata::Controller1();
constexpr std::uint32_t kSata2 = sata::Controller2();

// Both controllers in legacy mode: the fixed parts, before and after the per-channel decodes.
constexpr fwlib::RegisterRow kSata1Setup[] = {
    AndRow(sata::kMap, 0x1F),  // bits 7:5 cleared
};
constexpr fwlib::RegisterRow kSata1Legacy[] = {
    AndRow(sata::kProgrammingInterface, static_cast<std::uint8_t>(~sata::kNativeModeBits)),  // compatibility mode
    OrRow(sata::kCommand, sata::kIoSpace),
};
constexpr fwlib::RegisterRow kSata1Ports[] = {OrRow(sata::kPortControl, 0x000F)};  // ports 0 to 3
constexpr fwlib::RegisterRow kSata2Bars[] = {
    OrRow(sata::kBar0, 0x1400), OrRow(sata::kBar1, 0x1482), OrRow(sata::kBar2, 0x1500), OrRow(sata::kBar3, 0x1582),
    OrRow(sata::kCommand, sata::kIoSpace),
};
constexpr fwlib::RegisterRow kSata2Ports[] = {OrRow(sata::kPortControl, 0x0003)};  // ports 0 and 1
constexpr std::uint8_t kAnySeries = 0;  // the rows above hold for every hub

void EnableChannelDecodes(std::uint32_t controller, std::uint8_t channelMask) {
  if (channelMask & kAtaChannel0) Cfg::Or(controller, sata::kPrimaryTiming, sata::kIdeDecodeEnable);
  if (channelMask & kAtaChannel1) Cfg::Or(controller, sata::kSecondaryTiming, sata::kIdeDecodeEnable);
}
}  // namespace

EFI_STATUS EnableChannels(PeiServicesPtr services, const AtaControllerPpi*, std::uint8_t channelMask) {
  fwlib::ApplyRows<Cfg>(kSata1Setup, kSata1, kAnySeries);
  Mem::And(kRcba, rcba::kFunctionDisable, ~rcba::kDisableSata2);
  fwlib::ApplyRows<Cfg>(kSata1Legacy, kSata1, kAnySeries);
  EnableChannelDecodes(kSata1, channelMask);
  fwlib::ApplyRows<Cfg>(kSata1Ports, kSata1, kAnySeries);
  fwlib::ApplyRows<Cfg>(kSata2Bars, kSata2, kAnySeries);
  EnableChannelDecodes(kSata2, channelMask);
  fwlib::ApplyRows<Cfg>(kSata2Ports, kSata2, kAnySeries);
  // The channels settle whether or not the timer measured it; the delay's bound keeps it short.
  fwlib::IgnoreStatus(PmTimerDelay(kPmBase, 1000));
  const EFI_STATUS status = (*services)->InstallPpi(services, &kAtaPortsDescriptor);
  return EFI_ERROR(status) ? status : EFI_SUCCESS;
}

}  // namespace board_early
