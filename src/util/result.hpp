#pragma once
// The one error type of the native side: a single English sentence.

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace pagemint {

struct ErrorMessage {
  std::string message;
  bool operator==(const ErrorMessage&) const = default;
};

template <class T>
using Result = tl::expected<T, ErrorMessage>;

// Builds the unexpected side of a Result: `return fail("Failed to save PDF: " + cause);`
inline tl::unexpected<ErrorMessage> fail(std::string message) {
  return tl::unexpected<ErrorMessage>(ErrorMessage{std::move(message)});
}

}  // namespace pagemint
