// Shell open: hands an admitted PDF path to the system's PDF viewer and an admitted https address
// to the default browser. The target is passed to the application as a file or address, never
// run, and no shell ever sees it.

#include <gio/gio.h>

#include <filesystem>
#include <string>

#include "shell/services/internal.hpp"
#include "shell/services/test_seam.hpp"

namespace pagemint::shell::services {

namespace {

Answer launch(GAppInfo* app, GList* items, bool uris, const std::string& target) {
  GError* error = nullptr;
  const gboolean ok = uris ? g_app_info_launch_uris(app, items, nullptr, &error)
                           : g_app_info_launch(app, items, nullptr, &error);
  g_object_unref(app);
  if (!ok) {
    std::string cause = error ? error->message : "the application did not start";
    if (error) g_error_free(error);
    return fail("Failed to open " + target + ": " + cause);
  }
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

  if (target->starts_with("https://")) {
    GAppInfo* browser = g_app_info_get_default_for_uri_scheme("https");
    if (!browser) return fail("Failed to open " + *target + ": no default browser is set");
    GList list{const_cast<char*>(target->c_str()), nullptr, nullptr};
    return launch(browser, &list, true, *target);
  }

  std::error_code ec;
  if (!std::filesystem::is_regular_file(*target, ec)) {
    return fail("Failed to open " + *target + ": No such file or directory");
  }
  // The PDF viewer, chosen by type rather than by sniffing the file, so a disguised program
  // can never be started.
  GAppInfo* viewer = g_app_info_get_default_for_type("application/pdf", FALSE);
  if (!viewer) return fail("Failed to open " + *target + ": no application is set to open PDF files");
  GFile* file = g_file_new_for_path(target->c_str());
  GList list{file, nullptr, nullptr};
  Answer answer = launch(viewer, &list, false, *target);
  g_object_unref(file);
  return answer;
}

}  // namespace pagemint::shell::services
