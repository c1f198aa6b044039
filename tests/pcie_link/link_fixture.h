// A link on its own clock with short, distinct times, and a recorder of what its observers heard,
// so a test can say exactly when each change happened.
#pragma once
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/hw/clock.h"
#include "sim/hw/link/pcie_link.h"

namespace pcie_link_test {

using namespace sim::hw;
using namespace sim::hw::link;

inline constexpr std::uint64_t kTrainNs = 1'000, kEqualizeNs = 3'000;

inline PcieLinkSettings ShortSettings() {
  PcieLinkSettings s;
  s.trainingNs = kTrainNs;
  s.equalizationNs = kEqualizeNs;
  return s;
}

inline std::string Describe(const PcieLinkStatus& s) {
  std::ostringstream o;
  o << PcieLinkStateName(s.state) << " speed " << s.speed << " x" << s.width << (s.dataLinkActive ? " active" : "")
    << (s.equalizationComplete ? " equalized" : "") << " phases " << s.equalizationPhases
    << (s.partnerPresent ? " present" : " empty");
  return o.str();
}

struct Heard {
  std::uint64_t atNs;
  PcieLinkStatus status;
};

struct LinkFixture {
  explicit LinkFixture(const PcieLinkSettings& settings = ShortSettings(), const PcieLinkNearEnd& nearEnd = {})
      : link(std::make_unique<PcieLink>(clock, settings, nearEnd)) {
    link->Observe([this](const PcieLinkStatus& s) { heard.push_back({clock.NowNs(), s}); });
  }
  const PcieLinkStatus& Status() const { return link->Status(); }
  // The whole story as text, for comparing two runs or reading a failure.
  std::string Story() const {
    std::string out;
    for (const Heard& h : heard) out += std::to_string(h.atNs) + ": " + Describe(h.status) + "\n";
    return out;
  }

  VirtualClock clock;
  std::unique_ptr<PcieLink> link;
  std::vector<Heard> heard;
};

}  // namespace pcie_link_test
