// Shell open: hands an admitted PDF path to the system's PDF viewer and an admitted https address
// to the default browser. The target is passed to the application as a file or address, never
// run, and no shell ever sees it.

#include <filesystem>
#include <string>

#include "shell/platform.hpp"
#include "shell/services/internal.hpp"
#include "shell/services/test_seam.hpp"

namespace pagemint::shell::services {

namespace {

Answer launch(OpenWith with, const std::string& target) {
  if (auto opened = backend().open_with(with, target); !opened)
    return fail("Failed to open " + target + ": " + opened.error().message);
  return json_null();
}

}  // namespace

Answer run_shell_open(const context::Permissions& p, const Args& args) {
  auto target = args.string("path");
  if (!target) return tl::unexpected(target.error());
  if (auto allowed = context::check_shell_open(p, *target); !allowed) return tl::unexpected(allowed.error());
  // The drive-letter and UNC forms name files on another system; here they would be taken
  // relative to the working folder.
  if (!target->starts_with("https://") && !target->starts_with("/")) {
    return fail("Failed to open " + *target + ": the target is not an absolute path on this system");
  }
  if (test_seam::record_open(*target)) return json_null();

  if (target->starts_with("https://")) return launch(OpenWith::browser, *target);

  std::error_code ec;
  if (!std::filesystem::is_regular_file(*target, ec)) {
    return fail("Failed to open " + *target + ": No such file or directory");
  }
  // The PDF viewer, chosen by type rather than by sniffing the file, so a disguised program
  // can never be started.
  return launch(OpenWith::pdf_viewer, *target);
}

}  // namespace pagemint::shell::services
