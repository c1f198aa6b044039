// The processor's voltage and ratio mailbox in MSR 0x150, as routines: wait until it is free,
// run one command and take its answer, and the three requests the voltage and ratio step makes.
// The words themselves are built and read by vf_command.h.
//
// A command is one write of the register with the run bit set in the command word; the processor
// clears the bit when it is done and leaves the completion code in bits 39:32 and the answer in
// the data word. The answer is taken from two readings 10 us apart, which must agree in at least
// one half: a register still changing under the firmware's eyes is no answer.
#pragma once
#include <cstdint>

#include "firmware/agent_init/vf_records.h"
#include "firmware/include/pi_base.h"

namespace agent_init {

// Bound of every wait on the mailbox: 1000 readings, each followed by 1 us (a little over 1 ms of
// polling in all, the readings and the timer reads included; the processor answers in tens of
// microseconds). Running out gives EFI_TIMEOUT.
inline constexpr std::uint32_t kVfReadyPolls = 1000;
inline constexpr std::uint32_t kVfReadyPollIntervalUs = 1;
// Between the two readings that take an answer.
inline constexpr std::uint32_t kVfSecondReadingDelayUs = 10;

// EFI_SUCCESS once a reading shows the run bit clear (after that reading's 1 us), EFI_TIMEOUT
// when the 1000th reading is still busy.
[[nodiscard]] EFI_STATUS VfMailboxWaitReady();

// Runs `command` with `data` as the data word. EFI_SUCCESS: *code holds the completion code.
// EFI_TIMEOUT: the mailbox was busy before the command, or the command did not finish within the
// bound; EFI_INVALID_PARAMETER: the two readings differ in both halves, or `code` is null. On an
// error *code is left as it was.
[[nodiscard]] EFI_STATUS VfMailboxWrite(std::uint32_t command, std::uint32_t data, std::uint8_t* code);
// As VfMailboxWrite with *data as the data word sent; on success *data is the data word of the
// first reading.
[[nodiscard]] EFI_STATUS VfMailboxRead(std::uint32_t command, std::uint32_t* data, std::uint8_t* code);

// What the domain `record->Domain` supports. The record's other fields are filled only when the
// command succeeded with completion code 0.
[[nodiscard]] EFI_STATUS ReadVfCapabilities(VfCapabilities* record, std::uint8_t* code);
// The domain's current settings, in millivolts; filled only on success with completion code 0.
[[nodiscard]] EFI_STATUS ReadVfSettings(VfSettings* record, std::uint8_t* code);
// Sets the domain's ratio, voltage mode, target and offset as the record gives them.
[[nodiscard]] EFI_STATUS WriteVfSettings(VfSettings record, std::uint8_t* code);

}  // namespace agent_init
