#pragma once
// The shell services the page calls as "plugin:<service>|<command>": dialog, fs, path, os,
// shell-open.

#include "context/permissions.hpp"
#include "util/invoke.hpp"

namespace pagemint::shell::services {

// Runs on the main thread; answers through `reply` exactly once (possibly later, from any thread).
void dispatch_service(const context::Permissions& permissions, Invoke invoke, Reply reply);

}  // namespace pagemint::shell::services
