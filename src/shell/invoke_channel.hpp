#pragma once
// The invoke channel's parts that need no window: the script injected into the page, the
// request paths, and the routing of one invoke.

#include <optional>
#include <string>
#include <string_view>

#include "context/permissions.hpp"
#include "shell/shell.hpp"
#include "util/invoke.hpp"

namespace pagemint::shell {

// The app's own origin: every page, asset and invoke is served under it.
inline constexpr std::string_view APP_HOST = "localhost";
std::string app_origin();  // "pagemint://localhost"

// Invokes are POSTed to this path followed by the percent-encoded command name.
inline constexpr std::string_view INVOKE_PATH = "/__deskhost__/invoke/";

// The script injected at document start into the app's pages: defines __DESKHOST__ and
// __DESKHOST_INTERNALS__ (non-writable, non-configurable) and nothing else.
std::string bridge_script(std::string_view platform, std::string_view arch);

// The command name of an invoke request path, percent-decoded; nothing for any other path or
// for a name that does not decode to UTF-8 text.
std::optional<std::string> command_from_path(std::string_view path);

// "scheme://host[:port]" of an absolute URL, lower-cased scheme and host; "null" when the URL
// has no host (about:, data:, blob: without an inner URL).
std::string origin_of(std::string_view url);

// Routes one invoke: the access check, then services ("plugin:") or the app's handler, and
// "Command <name> not found" when the handler does not take it. Runs on the main thread; the
// answer comes through `reply`, exactly once.
void route_invoke(const context::Permissions& permissions, const InvokeHandler& handler, Invoke invoke,
                  Reply reply);

// A rejection's wire form: the sentence as a JSON string.
std::string rejection_json(std::string_view sentence);

}  // namespace pagemint::shell
