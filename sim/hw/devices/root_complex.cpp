#include "sim/hw/devices/root_complex.h"

#include <cstdio>
#include <string>

namespace sim::hw {

using namespace rcba;

RootComplexBlock::RootComplexBlock() : RegisterBlockDevice("rcba", lpc::kRcbaSize) {
  const RegisterSpec regs[] = {
      // Interrupt pin of each function of a device (a nibble a function, 1..4 = INTA#..INTD#).
      {0x3100, 4, 0, 0, 0, "D31IP"},
      {0x3108, 4, 0, 0, 0, "D29IP"},
      {0x310C, 4, 0, 0, 0, "D28IP"},
      {0x3110, 4, 0, 0, 0, "D27IP"},
      {0x3114, 4, 0, 0, 0, "D26IP"},
      {0x3118, 4, 0, 0, 0, "D25IP"},
      {0x3124, 2, 0, 0, 0, "D22IP"},
      {0x3128, 4, 0, 0, 0, "D20IP"},
      // Interrupt route of each device (a nibble a pin, 0..7 = PIRQA#..PIRQH#).
      {0x3140, 2, 0, 0, 0, "D31IR"},
      {0x3144, 2, 0, 0, 0, "D29IR"},
      {0x3146, 2, 0, 0, 0, "D28IR"},
      {0x3148, 2, 0, 0, 0, "D27IR"},
      {0x314C, 2, 0, 0, 0, "D26IR"},
      {0x3150, 2, 0, 0, 0, "D25IR"},
      {0x3158, 2, 0, 0, 0, "D23IR"},
      {0x315C, 2, 0, 0, 0, "D22IR"},
      {0x3160, 2, 0, 0, 0, "D20IR"},
      {0x3164, 2, 0, 0, 0, "D21IR"},
      {0x3168, 2, 0, 0, 0, "D19IR"},
      {kHsfs, 2, 0, kHsfsDescriptorValid, 0, "HSFS"},
      // Bits 14:2 select the section and dword; the rest reads 0.
      {kFdoc, 4, 0, ~0x00007FFCu, 0, "FDOC"},
      {kFdod, 4, 0, 0xFFFFFFFF, 0, "FDOD"},
  };
  Regs().Define(regs);
  // The data register shows the descriptor dword the control register selects.
  Regs().OnRead(kFdod, [this](std::uint32_t) { return SelectedDescriptorDword(); });
}

void RootComplexBlock::SetDescriptorValid(bool valid) {
  Regs().SetResetValue(kHsfs, 2, valid ? kHsfsDescriptorValid : 0);
}

std::uint32_t RootComplexBlock::SelectedDescriptorDword() const {
  const std::uint32_t fdoc = Regs().Get(kFdoc, 4);
  auto it = descriptor_.find({(fdoc >> 12) & 7, (fdoc >> 2) & 0x3FF});
  return it == descriptor_.end() ? 0xFFFFFFFF : it->second;
}

RootComplexBlock& AddRootComplexBlock(Machine& m, const FlashDescriptorSettings& s) {
  auto& block = m.Own<RootComplexBlock>();
  block.SetDescriptorValid(s.valid);
  for (const auto& [at, value] : s.dwords) block.SetDescriptorDword(at.first, at.second, value);
  m.AttachAt(m.Mem(), decoder::kRcba, block, 0, 0, kPriorityDevice);
  return block;
}

}  // namespace sim::hw
