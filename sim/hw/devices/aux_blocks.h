// The system agent's two auxiliary register blocks (4 KiB each), placed by base registers inside
// MchBar: + 0x5420 for the first, + 0x5408 for the second (low dword base | 1 enable, high dword
// above it). Each decodes where its enabled base says while MchBar holds it; what nobody models
// there (the error counters' monitor set-up at + 0xA04 of the first, for one) is plain storage.
#pragma once
#include "sim/hw/device.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace decoder {
inline constexpr const char* kAuxBar1 = "AuxBar1";
inline constexpr const char* kAuxBar2 = "AuxBar2";
}  // namespace decoder

namespace auxblocks {
inline constexpr std::uint32_t kAuxBar1Register = 0x5420, kAuxBar2Register = 0x5408;
inline constexpr std::uint64_t kSize = 0x1000;
}  // namespace auxblocks

// Declares the two decoders over the MchBar block's base registers and a plain block on each.
void AddAuxBlocks(Machine& m, const RegisterBlockDevice& mchBar);

}  // namespace sim::hw
