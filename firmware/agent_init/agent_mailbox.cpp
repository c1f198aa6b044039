#include "firmware/agent_init/agent_mailbox.h"

#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/processor.h"
#include "firmware/platform/register_access.h"
#include "firmware/platform/registers/mch_bar.h"
#include "firmware/platform/status.h"

namespace agent_init {
namespace {

using reg::Mem;
namespace mch = regs::mch_bar;

// Commands that bracket an access: open and close differ between the two processor groups.
constexpr std::uint32_t kOpenFirstSet = 1, kCloseFirstSet = 2;
constexpr std::uint32_t kOpenOtherSet = 2, kCloseOtherSet = 3;

struct SelectCommands {
  std::uint8_t Select;
  std::uint8_t Open;      // c1: data of the open and close commands
  std::uint8_t Transfer;  // c2: the transfer command
};
constexpr SelectCommands kFirstSet[] = {
    {kMailboxReadA, 6, 6}, {kMailboxWriteA, 7, 7}, {kMailboxReadB, 8, 6}, {kMailboxWriteB, 9, 7}};
constexpr SelectCommands kOtherSet[] = {{kMailboxReadOther, 3, 7}, {kMailboxWriteOther, 4, 8}};

}  // namespace

bool MailboxFirstSelectSet() {
  return fwlib::ProcessorClass() == fwlib::CpuFamily306C0 && fwlib::ProcessorStepping() == 1;
}

EFI_STATUS MailboxCommand(std::uint32_t mchBar, std::uint32_t command, std::uint32_t data) {
  const std::uint32_t commandReg = Mem::At(mchBar, mch::kMailboxCommand);
  for (std::uint32_t attempt = 0; attempt < kMailboxAttempts; ++attempt) {
    Mem::Write(mchBar, mch::kMailboxData, data);
    Mem::Write(mchBar, mch::kMailboxCommand, command | mch::kMailboxBusy);
    // Bound: kMailboxBusyPolls reads, no delay (see there); a busy bit still set after them
    // counts as a failed attempt.
    const auto idle = fwlib::PollUntil([commandReg] { return (Mem::Read32(commandReg) & mch::kMailboxBusy) == 0; },
                                       kMailboxBusyPolls, 0, [](std::uint32_t) {});
    static_cast<void>(idle);  // the status read below decides, busy or not
    if (Mem::ReadField(mchBar, mch::kMailboxCommand, mch::kMailboxStatus) == mch::kMailboxDone) return EFI_SUCCESS;
  }
  return EFI_TIMEOUT;
}

std::uint32_t MailboxAccess(std::uint32_t mchBar, std::uint32_t address, std::uint8_t select, std::uint32_t data) {
  const bool first = MailboxFirstSelectSet();
  const SelectCommands* set = first ? kFirstSet : kOtherSet;
  const std::uint32_t count = first ? 4 : 2;
  const SelectCommands* found = nullptr;
  for (std::uint32_t i = 0; i < count; ++i)
    if (set[i].Select == select) found = &set[i];
  if (found == nullptr) return 0;  // not a select of this processor: the mailbox would not know it

  // The mailbox gives up on a command silently: the sequence goes on as the protocol has it,
  // and the model's mailbox log shows a command that was never done.
  fwlib::IgnoreStatus(MailboxCommand(mchBar, first ? kOpenFirstSet : kOpenOtherSet, found->Open));
  fwlib::IgnoreStatus(MailboxCommand(mchBar, select, address));
  fwlib::IgnoreStatus(MailboxCommand(mchBar, found->Transfer, data));
  const std::uint32_t result = Mem::Read(mchBar, mch::kMailboxData);
  fwlib::IgnoreStatus(MailboxCommand(mchBar, first ? kCloseFirstSet : kCloseOtherSet, found->Open));
  return result;
}

}  // namespace agent_init
