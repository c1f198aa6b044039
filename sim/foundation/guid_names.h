// Names of the GUIDs the system knows, for reports and traces.
#pragma once
#include <optional>
#include <string>

#include "firmware/include/pi_base.h"

namespace sim::foundation {

// "HubPolicyPpi" for a known GUID, else nothing.
std::optional<std::string> GuidName(const EFI_GUID& guid);
// The name when known, else the GUID's text form.
std::string GuidLabel(const EFI_GUID& guid);
std::string GuidText(const EFI_GUID& g);
// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" or a known name.
std::optional<EFI_GUID> ParseGuid(const std::string& text);

}  // namespace sim::foundation
