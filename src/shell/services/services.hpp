#pragma once
// The shell services the page calls as "plugin:<service>|<command>": dialog, fs, path, os,
// shell-open. Arguments are JSON objects as the page's script interface sends them
// (frontend/foundation/shell); answers are JSON values.
//
//   dialog     open {options: {title, filters: [{name, extensions}], defaultPath, multiple,
//                    directory}} -> path | [paths] | null;  save {options: {title, filters,
//                    defaultPath}} -> path | null;  message {message, title, kind} -> null;
//                    ask / confirm {message, title, kind} -> boolean
//   fs         read_file {path, options: {preset?}} (with `preset`, a template preset in the
//              split form of preset_file.hpp), read_text_file, write_file {path, data}, write_text_file {path, data},
//              read_dir, copy_file {fromPath, toPath}, rename {oldPath, newPath}, remove, exists,
//              stat, mkdir, truncate {path, len}, open {path, options} / create {path} -> rid,
//              write {rid, data} -> count, ftruncate {rid, len}; `options.baseDir` (and
//              fromPathBaseDir / toPathBaseDir / oldPathBaseDir / newPathBaseDir) names a base
//              folder ("AppCache") a relative path is resolved against
//   path       resolve_directory {directory, path?}, join / resolve {paths}, normalize,
//              dirname, basename {path, ext?}, extname, is_absolute {path}
//   os         platform, arch, family, os_type, version, locale, exe_extension
//   shell-open open {path}: a path or address matching the shell-open pattern, handed to the
//              system's default application; no shell is involved
//
// Picked files join the file-system scope before the dialog's answer is handed back.

#include <filesystem>
#include <string>

#include "context/permissions.hpp"
#include "util/invoke.hpp"

namespace pagemint::shell::services {

// Runs on the main thread; answers through `reply` exactly once (possibly later, from any thread).
void dispatch_service(const context::Permissions& permissions, Invoke invoke, Reply reply);

// What `__DESKHOST__` carries about the system before page scripts run.
std::string os_platform();  // "linux"
std::string os_arch();      // "x86_64", "aarch64", ...

// A base folder by its name ("AppCache", "Temp", "Document", ...); the app cache folder is
// created when missing. Fails for a name it does not know.
Result<std::filesystem::path> base_directory(const context::Permissions& permissions, std::string_view name);

}  // namespace pagemint::shell::services
