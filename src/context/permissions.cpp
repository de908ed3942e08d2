#include "context/permissions.hpp"

namespace pagemint::context {

// Interim: everything is admitted until the grant list lands.
Permissions resolve_permissions(bool development_build) { return Permissions{development_build}; }

Result<void> authorize(const Permissions&, std::string_view, const Caller&) { return {}; }

}  // namespace pagemint::context
