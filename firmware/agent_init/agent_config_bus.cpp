/*
 * Forwards each configuration read and write of 8, 16 or 32 bits to the host bridge window bus;
 * another width has no definition here to link against.
 */
#include "firmware/agent_init/agent_config_bus.h"

#include "firmware/platform/pci_config.h"

namespace agent_init {

using Window = pci::HostWindowBus<pci::FixedWindowBus>;

template <>
std::uint8_t AgentWindowBus::Read<std::uint8_t>(Address offset) { return Window::Read<std::uint8_t>(offset); }
template <>
std::uint16_t AgentWindowBus::Read<std::uint16_t>(Address offset) { return Window::Read<std::uint16_t>(offset); }
template <>
std::uint32_t AgentWindowBus::Read<std::uint32_t>(Address offset) { return Window::Read<std::uint32_t>(offset); }
// The value's type alone selects the width of the forwarded write, so it must match the
// specialisation: a wider type would also write neighbouring registers.
template <>
void AgentWindowBus::Write<std::uint8_t>(Address offset, std::uint8_t value) { Window::Write(offset, value); }
template <>
void AgentWindowBus::Write<std::uint16_t>(Address offset, std::uint16_t value) { Window::Write(offset, value); }
template <>
void AgentWindowBus::Write<std::uint32_t>(Address offset, std::uint32_t value) { Window::Write(offset, value); }

}  // namespace agent_init
