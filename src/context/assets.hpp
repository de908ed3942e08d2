#pragma once
// Serving the front end's files, embedded in the executable, to the webview.

#include <functional>
#include <string>
#include <string_view>

#include "context/asset_table.hpp"

namespace pagemint::context {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};

// Told about every lookup that missed: the key not found and the key tried next.
using MissObserver = std::function<void(std::string_view missed, std::string_view next)>;

// Answers a request path of the app's own scheme ("/", "/assets/index.js", "/fonts/Inter-400%2Dnormal.woff2").
// One trailing "/" is dropped, the path is percent-decoded, and a path that names no file falls
// back to "<path>.html", "<path>/index.html" and finally "/index.html" (the page routes itself).
// Status 500 when the table has no page or the found stream is damaged. Each miss is logged at
// debug level; `on_miss` (when set) hears of it as well.
AssetResponse serve_asset(const AssetTable& table, std::string_view request_path, const MissObserver& on_miss = {});

// The same over the table linked into the executable.
AssetResponse serve_asset(std::string_view request_path);

// The content type for a file name, by its extension ("application/octet-stream" when unknown).
std::string_view content_type_for(std::string_view key);

}  // namespace pagemint::context
