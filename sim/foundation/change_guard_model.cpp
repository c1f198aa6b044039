/*
 * Installs a four-member PPI whose calls do nothing but append to a list. Start makes this model
 * the thread's current one, the static members reach it through Record, and Log writes the calls
 * out in order.
 */
#include "sim/foundation/change_guard_model.h"

#include "firmware/include/guids.h"

namespace sim::foundation {
namespace {
// The members get neither This nor the services pointer: the model of the running boot is
// remembered when it starts.
thread_local ChangeGuardModel* g_running = nullptr;
}  // namespace

ChangeGuardModel::~ChangeGuardModel() {
  // A later model may have taken over, so the pointer is cleared only if it still names this one.
  if (g_running == this) g_running = nullptr;
}

void ChangeGuardModel::Start(Foundation& f) {
  foundation_ = &f;
  g_running = this;
  if (!present_) return;
  ppi_ = {Member0, Member1, Member2, Member3};
  descriptor_ = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &guids::kChangeGuardPpiGuid, &ppi_};
  f.InstallPpi(&descriptor_);
}

void ChangeGuardModel::Record(int member, UINT32 arg) {
  ChangeGuardModel* self = g_running;
  // A call made when no model is current is dropped.
  if (!self || !self->foundation_) return;
  self->calls_.push_back({member, arg, self->foundation_->Actor(), self->foundation_->Machine().Clock().NowNs()});
}


void ChangeGuardModel::Log(nlohmann::ordered_json& out) const {
  // Times go from nanoseconds to microseconds: 2500 is written as 2.5.
  auto& calls = out["change_guard_calls"] = nlohmann::ordered_json::array();
  for (const auto& c : calls_)
    calls.push_back({{"member", c.member}, {"argument", c.argument}, {"by", c.by}, {"at_us", double(c.atNs) / 1000.0}});
}

namespace {
const ProducerRegistry::Add kRegistered{
    {20, "change_guard", [](const board::BoardNode& n) { return std::make_unique<ChangeGuardModel>(n); }}};
}  // namespace
}  // namespace sim::foundation
