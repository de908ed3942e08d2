#pragma once
// The services' entry points behind dispatch_service.

#include <string_view>

#include "context/permissions.hpp"
#include "shell/services/args.hpp"
#include "util/invoke.hpp"

namespace pagemint::shell::services {

// Blocking; run off the main thread.
// `raw_answer`: a file read is answered as raw bytes (the page asked for them so).
Answer run_fs(const context::Permissions& permissions, std::string_view command, const Args& args,
             bool raw_answer = false);
Answer run_path(const context::Permissions& permissions, std::string_view command, const Args& args);
Answer run_os(std::string_view command);
Answer run_shell_open(const context::Permissions& permissions, const Args& args);

}  // namespace pagemint::shell::services
