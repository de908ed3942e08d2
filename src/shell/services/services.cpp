/*
 * Routes a page's "plugin:<service>|<command>" invoke to the matching shell service and answers
 * through `reply`. Dialog calls parse their arguments here and go to the backend; os answers at
 * once. fs, path and shell-open parse and run on the blocking pool, and their answer comes back
 * through a shared copy of the reply. Any other name is answered "Command <name> not found".
 */
#include "shell/services/services.hpp"

#include <memory>
#include <utility>

#include "runtime/runtime.hpp"
#include "shell/platform.hpp"
#include "shell/services/internal.hpp"

namespace pagemint::shell::services {

namespace {

Answer not_found(const std::string& command) { return fail("Command " + command + " not found"); }

}  // namespace

void dispatch_service(const context::Permissions& permissions, Invoke invoke, Reply reply) {
  // "plugin:<service>|<command>"
  const std::string full = invoke.command;
  std::string_view rest = full;
  if (!rest.starts_with("plugin:")) return reply(not_found(full));
  // Seven is the length of "plugin:". For example, "plugin:fs|read_file" leaves "fs|read_file",
  // the bar is at 2, and the service is "fs" with command "read_file".
  rest.remove_prefix(7);
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return reply(not_found(full));
  const std::string service(rest.substr(0, bar));
  // Only the first bar splits the name, so a command may itself contain '|'.
  const std::string command(rest.substr(bar + 1));

  if (service == "dialog") {
    auto args = Args::parse(full, invoke.args_json, invoke.blobs);
    if (!args) return reply(tl::unexpected(args.error()));
    return backend().run_dialog(permissions, command, std::move(*args), std::move(reply));
  }
  if (service == "os") return reply(run_os(command));
  if (service == "fs" || service == "path" || service == "shell-open") {
    // File work and the parsing of large byte arrays stay off the main thread. The job holds its
    // own copy of the permissions (the scope inside is shared and guarded), so it never outlives them.
    auto p = std::make_shared<const context::Permissions>(permissions);
    // The completion callback reaches the single reply through this shared pointer rather than by
    // owning it.
    auto shared_reply = std::make_shared<Reply>(std::move(reply));
    runtime::spawn_blocking(
        "service_" + service + "_" + command,
        [p, full, service, command, raw = invoke.raw_answer, json = std::move(invoke.args_json),
         blobs = std::move(invoke.blobs)]() -> Answer {
          auto args = Args::parse(full, json, blobs);
          if (!args) return tl::unexpected(args.error());
          if (service == "fs") return run_fs(*p, command, *args, raw);
          if (service == "path") return run_path(*p, command, *args);
          return run_shell_open(*p, *args);
        },
        [shared_reply, full](runtime::Join<Answer> joined) {
          // A task that produced no answer is still answered with a failure sentence, so the reply
          // is called once either way.
          if (!joined) return (*shared_reply)(fail("Service task " + full + " failed: " + joined.error().description));
          (*shared_reply)(std::move(*joined));
        });
    return;
  }
  reply(not_found(full));
}

}  // namespace pagemint::shell::services
