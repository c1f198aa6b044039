// Outside producers: the PPIs the system locates but does not build (variables, change guard,
// hub reset, USB and auxiliary policies, ...). Each is a small model module configured by the
// board: present or absent, and what it answers. The dispatcher runs them before the firmware
// modules, like the platform's own modules that would provide them.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/board/board_node.h"
#include "sim/foundation/foundation.h"
#include "sim/support/registry.h"

namespace sim::foundation {

class Producer {
 public:
  virtual ~Producer() = default;
  virtual std::string Name() const = 0;
  // Installs the producer's PPIs (when the board says it is present).
  virtual void Start(Foundation& f) = 0;
  // Dependencies before it may run (most have none).
  virtual std::vector<EFI_GUID> Depends() const { return {}; }
  virtual bool NeedsMemory() const { return false; }
  // What the producer saw during the boot, for the reports' "producers" section.
  virtual void Log(nlohmann::ordered_json& producers) const {}
};

// A kind of producer, registered from its own file. `name` is its section under the board's
// "producers"; `order` is where it runs among the producers.
struct ProducerKind {
  int order;
  const char* name;
  std::function<std::unique_ptr<Producer>(const board::BoardNode& section)> make;
};
using ProducerRegistry = Registry<ProducerKind>;

// What the board's "producers" section configures, in dispatch order.
using ProducerList = std::vector<std::unique_ptr<Producer>>;

// Builds every producer from "producers" (absent sections give each producer's default).
ProducerList BuildProducers(const board::BoardNode& producers);

// The dispatcher's view of the producers.
std::vector<ModuleSpec> ProducerModules(ProducerList& producers);

}  // namespace sim::foundation
