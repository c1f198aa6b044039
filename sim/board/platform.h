// A platform built from a board description: the machine with its devices, the Foundation's
// settings, the outside producers' configuration and the modules to dispatch.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board_node.h"
#include "sim/foundation/foundation.h"
#include "sim/foundation/producer.h"
#include "sim/hw/devices/ram.h"
#include "sim/hw/machine.h"
#include "sim/session/later_phase.h"

namespace sim::board {

struct Platform {
  BoardDocument document;
  std::string name, description;
  std::unique_ptr<hw::Machine> machine;
  foundation::FoundationConfig foundationConfig;
  hw::Ram* systemMemory = nullptr;
  hw::Ram* cacheAsRam = nullptr;
  std::vector<foundation::ModuleSpec> modules;
  session::LaterPhase laterPhase;  // applied between boots

  // A fresh set of outside producers for one boot, as the board configures them.
  foundation::ProducerList MakeProducers() const;
};

// Builds and validates; throws BoardError with one line naming the file and the key path.
std::unique_ptr<Platform> LoadPlatform(const std::string& text, const std::string& origin);
std::unique_ptr<Platform> LoadPlatformFile(const std::string& path);
std::unique_ptr<Platform> LoadDefaultPlatform();

// The embedded default board's text.
const std::string& DefaultBoardText();

}  // namespace sim::board
