#pragma once
// The front end's files, embedded in the executable.

#include <string>
#include <string_view>

namespace pagemint::context {

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};

// Answers a request path of the app's own scheme ("/", "/assets/index.js", ...).
AssetResponse serve_asset(std::string_view request_path);

}  // namespace pagemint::context
