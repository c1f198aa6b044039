#include "sim/hw/devices/ehci.h"

#include <string>

#include "sim/hw/devices/hub_functions.h"

namespace sim::hw {

using namespace ehci;

namespace {
constexpr std::uint32_t kCommandReset = 0x00080000;  // interrupt threshold 8 micro-frames, stopped
constexpr std::uint32_t kStatusHalted = 0x00001000;
constexpr std::uint32_t kPortPowered = 0x00003000;
constexpr unsigned kPorts = 2;
constexpr bool Overlaps(std::uint32_t a, unsigned aw, std::uint32_t b, unsigned bw) { return a < b + bw && b < a + aw; }
}  // namespace

EhciController::WindowRegs::WindowRegs(EhciController& owner)
    : RegisterBlockDevice("ehci-" + std::to_string(owner.settings_.index) + "-window", kWindowSize), owner_(owner) {
  Regs().Define({kCapLength, 1, 0x20, 0xFF, 0, "CAPLENGTH"});
  Regs().Define({kCapLength + 2, 2, 0x0100, 0xFFFF, 0, "HCIVERSION"});
  // 8 ports, one companion field set; read-only outside the access-control bracket.
  Regs().Define({kStructuralParams, 4, 0x00101008, 0xFFFFFFFF, 0, "HCSPARAMS"});
  Regs().Define({kCapabilityParams, 4, 0x00006871, 0xFFFFFFFF, 0, "HCCPARAMS"});
  Regs().Define({kUsbCommand, 4, kCommandReset, 0xFF00FF80, 0, "USBCMD"});
  Regs().Define({kUsbStatus, 4, kStatusHalted, 0xFFFFF000, 0x0000003F, "USBSTS"});
  Regs().Define({kConfigFlag, 4, 0, 0xFFFFFFFE, 0, "CONFIGFLAG"});
  for (unsigned p = 0; p < kPorts; ++p) Regs().Define({kPortStatus + 4 * p, 4, kPortPowered, 0x00000C01, 0x0000002A, "PORTSC"});
}

AccessStatus EhciController::WindowRegs::Write(std::uint32_t offset, unsigned width, std::uint32_t value) {
  // The access-control bit opens the structural parameters to writes.
  if (Overlaps(offset, width, kStructuralParams, 4) && (owner_.Config().Get(kAccessControl, 2) & 1) != 0 &&
      Regs().Contains(offset, width)) {
    Regs().Set(offset, width, value);
    return AccessStatus::Ok;
  }
  return RegisterBlockDevice::Write(offset, width, value);
}

void EhciController::WindowRegs::OnWrite(std::uint32_t offset, unsigned width, std::uint32_t written, std::uint32_t) {
  if (!Overlaps(offset, width, kUsbCommand, 4)) return;
  const std::uint32_t shifted = offset <= kUsbCommand ? written << (8 * (kUsbCommand - offset)) : written >> (8 * (offset - kUsbCommand));
  if (shifted & kHostControllerReset) owner_.StartReset();
}


EhciController::EhciController(const PciIdentity& id, const Settings& settings, Machine& m, const RcbaControl& rcba,
                               std::function<bool()> portDisableWritable)
    : DisableableFunction("ehci-" + std::to_string(settings.index), id, rcba,
                          settings.index == 0 ? rcbactl::kDisableEhci0 : rcbactl::kDisableEhci1),
      settings_(settings), m_(m),
      portDisableWritable_(std::move(portDisableWritable)), window_(*this) {
  DefineBar(0, kWindowSize, 0x0);
  const RegisterSpec regs[] = {
      {kPortDisable, 1, 0x00, 0, 0, "PDO"},
      {kLegacyControlStatus, 4, 0, 0, 0xE0000000, "USBLEGCTLSTS"},
      {kOverCurrentMap, 4, 0, 0, 0, "OCMAP"},
      {kConfig78, 4, 0x00000003, 0, 0, "CFG_78"},
      {kConfig7C, 4, 0, 0, 0, "CFG_7C"},
      {kAccessControl, 2, 0x0000, 0xFFFE, 0, "ACCESS_CNTL"},
      {kConfig88, 4, 0x00000004, 0, 0, "CFG_88"},
      {kConfig8C, 4, 0, 0, 0, "CFG_8C"},
  };
  Config().Define(regs);
}

void EhciController::PlatformReset(bool cold) {
  PciFunction::PlatformReset(cold);
  window_.PlatformReset(cold);
  inReset_ = false;
  ++generation_;  // a reset in flight is forgotten
}

void EhciController::OnConfigWrite(std::uint32_t reg, unsigned width, std::uint32_t, std::uint32_t before) {
  // Outside the write-control bracket the per-port disables keep what they held.
  if (Overlaps(reg, width, kPortDisable, 1) && !(portDisableWritable_ && portDisableWritable_())) {
    const unsigned shift = 8 * (kPortDisable - reg);
    Config().Set(kPortDisable, 1, (before >> shift) & 0xFF);
  }
}

void EhciController::StartReset() {
  inReset_ = true;
  const std::uint64_t generation = ++generation_;
  if (settings_.resetStuck) return;
  m_.Clock().ScheduleIn(settings_.resetNs, [this, generation] { FinishReset(generation); });
}

void EhciController::FinishReset(std::uint64_t generation) {
  if (generation != generation_ || !inReset_) return;
  inReset_ = false;
  RegisterFile& r = window_.Regs();
  r.Set(kUsbCommand, 4, kCommandReset);
  r.Set(kUsbStatus, 4, kStatusHalted);
  r.Set(kConfigFlag, 4, 0);
  for (unsigned p = 0; p < kPorts; ++p) r.Set(kPortStatus + 4 * p, 4, kPortPowered);
}

std::vector<EhciController*> AddEhciControllers(Machine& m, const LpcBridge& lpc, const RcbaControl& rcba,
                                                std::function<bool()> portDisableWritable,
                                                const board::BoardNode& root) {
  const bool series1 = lpc.Family() == HubFamily::Series1;
  const std::vector<board::BoardNode> entries = root.Items("ehci");
  if (entries.size() > 2) entries[2].Fail("", "the hub has two EHCI controllers at most");
  std::vector<EhciController*> out(2, nullptr);
  for (unsigned j = 0; j < 2; ++j) {
    const board::BoardNode* node = j < entries.size() ? &entries[j] : nullptr;
    const bool present = node ? node->Bool("present", j == 0 || series1) : (j == 0 || series1);
    EhciController::Settings s;
    s.index = j;
    if (node) {
      s.resetNs = node->Number("reset_us", 250, 10'000'000) * 1000;
      s.resetStuck = node->Bool("reset_stuck", false);
    }
    if (!present) continue;
    auto fn = std::make_unique<EhciController>(HubFunctionIdentity(lpc, j == 0 ? 0x26 : 0x2D, 0x0C0320), s, m, rcba,
                                               portDisableWritable);
    EhciController* ref = fn.get();
    m.Pci().AttachRoot(kDevices[j], 0, std::move(fn));
    m.Mem().Add(&ref->Window(), [ref] { return ref->WindowRange(); });
    out[j] = ref;
  }
  return out;
}

}  // namespace sim::hw
