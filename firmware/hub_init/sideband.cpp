#include "firmware/hub_init/sideband.h"

#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/register_access.h"
#include "firmware/platform/wait_report.h"

namespace hub_init {
namespace {

using reg::Mem;

// Waits for the mailbox to be idle; kSidebandBusyPolls bounds it (see there). A pure spin: the
// mailbox answers faster than any delay the platform offers.
bool MailboxIdle(std::uint32_t rcba) {
  const auto wait = fwlib::PollUntil([rcba] { return (Mem::Read(rcba, regs::rcba::kSidebandCommandLow) & kSbBusy) == 0; },
                                     kSidebandBusyPolls, 0, [](std::uint32_t) {});
  if (wait.TimedOut) fwlib::ReportWaitExpired(nullptr, wait_codes::kSidebandMailbox);
  return !wait.TimedOut;
}

// Starts the command that the opcode field holds and waits for it to finish.
[[nodiscard]] EFI_STATUS StartAndWait(std::uint32_t rcba) {
  Mem::Write(rcba, regs::rcba::kSidebandEnables, kSbAllBytes);
  Mem::Or(rcba, regs::rcba::kSidebandCommand, std::uint16_t{kSbBusy});
  if (!MailboxIdle(rcba)) return EFI_TIMEOUT;
  return (Mem::Read(rcba, regs::rcba::kSidebandCommandLow) & kSbStatusMask) != 0 ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

}  // namespace

EFI_STATUS SidebandRead(std::uint32_t rcba, std::uint32_t address, std::uint32_t* data) {
  if (!MailboxIdle(rcba)) return EFI_TIMEOUT;
  Mem::Write(rcba, regs::rcba::kSidebandAddress, address);
  Mem::AndThenOr(rcba, regs::rcba::kSidebandCommand, std::uint16_t{0x00FF}, kSbOpcodeRead);
  const EFI_STATUS status = StartAndWait(rcba);
  if (EFI_ERROR(status)) return status;
  *data = Mem::Read(rcba, regs::rcba::kSidebandData);
  return EFI_SUCCESS;
}

EFI_STATUS SidebandAndThenOr(std::uint32_t rcba, std::uint32_t address, std::uint32_t andMask,
                             std::uint32_t orValue) {
  std::uint32_t data = 0;
  const EFI_STATUS status = SidebandRead(rcba, address, &data);
  if (EFI_ERROR(status)) return status;
  // The address register still holds the address of the read.
  Mem::AndThenOr(rcba, regs::rcba::kSidebandCommand, std::uint16_t{0x00FF}, kSbOpcodeWrite);
  Mem::Write(rcba, regs::rcba::kSidebandData, (data & andMask) | orValue);
  return StartAndWait(rcba);
}

bool LaneAllowed(const LaneFilter* filter, std::uint32_t address) {
  if (filter == nullptr) return true;
  const std::uint32_t block = LaneBlockOf(address);
  for (std::uint32_t i = 0; i < filter->Count; ++i) {
    const LaneCondition& c = filter->Conditions[i];
    if (c.Block == block) return (filter->StrapByte & c.StrapMask) == c.StrapValue;
  }
  return true;
}

EFI_STATUS ApplyLaneRows(std::uint32_t rcba, LaneRows table, const LaneFilter* filter) {
  EFI_STATUS result = EFI_SUCCESS;
  for (std::uint32_t i = 0; i < table.Count; ++i) {
    const LaneRow& row = table.Rows[i];
    // A sideband row is a read-modify-write of 32 bits by construction (SidebandRow).
    if (row.Op != fwlib::RowOp::AndThenOr || !LaneAllowed(filter, row.Address)) continue;
    const EFI_STATUS status = SidebandAndThenOr(rcba, row.Address, row.AndMask, row.OrValue);
    if (EFI_ERROR(status) && !EFI_ERROR(result)) result = status;
  }
  return result;
}

}  // namespace hub_init
