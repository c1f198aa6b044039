/*
 * Turns elapsed virtual time into lane-error counts, one stretch at a time. Each block remembers
 * when its open stretch began and which lanes it covers; Pending asks the lane model what that
 * stretch is worth, and Account adds it to the count register and opens the next one. Register
 * writes arrive through LanesChanged and ControlWritten, count reads through WindowRegs::Read.
 * Hooks run after a register has changed, so the old stretch has to be valued from the remembered
 * lanes, not from the registers.
 */
#include "sim/hw/devices/error_counters.h"

#include <algorithm>

namespace sim::hw {

using namespace errorcounters;

ErrorCounters::WindowRegs::WindowRegs(ErrorCounters& owner)
    : RegisterBlockDevice("error-counters-window", kWindowSize), owner_(owner) {
  for (unsigned p = 0; p < kBlocks; ++p) {
    const RegisterSpec regs[] = {
        {Control(p), 4, 0, 0, 0, "ERRCNT_CTL", Well::Core, kWidth32},
        {EventSelect(p), 4, 0, 0, 0, "ERRCNT_EVSEL", Well::Core, kWidth32},
        {MaskWord(p), 4, 0, 0, 0, "ERRCNT_MASK", Well::Core, kWidth32},
        // The hardware's count: firmware reads it, only a block reset clears it.
        {Count(p), 4, 0, 0xFFFFFFFF, 0, "ERRCNT_COUNT", Well::Core, kWidth32},
    };
    Regs().Define(regs);
    Regs().OnWrite(Control(p), [this, p](const RegisterWrite& w) { owner_.ControlWritten(p, w); });
    Regs().OnWrite(EventSelect(p), [this](const RegisterWrite&) { owner_.LanesChanged(); });
  }
}

AccessStatus ErrorCounters::WindowRegs::Read(std::uint32_t offset, unsigned width, std::uint32_t& value) {
  // Any overlap with a count is enough: a 2-byte read at 0x0E touches block 0's count at 0x0C to
  // 0x0F, so block 0 is brought up to date before storage is read.
  for (unsigned p = 0; p < kBlocks; ++p)
    if (offset < Count(p) + 4 && offset + width > Count(p)) owner_.Account(p);
  return RegisterBlockDevice::Read(offset, width, value);
}

std::uint32_t ErrorCounters::WindowRegs::Peek(std::uint32_t offset, unsigned width) const {
  std::uint32_t value = RegisterBlockDevice::Peek(offset, width);
  // A peek of exactly one count shows the pending stretch; anything wider shows storage.
  for (unsigned p = 0; p < kBlocks; ++p)
    if (offset == Count(p) && width == 4) value += owner_.Pending(p);
  return value;
}

ErrorCounters::ErrorCounters(const PciIdentity& id, VirtualClock& clock)
    : PciFunction("error-counters", id), clock_(clock), window_(*this) {
  DefineBar(0, kWindowSize, 0x4);  // 64-bit memory
  Config().Define({kBarHigh, 4, 0, 0, 0, "BAR0_HI", Well::Core, 0, true});
}

Range ErrorCounters::WindowRange() const {
  // A nonzero upper half would place the window above 4 GiB, so the range is then reported as not
  // decoded.
  const bool below4G = Config().Get(kBarHigh, 4) == 0;
  return {BarBase(0), kWindowSize, Visible() && BarDecodes(0) && below4G && BarBase(0) != 0};
}

// An event select of 0xA101 passes as event 0xA1 on port 1; a port field of 3 names no port, so
// that block stays idle.
bool ErrorCounters::Armed(unsigned p) const {
  const RegisterFile& r = window_.Regs();
  const std::uint32_t control = r.Get(Control(p), 4), event = r.Get(EventSelect(p), 4);
  return started_ && (control & kControlCount) && !(control & kControlReset) &&
         (event & kEventMask) >> kEventShift == kEventLaneErrors && (event & kEventPortMask) < kBlocks;
}

std::uint32_t ErrorCounters::PeekCount(unsigned p) const {
  return p < kBlocks ? window_.Regs().Get(Count(p), 4) + Pending(p) : 0;
}

bool ErrorCounters::Counting(unsigned p) const { return p < kBlocks && Armed(p); }

std::uint32_t ErrorCounters::Pending(unsigned p) const {
  const Block& b = blocks_[p];
  const std::uint64_t now = clock_.NowNs();
  if (b.lanes.empty() || !source_.model || now <= b.sinceNs) return 0;
  return source_.model->PortErrorsDuring(b.lanes, now - b.sinceNs, b.samples);
}

// With sinceNs at 1000 and the clock at 5000, the 4000 ns are added under the current sample index
// and the next stretch starts at 5000. A second call at the same instant adds nothing and uses up
// no index.
void ErrorCounters::Account(unsigned p) {
  Block& b = blocks_[p];
  const std::uint64_t now = clock_.NowNs();
  if (now > b.sinceNs) {
    if (!b.lanes.empty() && source_.model) {
      RegisterFile& r = window_.Regs();
      // A 32-bit counter wraps; the firmware subtracts two readings in 32-bit arithmetic.
      r.Set(Count(p), 4, r.Get(Count(p), 4) + Pending(p));
      ++b.samples;
    }
    b.sinceNs = now;
  }
  const std::uint32_t port = window_.Regs().Get(EventSelect(p), 4) & kEventPortMask;
  b.lanes = Armed(p) && source_.lanes ? source_.lanes(port) : std::vector<link::LaneUnderCount>{};
}

void ErrorCounters::LanesChanged() {
  for (unsigned p = 0; p < kBlocks; ++p) Account(p);
}

void ErrorCounters::ControlWritten(unsigned p, const RegisterWrite& w) {
  // Reset wins when the same write also carries the start bit. The block's sample index is kept,
  // so later stretches do not repeat earlier samples.
  if (w.Set(kControlReset)) {
    window_.Regs().Set(Count(p), 4, 0);
    if (p == 0) started_ = false;
  } else if (p == 0 && w.Set(kControlStartGroup)) {
    started_ = true;
  }
  // The stretch before the write was counted (or not) as the block stood; a reset drops it.
  if (w.Set(kControlReset)) blocks_[p].sinceNs = clock_.NowNs();
  LanesChanged();
}

void ErrorCounters::PlatformReset(ResetKind kind) {
  PciFunction::PlatformReset(kind);
  window_.PlatformReset(kind);
  started_ = false;
  // Unlike a block reset, this also restarts the sample index at 0 and drops the open stretch
  // uncounted.
  blocks_ = {};
  for (Block& b : blocks_) b.sinceNs = clock_.NowNs();
}

ErrorCounters& AddErrorCounters(Machine& m, HostBridge& hb, const ErrorCounterSettings& s) {
  const std::uint16_t vendor = std::uint16_t(hb.Config().Get(pcicfg::kVendorId, 2));
  auto fn = std::make_unique<ErrorCounters>(PciIdentity{vendor, s.deviceId, 0x06, kClassOtherSignalProcessing, 0},
                                            m.Clock());
  // The reference stays valid after the move below, which hands over ownership without moving the
  // object.
  ErrorCounters& ref = *fn;
  hb.HideUnlessEnabled(ref, hostbridge::kEnableErrorCounters);
  m.Pci().AttachRoot(kDevice, kFunction, std::move(fn));
  m.Mem().Add(&ref.Window(), [&ref] { return ref.WindowRange(); });
  return ref;
}

}  // namespace sim::hw
