/*
 * Publishes a reset interface whose calls are recorded and then either end the boot by exception
 * or return success, as the board node chooses. Start must run before a call can arrive, because
 * it sets the Foundation that supplies the caller's name and the time.
 */
#include "sim/foundation/hub_reset_model.h"

#include "firmware/include/guids.h"
#include "sim/hw/boot_end.h"

namespace sim::foundation {

HubResetModel::HubResetModel(const board::BoardNode& node)
    : present_(node.Bool("present", true)), returns_(node.Bool("returns", false)) {}

const char* HubResetModel::TypeName(UINT32 type) {
  switch (type) {
    case kHubResetLanWarm: return "warm";
    case kHubResetLanCold: return "cold";
    case kHubResetLanGlobal: return "global";
    default: return "unknown, taken as cold";
  }
}

void HubResetModel::Start(Foundation& f) {
  foundation_ = &f;
  if (!present_) return;
  box_ = {{Reset}, this};
  // The PPI database keeps a pointer to this descriptor, so it is a member and the model must
  // outlive its use.
  descriptor_ = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guids::kHubResetPpiGuid, &box_.ppi};
  f.InstallPpi(&descriptor_);
}

EFI_STATUS HubResetModel::Reset(const HubResetPpi* self, UINT32 type) {
  HubResetModel* model = reinterpret_cast<const Box*>(self)->owner;
  // Recorded before the throw, so the log also holds the call that ended the boot.
  model->calls_.push_back({type, model->foundation_->Actor(), model->foundation_->Machine().Clock().NowNs()});
  if (model->returns_) return EFI_SUCCESS;
  throw hw::BootEnded{hw::EndReason::Reset,
                      "HubResetPpi reset type " + std::to_string(type) + " (" + TypeName(type) + ")",
                      type != kHubResetLanWarm};
}


void HubResetModel::Log(nlohmann::ordered_json& out) const {
  // The key is written even without calls, as an empty array.
  auto& calls = out["hub_reset_calls"] = nlohmann::ordered_json::array();
  for (const auto& c : calls_)
    calls.push_back({{"type", c.type}, {"kind", TypeName(c.type)}, {"by", c.by}, {"at_us", double(c.atNs) / 1000.0}});
}

namespace {
const ProducerRegistry::Add kRegistered{
    {40, "hub_reset", [](const board::BoardNode& n) { return std::make_unique<HubResetModel>(n); }}};
}  // namespace
}  // namespace sim::foundation
