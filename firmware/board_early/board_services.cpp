#include "firmware/board_early/board_services.h"

#include "firmware/board_early/register_rows.h"
#include "firmware/platform/pm_timer_delay.h"

namespace board_early {

namespace {
constexpr UINT32 kTimerMask = 0xFFFFFF;

// Counts readings that did not move the timer. A live timer advances every ~280 ns, so a timer
// that stays put for fwlib::kStuckTimerReadings readings in a row is dead (absent decode, stopped
// clock): the delay gives up instead of hanging the boot.
struct StuckTimerGuard {
  UINT32 unchanged = 0;
  bool Dead(UINT32 now, UINT32 last) {
    unchanged = (now == last) ? unchanged + 1 : 0;
    return unchanged >= fwlib::kStuckTimerReadings;
  }
};
}  // namespace

void PmTimerDelay(UINT16 pmBase, UINT32 microseconds) {
  const auto port = static_cast<UINT16>(pmBase + 8);
  const UINT32 ticks = PmTimerTicks(microseconds);
  UINT32 wraps = ticks >> 24;
  const UINT32 start = Io::Read32(port);
  UINT32 target = (ticks & kTimerMask) + start;
  if (target < start) {
    ++wraps;  // the sum overflowed 32 bits; target stays as it is
  } else {
    wraps += target >> 24;
    target &= kTimerMask;
  }
  UINT32 last = start;
  StuckTimerGuard guard;
  // Bound: each wrap needs the counter to run backwards once; a dead timer ends the wait (above).
  while (wraps != 0) {
    const UINT32 now = Io::Read32(port);
    if (now < last) --wraps;
    if (guard.Dead(now, last)) return;
    last = now;
  }
  // Bound: the target is at most 0xFFFFFF away; a reading that goes backwards (another wrap) or
  // a dead timer ends the wait.
  while (target > last) {
    const UINT32 now = Io::Read32(port);
    if (now < last) break;
    if (guard.Dead(now, last)) return;
    last = now;
  }
}

EFI_STATUS Stall(PeiServicesPtr, const EFI_PEI_STALL_PPI*, UINTN microseconds) {
  PmTimerDelay(kPmBase, microseconds);
  return EFI_SUCCESS;
}

namespace {
constexpr UINT16 kApmCommandPort = 0xB2;
constexpr UINT16 kIoDelayPort = 0xED;
constexpr UINT8 kSmiEnableApm = 1u << 5;
constexpr UINT8 kSmiEnableEndOfSmi = 1u << 1;
constexpr UINT8 kSmiEnableGlobal = 1u << 0;
constexpr UINT8 kSmiStatusApm = 0x20;
constexpr UINT8 kNoArgumentCommand = 0xFF;
}  // namespace

EFI_STATUS SmmTrigger(PeiServicesPtr, const EFI_PEI_SMM_CONTROL_PPI*, std::int8_t* argumentBuffer,
                      UINTN* argumentBufferSize, BOOLEAN periodic, UINTN) {
  if (periodic) return EFI_INVALID_PARAMETER;
  UINT8 command = kNoArgumentCommand;
  if (argumentBuffer != nullptr) {
    if (argumentBufferSize == nullptr || *argumentBufferSize != 1) return EFI_INVALID_PARAMETER;
    command = static_cast<UINT8>(argumentBuffer[0]);
  }
  Io::Or8(kSmiEnable, kSmiEnableApm);
  Io::Write8(kApmCommandPort, command);  // raises the software SMI
  Io::Read8(kIoDelayPort);
  Io::Write8(kIoDelayPort, command);
  Io::Read8(kIoDelayPort);
  return EFI_SUCCESS;
}

EFI_STATUS SmmClear(PeiServicesPtr, const EFI_PEI_SMM_CONTROL_PPI*, BOOLEAN periodic) {
  if (periodic) return EFI_INVALID_PARAMETER;
  Io::Write8(kSmiStatus, kSmiStatusApm);
  Io::Or8(kSmiEnable, kSmiEnableEndOfSmi);
  if (Io::Read8(kSmiEnable) & kSmiEnableEndOfSmi) return EFI_SUCCESS;
  // End-of-SMI did not stick: drop the global enable and raise both again, in that order.
  Io::And8(kSmiEnable, static_cast<UINT8>(~kSmiEnableGlobal));
  Io::Or8(kSmiEnable, kSmiEnableEndOfSmi);
  Io::Or8(kSmiEnable, kSmiEnableGlobal);
  return EFI_SUCCESS;
}

namespace {
constexpr UINT32 kSata1 = CfgAt(0, 31, 2, 0);
constexpr UINT32 kSata2 = CfgAt(0, 31, 5, 0);
constexpr UINT32 kIdeDecodeEnable = 1u << 15;

// Both controllers in legacy mode: the fixed parts, before and after the per-channel decodes.
constexpr RegisterRow kSata1Setup[] = {
    {0x90, 8, RowOp::AndThenOr, RowWhen::Always, 0x1F, 0},  // bits 7:5 cleared
};
constexpr RegisterRow kSata1Legacy[] = {
    {0x09, 8, RowOp::AndThenOr, RowWhen::Always, 0xFA, 0},  // both channels in compatibility mode
    OrRow(0x04, 16, 0x0001),                                 // I/O space
};
constexpr RegisterRow kSata1Ports[] = {OrRow(0x92, 16, 0x000F)};  // ports 0 to 3
constexpr RegisterRow kSata2Bars[] = {
    OrRow(0x10, 16, 0x1400), OrRow(0x14, 16, 0x1482), OrRow(0x18, 16, 0x1500), OrRow(0x1C, 16, 0x1582),
    OrRow(0x04, 16, 0x0001),
};
constexpr RegisterRow kSata2Ports[] = {OrRow(0x92, 16, 0x0003)};  // ports 0 and 1
constexpr UINT32 kRcbaFunctionDisable = 0x3418;
constexpr UINT32 kSata2Disabled = 1u << 25;

void EnableChannelDecodes(UINT32 controller, UINT8 channelMask) {
  if (channelMask & kAtaChannel0) Cfg::Or16(controller + 0x40, kIdeDecodeEnable);
  if (channelMask & kAtaChannel1) Cfg::Or16(controller + 0x42, kIdeDecodeEnable);
}
}  // namespace

EFI_STATUS EnableChannels(PeiServicesPtr services, const AtaControllerPpi*, UINT8 channelMask) {
  const UINT8 series = 0;  // the rows below hold for every hub
  ApplyRows<Cfg>(kSata1Setup, kSata1, series);
  Mem::And32(kRcba + kRcbaFunctionDisable, ~kSata2Disabled);
  ApplyRows<Cfg>(kSata1Legacy, kSata1, series);
  EnableChannelDecodes(kSata1, channelMask);
  ApplyRows<Cfg>(kSata1Ports, kSata1, series);
  ApplyRows<Cfg>(kSata2Bars, kSata2, series);
  EnableChannelDecodes(kSata2, channelMask);
  ApplyRows<Cfg>(kSata2Ports, kSata2, series);
  PmTimerDelay(kPmBase, 1000);
  const EFI_STATUS status = (*services)->InstallPpi(services, &kAtaPortsDescriptor);
  return EFI_ERROR(status) ? status : EFI_SUCCESS;
}

}  // namespace board_early
