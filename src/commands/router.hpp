#pragma once
// The command router: the one invoke handler of the shell, argument reading by key with the
// exact failure texts, and the wire forms of the answers.
//
// invoke_handler matches the whole command name, byte for byte (only names of 12, 14, 16, 20 or
// 21 bytes can match), spawns the command's task on the runtime's workers and returns at once. The
// task reads the arguments in the command's order and stops at the first failure with
//   invalid args `<key>` for command `<command>`: <cause>
// where the cause is "command <command> missing required key <key>" (absent, or the arguments
// are not a JSON object), "command <command> expected a value for key <key> but the IPC call
// used a bytes payload", the value kind's decoding failure, or the parser's sentence when the
// arguments are not JSON text at all. Otherwise it hands the decoded arguments to the command
// (commands.hpp), which answers through the Reply exactly once.
//
//   command                 keys, in reading order                               answer
//   generate_pdf            template (TemplateData), cancellationTokenId (text?)  bytes
//   generate_qr_code        options (QRCodeOptions)                              bytes
//   vectorize_logo          logoData (bytes)                                     text
//   render_image_preview    imageData (bytes)                                    bytes
//   cancel_pdf_generation   cancellationTokenId (text)                           null

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "util/invoke.hpp"
#include "util/result.hpp"

namespace pagemint::commands {

enum class Command { generate_pdf, generate_qr_code, vectorize_logo, render_image_preview, cancel_pdf_generation };

// The command of exactly this name, or nothing (letter case, blanks and prefixes all count).
std::optional<Command> match_command(std::string_view name);
std::string_view command_name(Command command);

// The shell's invoke handler. Main thread; never blocks, never answers, never fails: true when
// a command task was started (it owns the invoke and the reply), false when the name is none of
// the four (the invoke is dropped and the shell answers "Command <name> not found").
bool invoke_handler(Invoke invoke, Reply reply);

// Reads one invoke's arguments by key. Parses the JSON text once, on first use (in the task,
// never on the main thread).
class ArgumentReader {
 public:
  ArgumentReader(std::string_view command, const Invoke& invoke);

  template <class T>
  using Decoder = std::function<Result<T>(const json::Value&)>;

  // A required argument: absent fails with the missing-key cause; any present value, null
  // included, is decoded as the kind. The failure is the whole invalid-args sentence.
  template <class T>
  Result<T> required(std::string_view key, const Decoder<T>& decode) {
    auto v = lookup(key);
    if (!v) return fail(invalid_args(key, v.error().message));
    if (!*v) return fail(invalid_args(key, "command " + command_ + " missing required key " + std::string(key)));
    auto r = decode(**v);
    if (!r) return fail(invalid_args(key, r.error().message));
    return std::move(*r);
  }

  // An optional argument: absent or null gives none; anything else is decoded as the kind.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key, const Decoder<T>& decode) {
    auto v = lookup(key);
    if (!v) return fail(invalid_args(key, v.error().message));
    if (!*v || (*v)->is_null()) return std::optional<T>();
    auto r = decode(**v);
    if (!r) return fail(invalid_args(key, r.error().message));
    return std::optional<T>(std::move(*r));
  }

  // "invalid args `<key>` for command `<command>`: <cause>".
  std::string invalid_args(std::string_view key, std::string_view cause) const;

 private:
  // The member under `key` (nullptr when absent or not an object), or the cause that fails
  // every argument (bytes payload, unparsable text).
  Result<const json::Value*> lookup(std::string_view key);

  std::string command_;
  const Invoke& invoke_;
  bool parsed_ = false;
  Result<json::Value> args_ = json::Value();
};

// The wire forms of answers.
// Bytes: "[" + decimal values separated by "," + "]", no blanks ({37,80,68,70} -> [37,80,68,70]).
std::string answer_bytes(std::span<const std::uint8_t> bytes);
// Text: a JSON string.
std::string answer_text(std::string_view text);
// No value: "null".
std::string answer_null();

}  // namespace pagemint::commands
