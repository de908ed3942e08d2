#include "shell/invoke_channel.hpp"

#include <cctype>

#include <glib.h>

#include "json/writer.hpp"
#include "shell/services/services.hpp"

namespace pagemint::shell {

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF): GLib's checker.
bool valid_utf8(std::string_view s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string app_origin() { return std::string(context::APP_SCHEME) + "://" + std::string(APP_HOST); }

std::string bridge_script(std::string_view platform, std::string_view arch) {
  std::string endpoint = app_origin() + std::string(INVOKE_PATH);
  std::string s;
  s += "(() => {\n";
  s += "  'use strict';\n";
  s += "  if (Object.prototype.hasOwnProperty.call(window, '__DESKHOST_INTERNALS__')) return;\n";
  s += "  const endpoint = " + json::string_text(endpoint) + ";\n";
  s += R"JS(  const fetch = window.fetch.bind(window);
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  function invoke(cmd, args = {}) {
    const raw = isBytes(args);
    const body = raw ? args : JSON.stringify(args === undefined ? {} : args);
    return fetch(endpoint + encodeURIComponent(String(cmd)), {
      method: 'POST',
      body,
      cache: 'no-store',
      headers: { 'Content-Type': raw ? 'application/octet-stream' : 'application/json' },
    }).then((response) => response.json().then((value) => {
      if (response.ok) return value;
      throw value;
    }));
  }
  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });
)JS";
  s += "  Object.defineProperty(window, '__DESKHOST__', fixed(Object.freeze({ os: Object.freeze({ platform: " +
       json::string_text(platform) + ", arch: " + json::string_text(arch) + " }) })));\n";
  s += "  Object.defineProperty(window, '__DESKHOST_INTERNALS__', fixed(Object.freeze({ invoke })));\n";
  s += "})();\n";
  return s;
}

std::optional<std::string> command_from_path(std::string_view path) {
  if (!path.starts_with(INVOKE_PATH)) return std::nullopt;
  std::string_view enc = path.substr(INVOKE_PATH.size());
  std::string out;
  out.reserve(enc.size());
  for (std::size_t i = 0; i < enc.size(); ++i) {
    if (enc[i] == '%') {
      if (i + 2 >= enc.size()) return std::nullopt;
      int hi = hex(enc[i + 1]), lo = hex(enc[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += enc[i];
    }
  }
  if (!valid_utf8(out)) return std::nullopt;
  return out;
}

std::string origin_of(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || url.substr(colon, 3) != "://") return "null";
  std::string scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.empty()) return "null";
  return scheme + "://" + lower(authority);
}

void route_invoke(const context::Permissions& permissions, const InvokeHandler& handler, Invoke invoke,
                  Reply reply) {
  if (auto allowed = context::authorize(permissions, invoke.command, invoke.caller); !allowed) {
    reply(fail(allowed.error().message));
    return;
  }
  if (invoke.command.starts_with("plugin:")) {
    services::dispatch_service(permissions, std::move(invoke), std::move(reply));
    return;
  }
  std::string name = invoke.command;
  // The handler gets its own copy of the reply; ours answers when it declines the call.
  if (!handler || !handler(std::move(invoke), reply)) {
    reply(fail("Command " + name + " not found"));
  }
}

std::string rejection_json(std::string_view sentence) { return json::string_text(sentence); }

}  // namespace pagemint::shell
