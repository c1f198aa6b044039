// The processor's voltage and ratio mailbox in MSR 0x150, from the board's "cpu.vf_mailbox".
#include <set>

#include "sim/board/machine_build.h"
#include "sim/hw/devices/vf_mailbox.h"
#include "sim/hw/location.h"

namespace sim::board {
namespace {

// Millivolts the board writes, held as the processor's units: a target fits 12 bits, an offset
// the 11-bit two's-complement field.
std::uint16_t TargetUnits(const BoardNode& n, std::uint16_t defUnits) {
  const std::int64_t mv = n.Signed("target_mv", hw::VfMvFromUnits(defUnits), 0, 3999);
  return std::uint16_t(hw::VfUnitsFromMv(std::int32_t(mv)));
}
std::int16_t OffsetUnits(const BoardNode& n, std::int16_t defUnits) {
  const std::int64_t mv = n.Signed("offset_mv", hw::VfMvFromUnits(defUnits), -1000, 999);
  return std::int16_t(hw::VfUnitsFromMv(std::int32_t(mv)));
}

void ReadDomain(const BoardNode& n, hw::VfDomainSpec& d) {
  d.present = n.Bool("present", d.present);
  d.capMaxRatio = n.Num<std::uint8_t>("max_ratio", d.capMaxRatio);
  d.capBits = std::uint8_t(n.Number("capability_bits", d.capBits, 0x7));
  const BoardNode s = n.Child("settings");
  d.settings.maxRatio = s.Num<std::uint8_t>("max_ratio", d.settings.maxRatio);
  d.settings.voltageMode = std::uint8_t(s.Number("voltage_mode", d.settings.voltageMode, 1));
  d.settings.targetUnits = TargetUnits(s, d.settings.targetUnits);
  d.settings.offsetUnits = OffsetUnits(s, d.settings.offsetUnits);
  const BoardNode codes = n.Child("codes");
  d.readCapabilitiesCode = codes.Num<std::uint8_t>("read_capabilities", d.readCapabilitiesCode);
  d.readSettingsCode = codes.Num<std::uint8_t>("read_settings", d.readSettingsCode);
  d.writeSettingsCode = codes.Num<std::uint8_t>("write_settings", d.writeSettingsCode);
  d.unsteady = n.Bool("unsteady", d.unsteady);
  if (n.Has("busy_us")) {
    const std::uint64_t us = n.Number("busy_us", 0, 1'000'000);
    if (us == 0) n.Fail("busy_us", "a command takes at least 1 us");
    d.busyNs = us * 1000;
  }
}

hw::VfMailboxSettings ReadMailbox(const BoardNode& cpu) {
  const BoardNode n = cpu.Child("vf_mailbox");
  hw::VfMailboxSettings s;
  // A processor whose five domains all report the three capability bits and hold no setting
  // beyond domain 1's ratio; the maximum ratio of domain 1 is 40.
  s.domains[0].capMaxRatio = 40;
  s.domains[0].settings.maxRatio = 40;
  const std::uint64_t busyUs = n.Number("busy_us", 10, 1'000'000);
  if (busyUs == 0) n.Fail("busy_us", "a command takes at least 1 us");
  s.busyNs = busyUs * 1000;
  s.staysBusy = n.Bool("stays_busy", false);
  const BoardNode domains = n.Child("domains");
  std::set<std::uint64_t> seen;
  for (const auto& key : domains.Keys()) {
    const auto d = BoardNode::ParseNumber(Json(key));
    if (!d || *d < 1 || *d > hw::vfmail::kDomains) domains.Fail(key, "a domain is a number from 1 to 5");
    if (!seen.insert(*d).second) domains.Fail(key, "domain " + std::to_string(*d) + " is given twice");
    ReadDomain(domains.Child(key), s.domains[*d - 1]);
  }
  return s;
}

const DeviceRegistry::Add kVfMailbox{{14, "vf-mailbox", [](MachineBuild& b) {
                                         const BoardNode cpu = b.root.Child("cpu");
                                         // The register is the mailbox's: plain content would hide it.
                                         if (b.machine.Peek(hw::Location{hw::Space::Msr, hw::vfmail::kMsr, 8}))
                                           cpu.Fail("msrs", "MSR 0x150 is the voltage and ratio mailbox; describe it in cpu.vf_mailbox");
                                         hw::AddVfMailbox(b.machine, ReadMailbox(cpu));
                                       }}};

}  // namespace
}  // namespace sim::board
