/*
 * A write carrying the request bit raises busy and arms one timed event that lowers it again; a
 * platform reset cancels that event and empties the record.
 */
#include "sim/hw/devices/busy_register.h"

namespace sim::hw {

BusyRegister::BusyRegister(VirtualClock& clock, const BusyRegisterSpec& spec)
    : RegisterBlockDevice(spec.name, 4), clock_(clock), spec_(spec), done_(clock) {
  Regs().Define({0, 4, 0, spec_.busyBit, 0, spec_.name.c_str()});
  Regs().OnWrite(0, [this](const RegisterWrite& w) {
    if (!w.Set(spec_.requestBit)) return;
    ++requests_;
    lastRequestNs_ = clock_.NowNs();
    // ClearedNs stays empty until this newest request finishes.
    clearedNs_.reset();
    Regs().SetBits(0, 4, spec_.busyBit);
    if (spec_.stuck) {
      done_.Cancel();
      return;
    }
    done_.In(spec_.busyNs, [this] {
      Regs().ClearBits(0, 4, spec_.busyBit);
      clearedNs_ = clock_.NowNs();
    });
  });
}

void BusyRegister::PlatformReset(ResetKind kind) {
  RegisterBlockDevice::PlatformReset(kind);
  // A completion left armed would record a clear time after the reset.
  done_.Cancel();
  requests_ = 0;
  lastRequestNs_.reset();
  clearedNs_.reset();
}

}  // namespace sim::hw
