/*
 * Puts two plain register blocks behind decoders whose ranges are computed from the current MchBar
 * base registers, so moving a base needs no new attachment.
 */
#include "sim/hw/devices/aux_blocks.h"

namespace sim::hw {

void AddAuxBlocks(Machine& m, const RegisterBlockDevice& mchBar) {
  using namespace auxblocks;
  const struct {
    const char* decoder;
    const char* name;
    std::uint32_t reg;
  } blocks[] = {{decoder::kAuxBar1, "auxbar1", kAuxBar1Register}, {decoder::kAuxBar2, "auxbar2", kAuxBar2Register}};
  for (const auto& b : blocks) {
    // Captures mchBar by reference, so that block must outlive this decoder.
    m.Mem().AddDecoder(b.decoder, [&mchBar, reg = b.reg] {
      const std::uint64_t v = std::uint64_t(mchBar.Peek(reg + 4, 4)) << 32 | mchBar.Peek(reg, 4);
      return AgentBaseRange(v, kSize);
    });
    auto& block = m.Own<RegisterBlockDevice>(b.name, std::uint32_t(kSize));
    m.AttachAt(m.Mem(), b.decoder, block, 0, 0, kPriorityDevice);
  }
}

}  // namespace sim::hw
