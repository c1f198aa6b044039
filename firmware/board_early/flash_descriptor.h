// The flash descriptor as the hub shows it in the root-complex block: a valid bit, and an
// observability pair where a section/dword selector at Rcba + 0x38B0 picks the dword that
// Rcba + 0x38B4 returns.
#pragma once
#include "firmware/board_early/board_access.h"

namespace board_early {

inline constexpr UINT32 kRcbaFlashStatus = 0x3804;        // 16-bit
inline constexpr UINT16 kFlashDescriptorValid = 1u << 14;
inline constexpr UINT32 kRcbaDescriptorSelect = 0x38B0;   // 32-bit
inline constexpr UINT32 kRcbaDescriptorData = 0x38B4;     // 32-bit
inline constexpr UINT32 kDescriptorSelectKeepMask = 0xFFFF8003;  // bits 14:2 are the selector

inline bool FlashDescriptorValid() { return (Mem::Read16(kRcba + kRcbaFlashStatus) & kFlashDescriptorValid) != 0; }

// Selects in one read-modify-write, then reads the dword.
inline UINT32 ReadDescriptorDword(UINT32 select) {
  Mem::AndThenOr32(kRcba + kRcbaDescriptorSelect, kDescriptorSelectKeepMask, select);
  return Mem::Read32(kRcba + kRcbaDescriptorData);
}

// Clears the selector and sets the new one in two read-modify-writes, then reads the dword.
inline UINT32 ReadDescriptorDwordTwoSteps(UINT32 select) {
  Mem::And32(kRcba + kRcbaDescriptorSelect, kDescriptorSelectKeepMask);
  Mem::Or32(kRcba + kRcbaDescriptorSelect, select);
  return Mem::Read32(kRcba + kRcbaDescriptorData);
}

}  // namespace board_early
