#include "sim/hw/devices/rcba_control.h"

#include <string>

namespace sim::hw {

using namespace rcbactl;

namespace {
constexpr std::uint32_t L(std::uint32_t rcbaOffset) { return rcbaOffset - kBlockOffset; }

struct Window {
  std::uint32_t offset, size;  // from Rcba
};
constexpr Window kWindows[] = {
    {0x31FC, 4}, {kThrottlePinsHigh, 4}, {kThrottlePins, 4}, {kHpetControl, 4}, {kLanControl, 8},
    {kResetPending, 12}, {kLanRegion, 4},
};

// One mapped window onto the device's registers.
class RcbaControlView : public RangeDevice {
 public:
  RcbaControlView(RcbaControl& dev, std::uint32_t base) : dev_(dev), base_(base) {}
  std::string_view Name() const override { return dev_.Name(); }
  AccessStatus Read(std::uint32_t o, unsigned w, std::uint32_t& v) override { return dev_.Read(base_ + o, w, v); }
  AccessStatus Write(std::uint32_t o, unsigned w, std::uint32_t v) override { return dev_.Write(base_ + o, w, v); }
  std::uint32_t Peek(std::uint32_t o, unsigned w) const override { return dev_.Peek(base_ + o, w); }
  bool Poke(std::uint32_t o, unsigned w, std::uint32_t v) override { return dev_.Poke(base_ + o, w, v); }

 private:
  RcbaControl& dev_;
  std::uint32_t base_;
};
}  // namespace

RcbaControl::RcbaControl(SignalSet& signals) : RegisterBlockDevice("rcba-control", 0x1000), signals_(signals) {
  const RegisterSpec regs[] = {
      // bits 7:0 range select, bit 8 range enable, bit 11 entry mode
      {L(kIoApicControl), 2, 0x0000, 0, 0, "OIC", Well::Core, 0, true},
      {L(kThrottlePinsHigh), 4, 0, 0, 0, "THROTTLE_PINS_HI"},
      {L(kThrottlePins), 4, 0, 0, 0, "THROTTLE_PINS"},
      // bit 7 decode enable, bits 1:0 page select
      {L(kHpetControl), 4, 0x00, 0xFFFFFF7C, 0, "HPTC", Well::Core, 0, true},
      // bit 5 LAN controller disabled; RTC well (see PlatformReset)
      {L(kLanControl), 1, 0x00, 0, 0, "BUC", Well::Rtc},
      {L(kFunctionDisable), 4, 0, 0, 0, "FD", Well::Core, 0, true},
      // bit 7: the hub wants a reset before anything changes; status only
      {L(kResetPending), 1, 0x00, 0xFF, 0, "RST_PENDING"},
      {L(kResetControl), 4, 0, 0, 0, "RST_CTL"},
      // the LAN's flash region, base and limit; 0x7FFF: none
      {L(kLanRegion), 4, 0x00020001, 0xFFFFFFFF, 0, "FREG3"},
  };
  Regs().Define(regs);
  Regs().OnWrite(L(kFunctionDisable), [this](const RegisterWrite&) { DriveFunctionDisables(); });
  Regs().OnWrite(L(kLanControl), [this](const RegisterWrite&) { DriveSignals(); });
}

void RcbaControl::DriveSignals() {
  DriveFunctionDisables();
  signals_[signals::kHubLanDisabled].Drive((Reg(kLanControl, 1) & kLanDisabled) != 0);
}

void RcbaControl::DriveFunctionDisables() {
  const std::uint32_t fd = Reg(kFunctionDisable, 4);
  for (unsigned bit = 0; bit < 32; ++bit) signals_[signals::HubFunctionDisabled(bit)].Drive((fd >> bit) & 1);
}

void RcbaControl::PlatformReset(ResetKind kind) {
  RegisterBlockDevice::PlatformReset(kind);
  DriveSignals();
}

bool RcbaControl::Poke(std::uint32_t offset, unsigned width, std::uint32_t value) {
  const bool ok = RegisterBlockDevice::Poke(offset, width, value);
  // A pending reset request is state the reset itself ends, not a value a reset returns to.
  const std::uint32_t pending = L(kResetPending);
  if (ok && offset <= pending && pending < offset + width) {
    const std::uint32_t byte = Regs().Get(pending, 1);
    Regs().SetResetValue(pending, 1, 0);
    Regs().Set(pending, 1, byte);
  }
  DriveSignals();
  return ok;
}

bool RcbaControlHolds(std::uint64_t offset, unsigned width) {
  for (const auto& w : kWindows)
    if (offset >= w.offset && offset + width <= w.offset + w.size) return true;
  return false;
}

RcbaControl& AddRcbaControl(Machine& m, const RcbaControlSettings& s) {
  auto& dev = m.Own<RcbaControl>(m.Signals());
  dev.Poke(L(kLanRegion), 4, s.lanRegion);
  for (const auto& c : s.init) dev.Poke(L(c.offset), c.width, c.value);
  // Only the registers modelled here are mapped, each in front of whatever else the block holds,
  // so the block's other registers keep their own models.
  for (const auto& w : kWindows) {
    auto& view = m.Own<RcbaControlView>(dev, L(w.offset));
    m.AttachAt(m.Mem(), decoder::kRcba, view, w.offset, w.size, kPriorityRegisterWindow);
  }
  // The windows these registers place.
  m.Mem().AddDecoder(decoder::kHpet, [&dev] {
    const std::uint32_t control = dev.Reg(kHpetControl, 4);
    return Range{0xFED00000u + 0x1000 * (control & 3), 0x400, (control & 0x80) != 0};
  });
  m.Mem().AddDecoder(decoder::kIoApic, [&dev] {
    const std::uint32_t control = dev.Reg(kIoApicControl, 2);
    return Range{0xFEC00000u | (control & 0xFF) << 12, 0x100, (control & 0x100) != 0};
  });
  dev.DriveSignals();  // from the content the board gave
  return dev;
}

}  // namespace sim::hw
