/*
 * Turns a request path of the app's own scheme into a response built from the embedded file table.
 * serve_asset strips the query, the fragment and one trailing slash, percent-decodes what is left,
 * then tries a fixed list of keys that ends at the page itself, so the page can route the path. A
 * missing name with an extension gets 404 instead. The one-argument overload builds the linked-in
 * table once and passes it on.
 */
#include "context/assets.hpp"

#include <array>
#include <utility>

#include "util/hex.hpp"
#include "util/log.hpp"

namespace pagemint::context {

namespace {

constexpr std::string_view LOG_TARGET = "pagemint::context::assets";

// A "%" that starts no valid escape stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The bound makes sure both hex digits exist: "a%2Fb" becomes "a/b", while "%zz" or a "%4" at
    // the very end is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = util::hex_digit(s[i + 1]);
      const int lo = util::hex_digit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // Two digits give one byte: "%41" is 4 * 16 + 1 = 65.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

AssetResponse server_error(std::string message) {
  return {500, "text/plain; charset=utf-8", std::move(message)};
}

}  // namespace

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wav", "audio/wav"},
      {".mp3", "audio/mpeg"},
      {".mp4", "video/mp4"},
      {".wasm", "application/wasm"},
  }};
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // Only a dot inside the last component starts an extension, so "/v1.2/app" has none and gets
  // application/octet-stream.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(key.substr(dot));
    // ASCII lowercasing lets "LOGO.PNG" match ".png". The search is exact, so "x.tar.gz" only
    // tries ".gz".
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const auto& [e, type] : types) {
      if (e == ext) return type;
    }
  }
  return "application/octet-stream";
}

AssetResponse serve_asset(const AssetTable& table, std::string_view request_path, const MissObserver& on_miss) {
  std::string_view raw = request_path;
  // Only the path counts; a query or fragment would otherwise become part of the key.
  if (auto cut = raw.find_first_of("?#"); cut != std::string_view::npos) raw = raw.substr(0, cut);
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  // A request for "/" is empty by now and serves the page. One leading slash is dropped so that
  // each key below can add its own.
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // A file the page asks for (its name has an extension: a font, a script, an image) is not a
  // route of the page: a miss is answered as one, not with the page in its place.
  const auto name_start = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  // Only the last component is searched for a dot, so "/v1.2/settings" is still a route, while a
  // missing "/img/a.png" gets 404.
  if (path.find('.', name_start) != std::string::npos && table.find("/" + path) == nullptr) {
    log::debug(LOG_TARGET, "asset not found", {{"path", "/" + path}});
    return {404, "text/plain; charset=utf-8", "Not found"};
  }
  // For "docs" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html", in that
  // order.
  const std::array<std::string, 4> candidates{"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                              "/index.html"};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string& key = candidates[i];
    // "/index.html" is tried once even when the path itself was the page.
    if (i == candidates.size() - 1 && key == candidates[0]) break;
    // An empty answer is a miss. An answer holding an error means the entry exists but cannot be
    // read, and that ends the search.
    if (auto found = table.read(key)) {
      if (!*found) {
        log::warn(LOG_TARGET, "embedded asset is damaged", {{"path", key}, {"error", found->error().message}});
        return server_error(found->error().message);
      }
      return {200, std::string(content_type_for(key)), std::move(**found)};
    }
    // The last key has no successor, so its miss is neither logged here nor reported; the loop
    // ends and the 500 below follows.
    if (i + 1 < candidates.size()) {
      log::debug(LOG_TARGET, "asset not found, trying the next", {{"path", key}, {"next", candidates[i + 1]}});
      if (on_miss) on_miss(key, candidates[i + 1]);
    }
  }
  log::error(LOG_TARGET, "the embedded front end has no index.html", {{"request", std::string(request_path)}});
  return server_error("The embedded front end has no index.html");
}

AssetResponse serve_asset(std::string_view request_path) {
  // The table is built on the first call only; later calls reuse it.
  static const AssetTable table = embedded::table();
  return serve_asset(table, request_path);
}

}  // namespace pagemint::context
