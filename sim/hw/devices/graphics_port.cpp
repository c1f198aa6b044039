#include "sim/hw/devices/graphics_port.h"

namespace sim::hw {

void AddGraphicsPorts(Machine& m, HostBridge& hb, const GraphicsPortSettings& s) {
  using namespace graphicsport;
  const std::uint16_t vendor = std::uint16_t(hb.Config().Get(pcicfg::kVendorId, 2));
  const unsigned enableBits[kPorts] = {hostbridge::kEnablePort10, hostbridge::kEnablePort11, hostbridge::kEnablePort12};
  for (unsigned f = 0; f < kPorts; ++f) {
    // Function 0 says the device has more functions.
    const std::uint8_t header = f == 0 ? 0x81 : 0x01;
    auto fn = std::make_unique<GraphicsPortBridge>("graphics-port-" + std::to_string(f),
                                                   PciIdentity{vendor, s.deviceIds[f], 0x06, kClassBridge, header});
    hb.HideUnlessEnabled(*fn, enableBits[f]);
    m.Pci().AttachRoot(kDevice, f, std::move(fn));
  }
}

}  // namespace sim::hw
