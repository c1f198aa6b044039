// Signals: how devices meet without holding references to each other. A signal is a level with
// observers; one device drives it (a GPIO output, a function-disable or device-enable bit, a
// reset line), any number watch it. Signals are named in the machine's signal set, so the board
// layer can wire a GPIO to a slot reset by naming both ends.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim::hw {

class Signal {
 public:
  using Observer = std::function<void(bool level)>;
  explicit Signal(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  bool Level() const { return level_; }
  // Observers hear a change of level, in the order they began to watch; driving the level it
  // already has is no event.
  void Drive(bool level);
  void Observe(Observer observer) { observers_.push_back(std::move(observer)); }

 private:
  std::string name_;
  bool level_ = false;
  std::vector<Observer> observers_;
};

class SignalSet {
 public:
  // The signal of that name, made on first use (driver and observers may come in any order).
  Signal& operator[](const std::string& name);
  const Signal* Find(const std::string& name) const;
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, std::unique_ptr<Signal>> signals_;
};

// Signal names shared by the devices that drive and watch them.
namespace signals {
// Rcba + 0x3418 bit n: the hub function it names is disabled.
inline std::string HubFunctionDisabled(unsigned bit) { return "hub.function_disable." + std::to_string(bit); }
// 0:0.0 + 0x54 bit n: the system-agent device it names is enabled.
inline std::string AgentDeviceEnabled(unsigned bit) { return "agent.device_enable." + std::to_string(bit); }
// The level a hub GPIO pin drives as an output (high = true).
inline std::string HubGpioOutput(unsigned pin) { return "hub.gpio." + std::to_string(pin); }
// Whether the pin drives its line at all (set as a GPIO output); a line it does not drive rests at
// whatever the board pulls it to.
inline std::string HubGpioDriven(unsigned pin) { return "hub.gpio." + std::to_string(pin) + ".driven"; }
}  // namespace signals

}  // namespace sim::hw
