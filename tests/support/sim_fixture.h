// Test fixtures: a platform from a small board, firmware code run against it, boots run on it,
// and queries over what the firmware did.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/platform.h"
#include "sim/foundation/foundation.h"
#include "sim/hw/machine.h"
#include "sim/session/session.h"

namespace testsupport {

// The default board with `overlay` merged over it (objects merge key by key, everything else
// replaces). Lets a test say only what differs: R"({"hub": {"device_id": "0x9c43"}})".
std::string BoardWith(const std::string& overlay);

std::unique_ptr<sim::board::Platform> MakePlatform(const std::string& overlay = "{}");
// The one-line error loading the default board with `overlay` gives; empty when it loads.
std::string BoardLoadError(const std::string& overlay);

// A platform with a live Foundation and the machine active, for running one firmware operation
// directly and asserting on the registers and the ordered accesses it made.
class MachineFixture {
 public:
  explicit MachineFixture(const std::string& overlay = "{}");
  ~MachineFixture();

  sim::hw::Machine& M() { return *platform_->machine; }
  sim::foundation::Foundation& F() { return *foundation_; }
  sim::board::Platform& P() { return *platform_; }
  PeiServicesPtr Services() { return foundation_->Services(); }

  // Runs `op` as `actor`, with the trace cleared first; returns what it recorded.
  const std::vector<sim::hw::TraceRecord>& Run(const std::function<void()>& op, const std::string& actor = "test");
  // Starts the outside producers (variables, change guard, ...) as a boot would.
  void StartProducers();
  // The started producer of that type, or null.
  template <class T>
  T* Producer() {
    for (auto& p : producers_)
      if (auto* t = dynamic_cast<T*>(p.get())) return t;
    return nullptr;
  }

  std::uint64_t Get(const std::string& location);
  void Set(const std::string& location, std::uint64_t value);

 private:
  std::unique_ptr<sim::board::Platform> platform_;
  std::unique_ptr<sim::hw::ActiveMachineScope> active_;
  std::unique_ptr<sim::foundation::Foundation> foundation_;
  sim::foundation::ProducerList producers_;
};

struct Booted {
  std::unique_ptr<sim::board::Platform> platform;
  std::vector<sim::session::BootOutcome> boots;
  std::uint64_t Get(const std::string& location) const;
};
Booted BootBoard(const std::string& overlay = "{}", int boots = 1);

// Accesses of one kind, in order, optionally only at one location.
std::vector<sim::hw::TraceRecord> Accesses(const std::vector<sim::hw::TraceRecord>& trace, sim::hw::Dir dir,
                                           const std::string& location = "");
sim::hw::Location Loc(const std::string& text);

// A device scan reads the vendor identifier of every function it might find, and writes 0 there
// to let a device on a bus just numbered take its bus number; where no function is, the model
// answers nobody. Those probes are the only unclaimed accesses a scan makes on purpose.
bool IsScanProbe(const sim::hw::TraceRecord& r);
// Unclaimed accesses of a boot other than scan probes.
std::uint64_t UnclaimedBesidesProbes(const sim::session::BootOutcome& b);

}  // namespace testsupport
