/*
 * Puts three plain storage blocks on decoders that ask the host bridge for their range at each
 * evaluation, so nothing here changes when a base moves.
 */
#include "sim/hw/devices/agent_blocks.h"

namespace sim::hw {

AgentBlocks AddAgentBlocks(Machine& m, const HostBridge& hb) {
  using namespace hostbridge;
  const struct {
    const char* decoder;
    const char* name;
    std::uint32_t reg;
    std::uint64_t size;
  } blocks[] = {
      {decoder::kMchBar, "mchbar", kMchBar, kMchBarSize},
      {decoder::kDmiBar, "dmibar", kDmiBar, kDmiBarSize},
      {decoder::kEpBar, "epbar", kEpBar, kEpBarSize},
  };
  RegisterBlockDevice* made[3] = {};
  for (unsigned i = 0; i < 3; ++i) {
    const auto& b = blocks[i];
    // The lambda outlives the loop, so register and size are copied into it; the host bridge is
    // held by reference and must outlive the decoder.
    m.Mem().AddDecoder(b.decoder, [&hb, reg = b.reg, size = b.size] { return hb.BlockRange(reg, size); });
    auto& block = m.Own<RegisterBlockDevice>(b.name, std::uint32_t(b.size));
    m.AttachAt(m.Mem(), b.decoder, block, 0, 0, kPriorityDevice);
    made[i] = &block;
  }
  return {made[0], made[1], made[2]};
}

}  // namespace sim::hw
