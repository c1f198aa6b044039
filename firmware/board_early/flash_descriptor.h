// The flash descriptor as the hub shows it in the root-complex block: a valid bit, and an
// observability pair where a section/dword selector picks the dword that the data register
// returns (registers/root_complex.h).
#pragma once
#include <cstdint>
#include "firmware/board_early/board_access.h"

namespace board_early {

inline bool FlashDescriptorValid() {
  return (Mem::Read(kRcba, rcba::kFlashStatus) & rcba::kDescriptorValid) != 0;
}

// Selects in one read-modify-write, then reads the dword.
inline std::uint32_t ReadDescriptorDword(std::uint32_t select) {
  Mem::AndThenOr(kRcba, rcba::kDescriptorSelect, rcba::kDescriptorSelectKeep, select);
  return Mem::Read(kRcba, rcba::kDescriptorData);
}

// Clears the selector and sets the new one in two read-modify-writes, then reads the dword.
inline std::uint32_t ReadDescriptorDwordTwoSteps(std::uint32_t select) {
  Mem::And(kRcba, rcba::kDescriptorSelect, rcba::kDescriptorSelectKeep);
  Mem::Or(kRcba, rcba::kDescriptorSelect, select);
  return Mem::Read(kRcba, rcba::kDescriptorData);
}

}  // namespace board_early
