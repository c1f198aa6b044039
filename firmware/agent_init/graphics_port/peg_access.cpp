/*
 * Polls one register of a port through PollUntil, reading it afresh at each poll and comparing
 * only the masked bits.
 */
#include "firmware/agent_init/graphics_port/peg_access.h"

namespace agent_init {

fwlib::WaitResult WaitRegister(const PegStall& delay, const PegRegisterWait& w, std::uint32_t polls,
                               std::uint32_t intervalUs) {
  return fwlib::PollUntil(
      [&w] {
        // Any width other than 2 is read as 32 bits.
        const std::uint32_t v = w.Bytes == 2 ? AgentCfg::Read16(w.Address) : AgentCfg::Read32(w.Address);
        return (v & w.Mask) == w.Want;
      },
      polls, intervalUs, delay);
}

}  // namespace agent_init
