/*
 * Rejects board settings that cannot describe a link. The checks run in a fixed order and the
 * first bad field throws through Fail, so later ones go unreported; PcieLink's constructor
 * validates before it copies the settings.
 */
#include "sim/hw/link/pcie_link_settings.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace sim::hw::link {

namespace {

[[noreturn]] void Fail(const std::string& field, const std::string& problem) {
  throw PcieLinkSettingsError(field + ": " + problem);
}

// Exactly 10 s still passes; 0 does not.
void CheckTime(const std::string& field, std::uint64_t ns) {
  if (ns == 0 || ns > kMaxLinkTimeNs)
    Fail(field, std::to_string(ns) + " is not a link time (1 ns to 10 s, given in ns)");
}

bool IsSpeed(unsigned s) { return s >= kSpeed2_5GT && s <= kSpeed8GT; }

}  // namespace

void ValidatePcieLinkSettings(const PcieLinkSettings& s) {
  CheckTime("trainingNs", s.trainingNs);
  CheckTime("equalizationNs", s.equalizationNs);
  if (!IsSpeed(s.partner.maxSpeed))
    Fail("partner/maxSpeed", std::to_string(s.partner.maxSpeed) + " is not a speed (1, 2 or 3)");
  // Membership, not a range: 12 lies between 1 and 16 but is refused.
  if (std::find(std::begin(kLinkWidths), std::end(kLinkWidths), s.partner.maxWidth) == std::end(kLinkWidths))
    Fail("partner/maxWidth", std::to_string(s.partner.maxWidth) + " is not a link width (1, 2, 4, 8 or 16)");
  // 0 has to be let through first, because IsSpeed refuses it.
  if (s.faults.speedCap != 0 && !IsSpeed(s.faults.speedCap))
    Fail("faults/speedCap", std::to_string(s.faults.speedCap) + " is not a speed (0 for none, 1, 2 or 3)");
  // 0 switches this fault off, and TrainingDone skips its speed test then.
  if (s.faults.failsAboveSpeed != 0 && !IsSpeed(s.faults.failsAboveSpeed))
    Fail("faults/failsAboveSpeed", std::to_string(s.faults.failsAboveSpeed) + " is not a speed (0 for none, 1, 2 or 3)");
  // Together these leave no training that could succeed; a board meaning that says neverTrains.
  if (s.faults.dropsAfterRetrain && s.faults.trainsOnlyAfterRetrain)
    Fail("faults/dropsAfterRetrain", "contradicts faults/trainsOnlyAfterRetrain (use neverTrains for a dead link)");
}

}  // namespace sim::hw::link
