#pragma once
// One call from the page over the invoke channel, and its answer.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/shared_bytes.hpp"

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
  // Byte arrays the page sent apart from the JSON text, in order; `args_json` stands for blob i
  // by the object {"\u0000bytes": i} (json/blobs.hpp puts them back in place).
  // Each shares the request body it came in.
  std::vector<SharedBytes> blobs{};
  // The page takes a value of bytes as raw bytes (raw_bytes_answer) instead of JSON numbers.
  bool raw_answer = false;
};

// The answer: the JSON text of the value, or the rejection sentence.
using Answer = Result<std::string>;

// A value of bytes answered as the bytes themselves: a NUL (which never starts JSON text)
// followed by the bytes. The shell sends it to the page as an octet stream.
inline constexpr char RAW_ANSWER_MARK = '\0';
inline std::string raw_bytes_answer(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() + 1);
  out += RAW_ANSWER_MARK;
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return out;
}
inline bool is_raw_bytes_answer(std::string_view answer) { return !answer.empty() && answer.front() == RAW_ANSWER_MARK; }

// Called exactly once, from any thread; the shell hands the answer to the page on the main thread.
using Reply = std::function<void(Answer)>;

}  // namespace pagemint
