#pragma once
// What the front end may call, from which window and page, and where it may read and write.

#include <string_view>

#include "util/invoke.hpp"
#include "util/result.hpp"

namespace pagemint::context {

struct Permissions {
  bool development_build = false;
};

Permissions resolve_permissions(bool development_build);

// Checks one call against the grants; the error is the refusal sentence.
Result<void> authorize(const Permissions& permissions, std::string_view command, const Caller& caller);

}  // namespace pagemint::context
