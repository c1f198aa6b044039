/*
 * Publishes one PPI whose function answers with a byte fixed at construction, and keeps a record
 * of the calls. Start installs the descriptor; later calls enter the static Request, which gets
 * from its own installed function pointer back to the model, appends to calls_ and writes the
 * answer. Log turns that list into JSON.
 */
#include "sim/foundation/peg_search_request_model.h"

#include "firmware/include/guids.h"

namespace sim::foundation {

PegSearchRequestModel::PegSearchRequestModel(const board::BoardNode& node)
    : present_(node.Bool("present", false)), answer_(node.Num<UINT8>("answer", 0)) {}

void PegSearchRequestModel::Start(Foundation& f) {
  foundation_ = &f;
  calls_.clear();
  if (!present_) return;
  // Box and descriptor are members because the installed PPI keeps pointing at them: the model
  // must stay at its address for the whole boot.
  box_ = {{0, Request}, this};
  descriptor_ = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guids::kPegSearchRequestPpiGuid,
                 &box_.ppi};
  f.InstallPpi(&descriptor_);
}

EFI_STATUS PegSearchRequestModel::Request(PeiServicesPtr services, UINT32 reserved, UINT8* force) {
  // The call carries no interface pointer: the model is found through the Foundation, as the
  // installed interface whose member is this function.
  Foundation* f = services ? Foundation::From(services) : Foundation::Active();
  if (!f) return EFI_INVALID_PARAMETER;
  PegSearchRequestModel* model = nullptr;
  for (UINTN i = 0;; ++i) {
    const void* ppi = f->FindPpi(guids::kPegSearchRequestPpiGuid, i);
    if (!ppi) break;
    // Another producer may have installed the same GUID. Matching the function first proves that
    // the record heads a Box, which the cast needs.
    if (static_cast<const PegSearchRequestPpi*>(ppi)->Request == &Request) {
      model = reinterpret_cast<const Box*>(ppi)->owner;
      break;
    }
  }
  if (!model) return EFI_NOT_FOUND;
  // Recorded before the null check, so a refused call is logged too.
  model->calls_.push_back({f->Actor(), f->Machine().Clock().NowNs(), reserved, force == nullptr});
  if (!force) return EFI_INVALID_PARAMETER;
  *force = model->answer_;
  return EFI_SUCCESS;
}

void PegSearchRequestModel::Log(nlohmann::ordered_json& out) const {
  if (!present_) return;
  auto& calls = out["search_request_calls"] = nlohmann::ordered_json::array();
  for (const auto& c : calls_) {
    nlohmann::ordered_json call = {{"by", c.by}, {"at_us", double(c.atNs) / 1000.0}, {"answer", answer_}};
    if (c.reserved != 0) call["second_argument"] = c.reserved;
    if (c.nullByte) call["answer"] = "none: the byte's address was 0";
    calls.push_back(std::move(call));
  }
}

namespace {
const ProducerRegistry::Add kRegistered{
    {75, "search_request", [](const board::BoardNode& n) { return std::make_unique<PegSearchRequestModel>(n); }}};
}  // namespace

}  // namespace sim::foundation
