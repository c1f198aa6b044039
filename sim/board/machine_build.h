// The machine a board declares, built by the device kinds that register themselves from their
// own files (sim/board/devices/): each reads its board section and puts its device on the
// machine at its attach points. Kinds run in their `order`; a kind that later ones need (the hub's
// LPC bridge, its device-control registers) publishes itself under a name.
#pragma once
#include <any>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "sim/board/board_node.h"
#include "sim/hw/machine.h"
#include "sim/support/registry.h"

namespace sim::board {

struct Platform;

class MachineBuild {
 public:
  MachineBuild(hw::Machine& m, const BoardNode& root, Platform& platform)
      : machine(m), root(root), hub(root.Child("hub")), platform(platform) {}

  hw::Machine& machine;
  const BoardNode root, hub;
  Platform& platform;

  template <class T>
  void Publish(const std::string& name, T& part) { parts_[name] = &part; }
  template <class T>
  T& Part(const std::string& name) const {
    auto it = parts_.find(name);
    if (it == parts_.end()) throw std::logic_error("no device published \"" + name + "\" before it was needed");
    return *std::any_cast<T*>(it->second);
  }

 private:
  std::map<std::string, std::any> parts_;
};

struct DeviceKind {
  int order;
  const char* name;
  std::function<void(MachineBuild&)> build;
};
using DeviceRegistry = Registry<DeviceKind>;

}  // namespace sim::board
