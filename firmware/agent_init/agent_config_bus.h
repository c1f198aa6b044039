// The agent module's configuration bus: the window whose base the host bridge holds
// (pci::HostWindowBus over the fixed window), each access made by one out-of-line routine per
// width. The module makes several hundred configuration accesses; as calls they cost a few bytes
// each instead of the two window reads every access would inline.
#pragma once
#include <cstdint>

namespace agent_init {

struct AgentWindowBus {
  using Address = std::uint32_t;
  template <class T>
  static T Read(Address offset);
  template <class T>
  static void Write(Address offset, T value);
};

template <>
std::uint8_t AgentWindowBus::Read<std::uint8_t>(Address offset);
template <>
std::uint16_t AgentWindowBus::Read<std::uint16_t>(Address offset);
template <>
std::uint32_t AgentWindowBus::Read<std::uint32_t>(Address offset);
template <>
void AgentWindowBus::Write<std::uint8_t>(Address offset, std::uint8_t value);
template <>
void AgentWindowBus::Write<std::uint16_t>(Address offset, std::uint16_t value);
template <>
void AgentWindowBus::Write<std::uint32_t>(Address offset, std::uint32_t value);

}  // namespace agent_init
