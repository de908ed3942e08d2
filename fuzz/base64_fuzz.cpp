// libFuzzer target: the Base64 reader in its four rule sets. The bytes a strict reading gives are
// given again by a text another encoder makes of them, and a loose reading of a text the strict
// one takes gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <glib.h>

#include "invariant.hpp"
#include "util/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pagemint::util::Base64Rules;
  using pagemint::util::decode_base64;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool url : {false, true}) {
    std::string strict, loose;
    const bool taken = decode_base64(text, strict, Base64Rules{url, true});
    decode_base64(text, loose, Base64Rules{url, false});
    if (strict.size() > size / 4 * 3 + 3 || loose.size() > size / 4 * 3 + 3) broken("more bytes than the text holds");
    if (!taken) continue;
    if (!url && loose != strict) broken("strict and loose readings differ on a text both take");
    // Written again by GLib's encoder, the bytes read back unchanged.
    gchar* written = g_base64_encode(reinterpret_cast<const guchar*>(strict.data()), strict.size());
    std::string again;
    const bool read = decode_base64(std::string_view(written), again, Base64Rules{false, true});
    g_free(written);
    if (!read || again != strict) broken("written and read again, the bytes changed");
  }
  return 0;
}
