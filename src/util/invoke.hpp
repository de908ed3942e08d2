#pragma once
// One call from the page over the invoke channel, and its answer.

#include <functional>
#include <string>

#include "util/result.hpp"

namespace pagemint {

// Who is calling: the window's label ("main") and the calling page's origin
// (scheme://host[:port], e.g. "pagemint://localhost").
struct Caller {
  std::string window_label;
  std::string origin;
};

struct Invoke {
  std::string command;    // "generate_pdf", or "plugin:<service>|<command>" for shell services
  std::string args_json;  // the arguments: a JSON object as text
  Caller caller;
  // True when the page sent a body of raw bytes (an ArrayBuffer or typed array) instead of JSON
  // arguments; `args_json` then holds those bytes. Every argument read from it fails.
  bool bytes_payload = false;
};

// The answer: the JSON text of the value, or the rejection sentence.
using Answer = Result<std::string>;

// Called exactly once, from any thread; the shell hands the answer to the page on the main thread.
using Reply = std::function<void(Answer)>;

}  // namespace pagemint
