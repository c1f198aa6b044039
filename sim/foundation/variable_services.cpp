/*
 * Serves variable reads from a store that the board fills once, through two PPI generations that
 * end in the same GetVariable. The constructor validates and builds the store, Start installs
 * whichever interfaces are present, and thin wrappers lead from an interface record back to its
 * owner. Each read, failed or not, leaves a record in reads_, which Log writes out. Nothing here
 * changes the store after construction.
 */
#include "sim/foundation/variable_services.h"

#include <cstring>

#include "firmware/include/guids.h"
#include "sim/foundation/guid_names.h"
#include "sim/hw/location.h"

namespace sim::foundation {
namespace {

// Choice limits the text to the listed words, so the last return stands for "success", which is
// also the default.
EFI_STATUS ParseStatus(const board::BoardNode& node, const std::string& key) {
  const std::string s = node.Choice(key, "success", {"success", "not_found", "device_error", "buffer_too_small", "invalid_parameter"});
  if (s == "not_found") return EFI_NOT_FOUND;
  if (s == "device_error") return EFI_DEVICE_ERROR;
  if (s == "buffer_too_small") return EFI_BUFFER_TOO_SMALL;
  if (s == "invalid_parameter") return EFI_INVALID_PARAMETER;
  return EFI_SUCCESS;
}

// Bounded: a name without its terminator in the first 512 characters is not a name.
std::u16string NameFrom(const CHAR16* p) {
  std::u16string s;
  for (int i = 0; i < 512 && p[i] != 0; ++i) s.push_back(p[i]);
  return s;
}

EFI_STATUS GetVariable2(const EFI_PEI_READ_ONLY_VARIABLE2_PPI* self, const CHAR16* name, const EFI_GUID* guid,
                        UINT32* attributes, UINTN* size, void* data) {
  return VariableServices::Of(self)->GetVariable(name, guid, attributes, size, data);
}

// Enumeration is not modelled in either generation; callers have to ask for a variable by name and
// GUID.
EFI_STATUS NextVariableName2(const EFI_PEI_READ_ONLY_VARIABLE2_PPI*, UINTN*, CHAR16*, EFI_GUID*) { return EFI_UNSUPPORTED; }

EFI_STATUS GetVariable1(PeiServicesPtr services, const CHAR16* name, const EFI_GUID* guid, UINT32* attributes,
                        UINTN* size, void* data) {
  // No This here: the older PPI is found again through the Foundation that installed it.
  const auto* ppi = static_cast<const EFI_PEI_READ_ONLY_VARIABLE_PPI*>(
      Foundation::From(services)->FindPpi(guids::kReadOnlyVariablePpiGuid));
  if (!ppi) return EFI_NOT_FOUND;
  return VariableServices::Of(ppi)->GetVariable(name, guid, attributes, size, data);
}

EFI_STATUS NextVariableName1(PeiServicesPtr, UINTN*, CHAR16*, EFI_GUID*) { return EFI_UNSUPPORTED; }

}  // namespace

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

// The cast holds only for a record inside a V2Box, where ppi is the first member; the overload
// below has the same need for V1Box.
VariableServices* VariableServices::Of(const EFI_PEI_READ_ONLY_VARIABLE2_PPI* ppi) {
  return reinterpret_cast<const V2Box*>(ppi)->owner;
}

VariableServices* VariableServices::Of(const EFI_PEI_READ_ONLY_VARIABLE_PPI* ppi) {
  return reinterpret_cast<const V1Box*>(ppi)->owner;
}

VariableServices::VariableServices(const board::BoardNode& node) {
  present2_ = node.Bool("present", true);
  present1_ = node.Bool("legacy_present", true);
  for (const auto& item : node.Items("items")) {
    Variable v;
    const std::string name = item.RequireString("name");
    v.name.assign(name.begin(), name.end());
    const std::string guidText = item.RequireString("guid");
    auto g = ParseGuid(guidText);
    if (!g) item.Fail("guid", "\"" + guidText + "\" is neither a GUID (XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX) nor a known name");
    v.guid = *g;
    v.attributes = item.Num<std::uint32_t>("attributes", 0x7);
    v.data = item.Bytes("data");
    if (v.data.size() > kMaxVariableBytes) item.Fail("data", "longer than " + std::to_string(kMaxVariableBytes) + " bytes, the most a variable may hold");
    // Cuts or pads: 4 data bytes with size 8 gain four zeros, with size 2 only the first two
    // remain. It runs before bytes_at, which may lengthen the data again.
    if (item.Has("size")) v.data.resize(item.Number("size", 0, kMaxVariableBytes), 0);
    // Bytes at given offsets over the rest, so a long variable can be written as a few values.
    const board::BoardNode at = item.Child("bytes_at");
    for (const auto& key : at.Keys()) {
      auto offset = board::BoardNode::ParseNumber(board::Json(key));
      // Bounding the offset first also keeps the sum below from wrapping. Offset 0xFFFF with one
      // byte ends exactly at 65536 and passes; with two bytes it fails.
      if (!offset || *offset > 0xFFFF) at.Fail(key, "an offset is a number such as \"503\" or \"0x1f7\"");
      const std::vector<std::uint8_t> bytes = at.Bytes(key);
      if (*offset + bytes.size() > kMaxVariableBytes)
        at.Fail(key, "reaches past " + std::to_string(kMaxVariableBytes) + " bytes, the most a variable may hold");
      // Grows but never shrinks. With 4 bytes present, two bytes at offset 16 give a length of 18,
      // and bytes 4 to 15 are zero.
      if (v.data.size() < *offset + bytes.size()) v.data.resize(*offset + bytes.size(), 0);
      for (std::size_t i = 0; i < bytes.size(); ++i) v.data[*offset + i] = bytes[i];
    }
    v.forcedStatus = ParseStatus(item, "status");
    // A read finds the first: a second entry of the same variable would never be seen.
    for (const auto& earlier : store_)
      if (earlier.name == v.name && GuidEquals(earlier.guid, v.guid)) item.Fail("name", "variable \"" + name + "\" is listed twice");
    store_.push_back(std::move(v));
  }
}

EFI_STATUS VariableServices::GetVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* size, void* data) {
  // The asked size is taken now because *size is overwritten later. Before Start there is no
  // Foundation, so the caller's name is empty and the time 0.
  VariableRead rec{"", {}, size ? *size : 0, 0, EFI_SUCCESS, foundation_ ? foundation_->Actor() : "", 0};
  if (foundation_) rec.atNs = foundation_->Machine().Clock().NowNs();
  // Every return goes through here, so no read escapes the log. *size is read at the end and shows
  // the needed size after a too-small answer.
  auto finish = [&](EFI_STATUS s) {
    rec.status = s;
    rec.returnedSize = size ? *size : 0;
    reads_.push_back(rec);
    return s;
  };
  if (!name || !guid || !size) return finish(EFI_INVALID_PARAMETER);
  const std::u16string n = NameFrom(name);
  rec.name = Narrow(n);
  rec.guid = *guid;
  for (const auto& v : store_) {
    if (v.name != n || !GuidEquals(v.guid, *guid)) continue;
    // A forced error comes before the size check and leaves *size, the attributes and the buffer
    // untouched, even when it is buffer_too_small.
    if (EFI_ERROR(v.forcedStatus)) return finish(v.forcedStatus);
    // For 8 bytes of data and *size 4, *size becomes 8 and nothing is copied. A size query with
    // *size 0 and null data also ends here, before data is checked.
    if (*size < v.data.size()) {
      *size = v.data.size();
      return finish(EFI_BUFFER_TOO_SMALL);
    }
    // Reached only when the size suffices, so a null buffer is an error unless the variable is
    // empty.
    if (!data && !v.data.empty()) return finish(EFI_INVALID_PARAMETER);
    if (!v.data.empty()) std::memcpy(data, v.data.data(), v.data.size());
    *size = v.data.size();
    if (attributes) *attributes = v.attributes;
    return finish(EFI_SUCCESS);
  }
  return finish(EFI_NOT_FOUND);
}

void VariableServices::Start(Foundation& f) {
  foundation_ = &f;
  v2_ = {{GetVariable2, NextVariableName2}, this};
  v1_ = {{GetVariable1, NextVariableName1}, this};
  // Each descriptor is installed by itself as a list of one, so both carry the terminate flag.
  constexpr UINTN kLast = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  descriptors_[0] = {kLast, &guids::kReadOnlyVariable2PpiGuid, &v2_.ppi};
  descriptors_[1] = {kLast, &guids::kReadOnlyVariablePpiGuid, &v1_.ppi};
  if (present2_) f.InstallPpi(&descriptors_[0]);
  if (present1_) f.InstallPpi(&descriptors_[1]);
}


void VariableServices::Log(nlohmann::ordered_json& out) const {
  // Created even without reads, so the report shows an empty array.
  auto& reads = out["variable_reads"] = nlohmann::ordered_json::array();
  for (const auto& r : reads_)
    reads.push_back({{"name", r.name}, {"guid", GuidLabel(r.guid)}, {"asked", r.askedSize}, {"returned", r.returnedSize},
                     {"status", hw::Hex(r.status, 4)}, {"by", r.by}, {"at_us", double(r.atNs) / 1000.0}});
}

namespace {
const ProducerRegistry::Add kRegistered{
    {10, "variables", [](const board::BoardNode& n) { return std::make_unique<VariableServices>(n); }}};
}  // namespace
}  // namespace sim::foundation
