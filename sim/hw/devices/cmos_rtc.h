// CMOS and the real-time clock behind ports 0x70/0x71 (index with the NMI-mask bit 7, bytes
// 0x00-0x7F) and 0x72/0x73 (the full 256 bytes). The update-in-progress bit of register A rises
// for the last 244 us of every virtual second while the divider runs and SET is clear.
// The bytes live in the RTC well: a platform reset keeps them.
#pragma once
#include <array>
#include <functional>

#include "sim/hw/device.h"
#include "sim/hw/machine.h"

namespace sim::hw {

namespace rtc {
inline constexpr std::uint8_t kRegA = 0x0A, kRegB = 0x0B, kRegC = 0x0C, kRegD = 0x0D;
inline constexpr std::uint8_t kUip = 0x80, kSet = 0x80, kVrt = 0x80;
inline constexpr std::uint64_t kUpdateWindowNs = 244'000;
}  // namespace rtc

class CmosRtc : public RangeDevice {
 public:
  explicit CmosRtc(const VirtualClock& clock) : clock_(clock) { bytes_.fill(0); }

  std::string_view Name() const override { return "cmos-rtc"; }
  AccessStatus Read(std::uint32_t offset, unsigned width, std::uint32_t& value) override;
  AccessStatus Write(std::uint32_t offset, unsigned width, std::uint32_t value) override;
  std::uint32_t Peek(std::uint32_t offset, unsigned width) const override;
  bool Poke(std::uint32_t offset, unsigned width, std::uint32_t value) override;

  // A byte as software would read it (UIP computed), by CMOS offset; for locations.
  std::uint8_t Byte(std::uint8_t offset) const;
  // Board content of a byte, by CMOS offset.
  bool SetByte(std::uint32_t offset, std::uint32_t value);
  bool NmiMasked() const { return (lastIndex70_ & 0x80) != 0; }

  // Fault: update-in-progress never clears.
  void SetUpdateStuck(bool stuck) { updateStuck_ = stuck; }
  // The RTC's battery ran out before this run: the hub's RTC well says so (GEN_PMCON_3 bit 2)
  // and register D reports the RAM and time invalid.
  void SetPowerLost(bool lost);
  bool PowerLostAtStart() const { return powerLost_; }
  // Whether port 0x70 reads back the last index written (the hub gates this with an alternate
  // access mode); otherwise reads of it float high.
  void SetIndexReadable(const Signal& readable) { indexReadable_ = &readable; }

 private:
  bool UpdateInProgress() const;
  std::uint8_t ReadData(std::uint8_t index);

  const VirtualClock& clock_;
  std::array<std::uint8_t, 256> bytes_;
  std::uint8_t lastIndex70_ = 0, index72_ = 0;
  bool updateStuck_ = false;
  bool powerLost_ = false;
  const Signal* indexReadable_ = nullptr;
};

// The CMOS location space forwards here; offsets are CMOS byte numbers.
class CmosLocation : public RangeDevice {
 public:
  explicit CmosLocation(CmosRtc& rtc) : rtc_(rtc) {}
  std::string_view Name() const override { return "cmos"; }
  AccessStatus Read(std::uint32_t o, unsigned, std::uint32_t& v) override { v = rtc_.Byte(std::uint8_t(o)); return AccessStatus::Ok; }
  AccessStatus Write(std::uint32_t o, unsigned, std::uint32_t v) override { rtc_.SetByte(o, v); return AccessStatus::Ok; }
  std::uint32_t Peek(std::uint32_t o, unsigned) const override { return rtc_.Byte(std::uint8_t(o)); }
  bool Poke(std::uint32_t o, unsigned, std::uint32_t v) override { return rtc_.SetByte(o, v); }

 private:
  CmosRtc& rtc_;
};

// Board section "cmos": "update_stuck" (bool), "power_lost" (bool). Initial bytes come through "init" (cmos:0x..).
struct CmosSettings {
  bool updateStuck = false, powerLost = false;
};
CmosRtc& AddCmosRtc(Machine& m, const CmosSettings& settings);

}  // namespace sim::hw
