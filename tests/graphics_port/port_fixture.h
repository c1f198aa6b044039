// A machine with the graphics-port group from a small board of its own (not the default board, so
// a test says everything the ports see), configuration accesses as the processor makes them, and
// virtual time moved by hand.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "sim/board/platform.h"
#include "sim/hw/devices/graphics_port.h"
#include "sim/hw/signal.h"

namespace graphics_port_test {

using namespace sim::hw;

// Short times, far apart from each other, so each phase is seen on its own.
inline constexpr std::uint64_t kTrainUs = 10, kEqualizeUs = 30;

// A board: `graphicsPort` is the body of the "graphics_port" section, `extra` more top-level keys.
inline std::string Board(const std::string& graphicsPort, const std::string& extra = "") {
  return "{\"graphics_port\": {" + graphicsPort + "}" + (extra.empty() ? "" : ", " + extra) + "}";
}
// A present slot with the short times and `more` slot keys.
inline std::string Slot(const std::string& more = "") {
  return "\"slot\": {\"train_us\": " + std::to_string(kTrainUs) + ", \"equalization_us\": " + std::to_string(kEqualizeUs) +
         (more.empty() ? "" : ", " + more) + "}";
}

struct PortFixture {
  explicit PortFixture(const std::string& board) : platform(sim::board::LoadPlatform(board, "graphics-port test")) {}

  Machine& M() { return *platform->machine; }
  static std::uint32_t Offset(unsigned bus, unsigned device, unsigned function, std::uint32_t reg) {
    return bus << 20 | device << 15 | function << 12 | reg;
  }
  std::uint32_t Read(unsigned f, std::uint32_t reg, unsigned width = 4) { return M().ConfigRead(Offset(0, 1, f, reg), width, Via::Window); }
  void Write(unsigned f, std::uint32_t reg, unsigned width, std::uint32_t value) {
    M().ConfigWrite(Offset(0, 1, f, reg), width, value, Via::Window);
  }
  void Or(unsigned f, std::uint32_t reg, unsigned width, std::uint32_t bits) { Write(f, reg, width, Read(f, reg, width) | bits); }
  void And(unsigned f, std::uint32_t reg, unsigned width, std::uint32_t mask) { Write(f, reg, width, Read(f, reg, width) & mask); }
  void AdvanceUs(std::uint64_t us) { M().Clock().Advance(us * 1000); }
  void TrainAndEqualize() { AdvanceUs(kTrainUs + kEqualizeUs + 1); }

  // The link state field of + 0x214 and the fields of Link Status.
  unsigned LinkState(unsigned f) { return (Read(f, graphicsport::kLinkState) >> 16) & 0xF; }
  unsigned Speed(unsigned f) { return Read(f, graphicsport::kLinkStatus, 2) & 0xF; }
  unsigned Width(unsigned f) { return (Read(f, graphicsport::kLinkStatus, 2) >> 4) & 0x3F; }
  bool Training(unsigned f) { return Read(f, graphicsport::kLinkStatus, 2) & (1u << 11); }
  bool Pending(unsigned f) { return Read(f, graphicsport::kVc0ResourceStatus, 2) & graphicsport::kVcNegotiationPending; }
  bool Equalized(unsigned f) { return Read(f, graphicsport::kLinkStatus2, 2) & 2u; }

  GraphicsPortGroup& Group() {
    auto* port = dynamic_cast<GraphicsRootPort*>(M().Pci().Root(1, 0));
    return *port->Group();
  }
  Signal& Gpio(unsigned pin) { return M().Signals()[signals::HubGpioOutput(pin)]; }
  // The pin as a GPIO output driving `level`, as the GPIO block drives its two signals.
  void DriveGpio(unsigned pin, bool level) {
    Gpio(pin).Drive(level);
    M().Signals()[signals::HubGpioDriven(pin)].Drive(true);
  }
  void ReleaseGpio(unsigned pin) { M().Signals()[signals::HubGpioDriven(pin)].Drive(false); }

  std::unique_ptr<sim::board::Platform> platform;
};

}  // namespace graphics_port_test
