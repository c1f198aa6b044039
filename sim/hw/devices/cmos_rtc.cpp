/*
 * Serves two index/data port pairs over one 256-byte array, so a data access depends on the index
 * written before it. Port reads go through ReadData, which may clear flags, while Peek and the
 * CMOS location use Byte, which changes nothing. Port writes respect the read-only registers;
 * board writes bypass those guards.
 */
#include "sim/hw/devices/cmos_rtc.h"

namespace sim::hw {

using namespace rtc;

bool CmosRtc::UpdateInProgress() const {
  if (updateStuck_) return true;
  // Bits 6:4 must hold 2 for the divider to run: the default 0x26 gives (0x26 >> 4) & 7 = 2.
  const bool dividerRuns = ((bytes_[kRegA] >> 4) & 7) == 2;
  if (!dividerRuns || (bytes_[kRegB] & kSet)) return false;
  // No timer is needed, as the bit follows from the clock alone: it reads 1 from 999,756,000 ns
  // into a second up to the next one.
  const std::uint64_t intoSecond = clock_.NowNs() % 1'000'000'000ull;
  return intoSecond >= 1'000'000'000ull - kUpdateWindowNs;
}

std::uint8_t CmosRtc::Byte(std::uint8_t offset) const {
  std::uint8_t v = bytes_[offset];
  if (offset == kRegA) v = std::uint8_t((v & ~kUip) | (UpdateInProgress() ? kUip : 0));
  return v;
}

std::uint8_t CmosRtc::ReadData(std::uint8_t index) {
  const std::uint8_t v = Byte(index);
  if (index == kRegC) bytes_[kRegC] = 0;  // flags clear on read
  return v;
}

AccessStatus CmosRtc::Read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
  if (width != 1) return AccessStatus::Unclaimed;
  switch (offset) {
    // With no signal connected, or its level low, the index port floats high, yet the index itself
    // stays in use for port 0x71.
    case 0: value = (indexReadable_ && indexReadable_->Level()) ? lastIndex70_ : 0xFF; break;
    case 1: value = ReadData(lastIndex70_ & 0x7F); break;
    case 2: value = index72_; break;
    case 3: value = ReadData(index72_); break;
  }
  return AccessStatus::Ok;
}

AccessStatus CmosRtc::Write(std::uint32_t offset, unsigned width, std::uint32_t value) {
  if (width != 1) return AccessStatus::Unclaimed;
  const std::uint8_t v = std::uint8_t(value);
  auto store = [&](std::uint8_t index) {
    if (index == kRegD) return;  // read-only: valid RAM and time
    if (index == kRegA) {
      // Keeps the stored UIP bit and takes the other seven: 0xA6 written over 0x26 leaves 0x26.
      bytes_[index] = std::uint8_t((bytes_[index] & kUip) | (v & ~kUip));
      return;
    }
    if (index == kRegC) return;
    bytes_[index] = v;
  };
  switch (offset) {
    case 0: lastIndex70_ = v; break;
    case 1: store(lastIndex70_ & 0x7F); break;
    case 2: index72_ = v; break;
    case 3: store(index72_); break;
  }
  return AccessStatus::Ok;
}

std::uint32_t CmosRtc::Peek(std::uint32_t offset, unsigned) const {
  switch (offset) {
    case 0: return lastIndex70_;
    case 1: return Byte(lastIndex70_ & 0x7F);
    case 2: return index72_;
    default: return Byte(index72_);
  }
}

bool CmosRtc::Poke(std::uint32_t offset, unsigned width, std::uint32_t value) {
  // The ports as the board sees them: an index port takes the index, a data port stores the
  // byte the index names, as software would have left them.
  if (width != 1) return false;
  const std::uint8_t v = std::uint8_t(value);
  switch (offset) {
    case 0: lastIndex70_ = v; return true;
    // Skips the guards of Write, so the board can set registers C and D too.
    case 1: bytes_[lastIndex70_ & 0x7F] = v; return true;
    case 2: index72_ = v; return true;
    case 3: bytes_[index72_] = v; return true;
  }
  return false;
}

bool CmosRtc::SetByte(std::uint32_t offset, std::uint32_t value) {
  if (offset > 0xFF) return false;
  bytes_[offset] = std::uint8_t(value);
  return true;
}

void CmosRtc::SetPowerLost(bool lost) {
  powerLost_ = lost;
  if (lost) bytes_[kRegD] = 0;
}

CmosRtc& AddCmosRtc(Machine& m, const CmosSettings& s) {
  auto& rtc = m.Own<CmosRtc>(m.Clock());
  rtc.SetUpdateStuck(s.updateStuck);
  // A valid RTC by default: divider running, 24-hour binary-coded time, valid RAM.
  rtc.SetByte(kRegA, 0x26);
  rtc.SetByte(kRegB, 0x02);
  rtc.SetByte(kRegD, kVrt);
  // Has to follow the kRegD line above: it zeroes that register when power was lost, and passing
  // false restores nothing.
  rtc.SetPowerLost(s.powerLost);
  m.Io().AddFixed(&rtc, 0x70, 4);
  m.SetCmos(&m.Own<CmosLocation>(rtc));
  return rtc;
}

}  // namespace sim::hw
