// The agent command mailbox at MchBar + 0x6C00 (command and status) and + 0x6C04 (data): one
// command at a time, and on top of it the access to the mailbox's two register spaces with the
// select values of the processor at hand. The DMI lane settings and the graphics port use it.
#pragma once
#include <cstdint>

#include "firmware/include/pi_base.h"

namespace agent_init {

// Select values. On a processor of the first class at stepping 1: 0x20/0x21 read/write space A,
// 0x22/0x23 read/write space B. On every other processor: 0x15/0x16 read/write space B.
inline constexpr std::uint8_t kMailboxReadA = 0x20, kMailboxWriteA = 0x21;
inline constexpr std::uint8_t kMailboxReadB = 0x22, kMailboxWriteB = 0x23;
inline constexpr std::uint8_t kMailboxReadOther = 0x15, kMailboxWriteOther = 0x16;

// Bounds of one command: up to kMailboxAttempts attempts, each polling the busy bit up to
// kMailboxBusyPolls times without a delay. A working mailbox answers within a few reads; 100
// reads are far beyond that. No delay, so the bound holds whatever the timers do.
inline constexpr std::uint32_t kMailboxAttempts = 10;
inline constexpr std::uint32_t kMailboxBusyPolls = 100;

// Writes data, then the command with the busy bit, and waits for the busy bit to clear; the
// command is done when the status reads 0x40, else it is tried again. EFI_SUCCESS when done,
// EFI_TIMEOUT when every attempt ran out (busy that never clears or no done status).
[[nodiscard]] EFI_STATUS MailboxCommand(std::uint32_t mchBar, std::uint32_t command, std::uint32_t data);

// One register of a mailbox space: open, select with the address, transfer, close. Returns the
// data register after the transfer (the register's value for a read select; unused for a write).
// A select that is not one of the processor's set makes no command and returns 0.
std::uint32_t MailboxAccess(std::uint32_t mchBar, std::uint32_t address, std::uint8_t select, std::uint32_t data);

// Whether this processor uses the first select set (0x20 to 0x23).
bool MailboxFirstSelectSet();

}  // namespace agent_init
