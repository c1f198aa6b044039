/*
 * Models a request and ready handshake in PCI configuration space. A whole-dword request write
 * reaches RequestWritten, which either clears the state bits or starts a timer that later sets
 * them to ready. The table identifier is readable from the start, so the state bits alone tell
 * software when to use it.
 */
#include "sim/hw/devices/mgmt_interface.h"

#include "sim/hw/devices/hub_functions.h"

namespace sim::hw {

using namespace mgmt;

MgmtInterface::MgmtInterface(Machine& m, const PciIdentity& id, std::uint32_t tableId)
    : PciFunction("mgmt-interface", id), ready_(m.Clock()) {
  DefineBar(0, 16, 0x4);  // the interface's registers, placed by the board module
  const RegisterSpec regs[] = {
      {kStatus, 4, 0, 0xFFFFFFFF, 0, "HFS"},
      {kRequest, 4, 0, 0, 0, "H_GS"},
      {kTableId, 4, tableId, 0xFFFFFFFF, 0, "HFS_TABLE"},
  };
  Config().Define(regs);
  // A request is a whole-dword write.
  Config().OnWrite(kRequest, [this](const RegisterWrite& w) {
    if (w.covered == 0xFFFFFFFF) RequestWritten(w.now);
  });
}

void MgmtInterface::RequestWritten(std::uint32_t request) {
  if (request == kRelease) {
    Config().ClearBits(kStatus, 4, kStateMask);
    return;
  }
  if (request != kAskTable) return;
  // Counted before the never-ready check, so unanswered requests show up too.
  ++requests_;
  if (neverReady_) return;
  // Only the top four bits change: a status of 0x00000005 becomes 0x70000005.
  ready_.In(readyAfterNs_, [this] { Config().Set(kStatus, 4, (Config().Get(kStatus, 4) & ~kStateMask) | kReady); });
}

MgmtInterface* AddMgmtInterface(Machine& m, const LpcBridge& lpc, const MgmtSettings& s) {
  if (!s.present) return nullptr;
  auto fn = std::make_unique<MgmtInterface>(m, HubFunctionIdentity(lpc, 0x3A, 0x078000, 0x80), s.tableId);
  fn->SetReadyAfterNs(s.readyAfterNs);
  fn->SetNeverReady(s.neverReady);
  MgmtInterface* ref = fn.get();
  m.Pci().AttachRoot(22, 0, std::move(fn));
  return ref;
}

}  // namespace sim::hw
