/*
 * Turns data port accesses into configuration requests: the address port latches a value, and the
 * data port decodes it afresh on each access before calling the machine. As the data port traces
 * itself, it records the accesses it leaves unclaimed.
 */
#include "sim/hw/devices/config_ports.h"

namespace sim::hw {

std::uint32_t ConfigDataPort::TargetOffset(std::uint32_t a, std::uint32_t dataOffset) {
  // Address 0x8000FA40 gives bus 0, device 31, function 2, register 0x40; with data offset 2 the
  // result is 0xFA042. The data offset supplies the byte position, since the address register
  // drops its low two bits.
  const std::uint32_t bus = (a >> 16) & 0xFF, dev = (a >> 11) & 0x1F, fn = (a >> 8) & 7;
  return bus << 20 | dev << 15 | fn << 12 | ((a & 0xFC) + dataOffset);
}

AccessStatus ConfigDataPort::Read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
  const std::uint32_t a = address_.Value();
  if (!(a & 0x80000000)) {
    // Without the enable bit the data ports decode nothing.
    value = std::uint32_t(WidthMask(width));
    m_.Tracer().Record(m_.Clock().NowNs(), Space::Io, Dir::Read, 0xCFC + offset, width, value, AccessStatus::Unclaimed);
    return AccessStatus::Unclaimed;
  }
  value = m_.ConfigRead(TargetOffset(a, offset), width, Via::Port);
  return AccessStatus::Ok;
}

AccessStatus ConfigDataPort::Write(std::uint32_t offset, unsigned width, std::uint32_t value) {
  const std::uint32_t a = address_.Value();
  if (!(a & 0x80000000)) {
    m_.Tracer().Record(m_.Clock().NowNs(), Space::Io, Dir::Write, 0xCFC + offset, width, value, AccessStatus::Unclaimed);
    return AccessStatus::Unclaimed;
  }
  m_.ConfigWrite(TargetOffset(a, offset), width, value, Via::Port);
  return AccessStatus::Ok;
}

std::uint32_t ConfigDataPort::Peek(std::uint32_t offset, unsigned width) const {
  const std::uint32_t a = address_.Value();
  // All ones in the access width, the same value Read gives, but nothing is traced.
  if (!(a & 0x80000000)) return std::uint32_t(WidthMask(width));
  const std::uint32_t t = TargetOffset(a, offset);
  return std::uint32_t(m_.Peek(Location{Space::Cfg, t, width}).value_or(WidthMask(width)));
}

void AddConfigPorts(Machine& m) {
  auto& address = m.Own<ConfigAddressPort>();
  auto& data = m.Own<ConfigDataPort>(m, address);
  m.Io().AddFixed(&address, 0xCF8, 4, 1u << 4);  // dword accesses only; 0xCF9 bytes go elsewhere
  m.Io().AddFixed(&data, 0xCFC, 4);
}

}  // namespace sim::hw
