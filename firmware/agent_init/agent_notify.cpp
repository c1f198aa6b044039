// The agent module's notifications on permanent memory and, on S3 resume, the end of PEI.
#include "firmware/agent_init/agent_notify.h"

#include "firmware/agent_init/agent_access.h"
#include "firmware/include/agent_data_hob.h"
#include "firmware/include/guids.h"
#include "firmware/platform/hob_lookup.h"
#include "firmware/platform/registers/host_bridge.h"
#include "firmware/platform/registers/mch_bar.h"

namespace agent_init {

namespace hb = regs::host_bridge;
namespace mch = regs::mch_bar;

EFI_STATUS OnPermanentMemory(PeiServicesPtr, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  // The base as the host bridge holds it now, whoever programmed it. The block lies below 4 GB,
  // so the upper half is read with the pair but not used.
  const std::uint32_t low = AgentCfg::Read(hb::Function(), hb::kMchBar);
  AgentCfg::Read(hb::Function(), hb::kMchBarHigh);
  // A base that does not decode (the entry never programmed it) would turn these writes into
  // writes of whatever memory lies at that address: leave it alone.
  if ((low & hb::kBarEnable) == 0) return EFI_SUCCESS;
  const std::uint32_t mchBar = low & ~hb::kBarEnable;
  Mem::Or(mchBar, mch::kControl5F00, mch::kControl5F00Bits);
  Mem::Or(mchBar, mch::kGraphicsSetting5DA8Low, mch::kGraphicsSetting5DA8Bits);
  return EFI_SUCCESS;
}

EFI_STATUS OnEndOfPeiS3(PeiServicesPtr, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  if (auto* block = static_cast<AgentDataHob*>(fwlib::FirstGuidHob(guids::kAgentDataHobGuid))) block->HandOffByte = 0;
  return EFI_SUCCESS;
}

}  // namespace agent_init
