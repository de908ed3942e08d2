// libFuzzer target: what a page sends with an invoke before any command sees it: the request
// path's command name, the page's origin, and the body in each of its content types with the
// kept-blob headers. The input is split at its first two NUL bytes into the two headers and
// the body; its first byte picks the content type.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <glib.h>

#include "invariant.hpp"
#include "shell/invoke_channel.hpp"
#include "shell/kept_blobs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pagemint::shell;
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view types[] = {"application/json", "application/octet-stream", SPLIT_BODY_TYPE, "text/plain"};
  const std::string_view type = types[data[0] % 4];
  auto cut = [&rest]() {
    const std::size_t at = rest.find('\0');
    std::string_view head = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    return head;
  };
  const std::string_view keep = cut(), kept = cut();

  if (auto name = command_from_path(std::string(INVOKE_PATH) + std::string(keep))) {
    if (!g_utf8_validate(name->data(), static_cast<gssize>(name->size()), nullptr)) broken("a name that is not UTF-8");
  }
  const std::string origin = origin_of(kept);
  if (origin.empty()) broken("an empty origin");

  pagemint::Invoke invoke;
  auto unpacked = unpack_invoke_body(type, std::string(rest), invoke, keep, kept, kept_blobs().generation());
  if (!unpacked) {
    if (unpacked.error().message.empty()) broken("a refusal without a sentence");
  } else {
    for (const auto& blob : invoke.blobs)
      if (blob.size() > size) broken("a blob larger than the body");
  }
  // What was kept stays within its bound; start each input from an empty store.
  kept_blobs().clear();
  return 0;
}
