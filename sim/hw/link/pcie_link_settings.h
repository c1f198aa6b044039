// What a board says about one PCI Express link: how long training and 8 GT/s equalization take,
// what the device at the far end can do, and how the link misbehaves. Plain values the board
// loader fills; the register side of the near end (its capabilities, target speed, powered lanes)
// is not here, because firmware writes it and the device owning those registers feeds it to the
// link as it changes.
#pragma once
#include <cstdint>
#include <stdexcept>

namespace sim::hw::link {

// Link speeds in the encoding of the Link Capabilities, Link Control 2 and Link Status registers.
inline constexpr unsigned kSpeed2_5GT = 1, kSpeed5GT = 2, kSpeed8GT = 3;
// The widths a link trains to; a link never runs at a width between two of these.
inline constexpr unsigned kLinkWidths[] = {1, 2, 4, 8, 16};
inline constexpr unsigned kMaxLinkWidth = 16;
// Longest training or equalization time a board may give: far beyond any real link, short enough
// that a time typed in the wrong unit is caught.
inline constexpr std::uint64_t kMaxLinkTimeNs = 10'000'000'000ull;  // 10 s

// Settings that cannot describe a link. what() is one line, "PATH: problem", with PATH relative
// to the link's settings (for example "partner/maxWidth"); the board loader prefixes its own.
struct PcieLinkSettingsError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The device at the far end of the link (the card in a slot, the hub's end of DMI).
struct PcieLinkPartnerSettings {
  bool present = true;            // presence detect follows this
  unsigned maxSpeed = kSpeed8GT;  // its Link Capabilities speed, 1 to 3
  unsigned maxWidth = 16;         // its Link Capabilities width, one of kLinkWidths
};

// How the link fails. Several may be set; each acts where the comment says.
struct PcieLinkFaults {
  // Every training starts and never ends: the training bit stays set, the link never comes up.
  bool neverTrains = false;
  // Not 0: the link never trains faster than this speed (1 to 3), whatever both ends allow.
  unsigned speedCap = 0;
  // Equalization for 8 GT/s runs its time and fails: the link settles at 5 GT/s with
  // Equalization Complete clear.
  bool equalizationNeverCompletes = false;
  // A retrain ends with the link down (training clear, data link inactive); only a fresh
  // training (link enabled again, the partner out of reset, a platform reset) brings it back.
  bool dropsAfterRetrain = false;
  // A fresh training ends with the link down; only a retrain brings it up (a port the firmware
  // has to kick).
  bool trainsOnlyAfterRetrain = false;
  // Not 0: a training that would settle faster than this speed (1 to 3) ends with the link down
  // instead of slowing down by itself; the firmware has to lower the target speed and retrain
  // (a device that only answers at 2.5 GT/s).
  unsigned failsAboveSpeed = 0;
};

struct PcieLinkSettings {
  std::uint64_t trainingNs = 1'000'000;      // from the start of training to the link up
  std::uint64_t equalizationNs = 2'000'000;  // 8 GT/s only: from training done to equalized
  PcieLinkPartnerSettings partner;
  PcieLinkFaults faults;
};

// Throws PcieLinkSettingsError naming the first field that cannot describe a link.
void ValidatePcieLinkSettings(const PcieLinkSettings& settings);

}  // namespace sim::hw::link
