#include "firmware/agent_init/vf_mailbox.h"

#include "firmware/agent_init/vf_command.h"
#include "firmware/platform/bounded_wait.h"
#include "firmware/platform/pci_config.h"
#include "firmware/platform/pm_timer_delay.h"
#include "firmware/platform/processor.h"
#include "firmware/platform/status.h"

namespace agent_init {
namespace {

struct Reading {
  std::uint32_t Low;   // data word
  std::uint32_t High;  // command word, then completion code
};

Reading ReadMailbox() {
  const std::uint64_t value = fwlib::MsrRead64(kVfMailboxMsr);
  return {static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)};
}

// The agent module reads the ACPI base for the timer through the configuration window at its
// fixed place, as it reads every register it needs before the host bridge is trusted. Whatever
// the delay tells about the timer is handed on to the wait, which knows what to make of it; the
// one delay between the two readings goes on without it (readings closer together still compare).
auto DelayUs(std::uint32_t microseconds) { return fwlib::DelayMicroseconds<pci::FixedWindow>(microseconds); }

// One command from start to answer; `dataOut` null for a command whose answer is not wanted.
EFI_STATUS RunCommand(std::uint32_t command, std::uint32_t dataIn, std::uint32_t* dataOut, std::uint8_t* code) {
  if (code == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_STATUS ready = VfMailboxWaitReady();
  if (EFI_ERROR(ready)) return ready;
  fwlib::MsrWrite64(kVfMailboxMsr, dataIn, VfStartWord(command));
  // A command that never finished has no answer: its readings would agree (the register does not
  // move) and its own code byte would pass for a completion code, so the time-out is returned.
  if (EFI_ERROR(VfMailboxWaitReady())) return EFI_TIMEOUT;
  const Reading first = ReadMailbox();
  // The second reading is compared whatever the timer did: a short pause only makes the check
  // stricter, never wrong.
  fwlib::IgnoreStatus(DelayUs(kVfSecondReadingDelayUs));
  const Reading second = ReadMailbox();
  if (!VfReadingsAgree(first.Low, first.High, second.Low, second.High)) return EFI_INVALID_PARAMETER;
  *code = VfCompletionCode(first.High);
  if (dataOut != nullptr) *dataOut = first.Low;
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS VfMailboxWaitReady() {
  // Bound: kVfReadyPolls readings, each followed by its 1 us delay, the one that found the
  // mailbox free included. Running out: EFI_TIMEOUT, and the caller skips what it asked for.
  const fwlib::WaitResult wait = fwlib::PollUntil([] { return !VfBusy(ReadMailbox().High); }, kVfReadyPolls,
                                                  kVfReadyPollIntervalUs, DelayUs, {fwlib::DelayAt::AfterEveryPoll});
  return wait.TimedOut ? EFI_TIMEOUT : EFI_SUCCESS;
}

EFI_STATUS VfMailboxWrite(std::uint32_t command, std::uint32_t data, std::uint8_t* code) {
  return RunCommand(command, data, nullptr, code);
}

EFI_STATUS VfMailboxRead(std::uint32_t command, std::uint32_t* data, std::uint8_t* code) {
  if (data == nullptr) return EFI_INVALID_PARAMETER;
  return RunCommand(command, *data, data, code);
}

EFI_STATUS ReadVfCapabilities(VfCapabilities* record, std::uint8_t* code) {
  if (record == nullptr || code == nullptr) return EFI_INVALID_PARAMETER;
  const VfCommand words = BuildVfCommand(record, kVfReadCapabilities);
  std::uint32_t data = words.Data;
  const EFI_STATUS status = VfMailboxRead(words.Command, &data, code);
  if (status == EFI_SUCCESS && *code == 0) *record = VfCapabilitiesFromData(data, record->Domain);
  return status;
}

EFI_STATUS ReadVfSettings(VfSettings* record, std::uint8_t* code) {
  if (record == nullptr || code == nullptr) return EFI_INVALID_PARAMETER;
  const VfCommand words = BuildVfCommand(record, kVfReadSettings);
  std::uint32_t data = words.Data;
  const EFI_STATUS status = VfMailboxRead(words.Command, &data, code);
  if (status == EFI_SUCCESS && *code == 0) *record = VfSettingsFromData(data, record->Domain);
  return status;
}

EFI_STATUS WriteVfSettings(VfSettings record, std::uint8_t* code) {
  const VfCommand words = BuildVfCommand(&record, kVfWriteSettings);
  return VfMailboxWrite(words.Command, words.Data, code);
}

}  // namespace agent_init
