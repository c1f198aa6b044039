// One PCI Express link: the near end (a root port, the agent's end of DMI) whose registers the
// firmware programs, and the partner at the far end (a card in a slot, the hub's end of DMI).
// The model knows no register layout. The device that owns the near end's registers feeds the
// link what the firmware wrote (capabilities, target speed, powered lanes, Link Disable, Retrain)
// and maps the link's status back onto its own registers, through an observer or by reading
// Status() when a register is read.
//
// Training takes virtual time on the machine's clock. A link trains when Link Disable is clear,
// the partner is present and out of reset; when `trainingNs` has passed it comes up at the width
// and speed of pcie_link_negotiation.h, sampled at that moment (so a target speed written during
// training counts, as in hardware the speed is settled at the end). 8 GT/s needs equalization:
// after training the link is data-link active but still in recovery (training bit set, running
// at the speed it trained at) for `equalizationNs`, then runs at 8 GT/s with Equalization
// Complete set, or, when equalization fails (a board fault, or the lane model vetoing 8 GT/s
// through the Gen3Blocked callback, asked at that moment), at 5 GT/s with it clear.
//
// A retrain of a link that is up keeps the data link active and the current speed and width
// while it runs; a retrain to 8 GT/s of a link already equalized skips equalization unless the
// request asks to redo it (Link Control 3 Perform Equalization). A retrain, Link Disable, the
// partner's reset or a platform reset cancels whatever training was in flight; nothing stale
// fires later. Everything is a function of the inputs and the clock: two runs of the same
// sequence give the same states at the same times.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sim/hw/clock.h"
#include "sim/hw/link/pcie_link_settings.h"
#include "sim/hw/signal.h"

namespace sim::hw::link {

enum class PcieLinkState : std::uint8_t {
  Down,        // no link: no partner, the partner in reset, or a training that failed
  Disabled,    // Link Disable is set
  Training,    // training or retraining (the Link Status training bit)
  Equalizing,  // trained, equalizing for 8 GT/s (the training bit still set)
  Up,          // trained and settled
};
const char* PcieLinkStateName(PcieLinkState state);

// Equalization phases that succeeded, as Link Status 2 bits 2 to 4 report them (shifted down).
inline constexpr unsigned kEqualizationPhase1 = 1u << 0, kEqualizationPhase2 = 1u << 1,
                          kEqualizationPhase3 = 1u << 2;

// What a device maps onto its status registers.
struct PcieLinkStatus {
  PcieLinkState state = PcieLinkState::Down;
  unsigned speed = kSpeed2_5GT;        // current speed, 1 to 3 (2.5 GT/s while no link has trained)
  unsigned width = 0;                  // negotiated width; 0 while no link has trained
  bool dataLinkActive = false;         // Data Link Layer Link Active
  bool equalizationComplete = false;   // Link Status 2 Equalization Complete
  unsigned equalizationPhases = 0;     // kEqualizationPhase* bits
  bool partnerPresent = false;         // Slot Status Presence Detect State

  bool Training() const { return state == PcieLinkState::Training || state == PcieLinkState::Equalizing; }
  bool LinkUp() const { return state == PcieLinkState::Up; }
  bool operator==(const PcieLinkStatus&) const = default;
};

// The near end's register-held inputs. Read when a training ends, so changing one takes effect
// at the next training, as in hardware.
struct PcieLinkNearEnd {
  unsigned maxSpeed = kSpeed8GT;     // Link Capabilities bits 3:0
  unsigned maxWidth = 16;            // Link Capabilities bits 9:4
  unsigned targetSpeed = kSpeed8GT;  // Link Control 2 bits 3:0
  std::uint32_t poweredLanes = 0xFFFF;  // bit i: the link's lane i is powered (see LinkLaneMask)
  bool gen3Allowed = true;           // the processor's 8 GT/s fuse
};

class PcieLink {
 public:
  using Observer = std::function<void(const PcieLinkStatus&)>;
  using Gen3BlockedFn = std::function<bool()>;

  // The clock outlives the link. Settings are validated here (PcieLinkSettingsError). The link
  // starts training at once when nothing holds it.
  PcieLink(VirtualClock& clock, const PcieLinkSettings& settings, const PcieLinkNearEnd& nearEnd = {});
  PcieLink(const PcieLink&) = delete;
  PcieLink& operator=(const PcieLink&) = delete;

  // Near-end inputs (clamped where firmware may write nonsense; see pcie_link_negotiation.h).
  void SetNearEnd(const PcieLinkNearEnd& nearEnd);
  void SetMaxSpeed(unsigned speed) { near_.maxSpeed = speed; }
  void SetMaxWidth(unsigned width) { near_.maxWidth = width; }
  void SetTargetSpeed(unsigned speed) { near_.targetSpeed = speed; }
  void SetGen3Allowed(bool allowed) { near_.gen3Allowed = allowed; }
  // Powering down lanes the link is using retrains it at the width that is left (or takes it
  // down when lane 0 goes); powering lanes up takes effect at the next training.
  void SetPoweredLanes(std::uint32_t lanes);
  // Link Control Link Disable: set takes the link down and holds it; cleared, it trains afresh.
  void SetLinkDisable(bool disabled);
  // Link Control Retrain Link (and Link Control 3 Perform Equalization). Ignored while the link
  // is disabled or has nothing to train with; otherwise starts a retrain, replacing one in flight.
  void RequestRetrain(bool redoEqualization = false);

  // The partner.
  void SetPartnerPresent(bool present);
  void SetPartnerMaxSpeed(unsigned speed) { partnerMaxSpeed_ = speed; }
  void SetPartnerMaxWidth(unsigned width) { partnerMaxWidth_ = width; }
  // Held in reset: the link goes down and stays down; released, it trains afresh.
  void SetPartnerInReset(bool inReset);
  // Drives SetPartnerInReset from a line (a hub GPIO output): in reset while the line is at its
  // active level. Takes the line's level now. One line per link; a line driven after the link
  // is gone is ignored (signals cannot forget an observer).
  void WirePartnerReset(Signal& line, bool activeHigh);

  // The lane model's veto of 8 GT/s, asked each time an equalization ends (it reads the link,
  // never changes it).
  void SetGen3Blocked(Gen3BlockedFn blocked) { gen3Blocked_ = std::move(blocked); }

  // A platform reset: the clock has dropped every pending event (VirtualClock::CancelAll), so the
  // owning device calls this from its PlatformReset. Link Disable clears, the fault history is
  // forgotten, and the link trains afresh if nothing holds it. Which resets reach the link is
  // the device's choice (PERST# follows every platform reset on the boards modelled so far).
  void Reset();

  // Hears every change of Status(), after the change, in the order observers were added.
  void Observe(Observer observer) { observers_.push_back(std::move(observer)); }

  const PcieLinkStatus& Status() const { return status_; }
  const PcieLinkNearEnd& NearEnd() const { return near_; }
  const PcieLinkSettings& Settings() const { return settings_; }
  bool PartnerInReset() const { return partnerInReset_; }
  unsigned Retrains() const { return retrains_; }  // retrain requests that started a retrain

 private:
  enum class Training : std::uint8_t { Fresh, Retrain };
  bool Held() const { return disabled_ || !partnerPresent_ || partnerInReset_; }
  void Reevaluate();  // after a change of what holds the link
  void TakeDown(PcieLinkState state);
  void StartTraining(Training kind, bool redoEqualization);
  void TrainingDone(Training kind, bool redoEqualization);
  void EqualizationDone();
  void Notify();

  PcieLinkSettings settings_;
  PcieLinkNearEnd near_;
  unsigned partnerMaxSpeed_, partnerMaxWidth_;
  bool partnerPresent_;
  bool partnerInReset_ = false;
  bool disabled_ = false;
  bool held_ = true;  // what Held() said the last time; the link trains when it stops holding
  unsigned retrains_ = 0;
  Gen3BlockedFn gen3Blocked_;
  const Signal* resetLine_ = nullptr;
  TimedEvent step_;  // the end of the training or equalization in flight
  PcieLinkStatus status_;
  PcieLinkStatus notified_;
  std::vector<Observer> observers_;
  std::shared_ptr<PcieLink*> self_ = std::make_shared<PcieLink*>(this);  // what a wired line reaches
};

}  // namespace sim::hw::link
