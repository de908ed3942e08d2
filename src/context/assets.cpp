#include "context/assets.hpp"

namespace pagemint::context {

// Interim page until the embedded asset table lands.
AssetResponse serve_asset(std::string_view) {
  return {200, "text/html",
          "<!doctype html><html><head><meta charset=\"utf-8\"><title>Pagemint</title></head>"
          "<body><h1>Pagemint</h1></body></html>"};
}

}  // namespace pagemint::context
