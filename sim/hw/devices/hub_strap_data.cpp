#include "sim/hw/devices/hub_strap_data.h"

namespace sim::hw {

using namespace strapdata;

HubStrapData::HubStrapData(std::uint16_t word, bool valid, bool locked) : RegisterBlockDevice("hub-strap-data", kBlockSize) {
  const RegisterSpec regs[] = {
      {kLock, 4, locked ? 1u : 0u, 0xFFFFFFFE, 0, "STRP_LOCK"},
      {kValid, 4, valid ? 1u : 0u, 0xFFFFFFFE, 0, "STRP_VALID"},
      {kData, 2, word, 0, 0, "STRP_DATA"},
  };
  Regs().Define(regs);
  // Locked: the lock stays, the word and its valid bit hold; writes are taken and dropped.
  for (const auto& r : regs) Regs().WritableWhen(r.offset, [this] { return !Locked(); });
}

HubStrapData& AddHubStrapData(Machine& m, const HubStrapSettings& s) {
  auto& d = m.Own<HubStrapData>(s.value, s.valid, s.locked);
  m.AttachAt(m.Mem(), decoder::kRcba, d, kBlockOffset, kBlockSize, kPriorityRegisterWindow);
  return d;
}

}  // namespace sim::hw
