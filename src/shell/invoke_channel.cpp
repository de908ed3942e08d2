#include "shell/invoke_channel.hpp"
#include "shell/kept_blobs.hpp"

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

std::string body_too_large_text() {
  return "Invoke request body is larger than " + std::to_string(MAX_INVOKE_BODY >> 20) + " MiB";
}

std::string bridge_script(std::string_view platform, std::string_view arch, std::string_view secret) {
  std::string endpoint = app_origin() + std::string(INVOKE_PATH);
  std::string keep_endpoint = app_origin() + std::string(KEEP_PATH);
  std::string s;
  s += "(() => {\n";
  s += "  'use strict';\n";
  s += "  if (Object.prototype.hasOwnProperty.call(window, '__DESKHOST_INTERNALS__')) return;\n";
  s += "  const endpoint = " + json::string_text(endpoint) + ";\n";
  s += "  const keepEndpoint = " + json::string_text(keep_endpoint) + ";\n";
  s += "  const key = " + json::string_text(secret) + ";\n";
  s += "  const keyHeader = " + json::string_text(BRIDGE_KEY_HEADER) + ";\n";
  s += "  const answerHeader = " + json::string_text(RAW_ANSWER_HEADER) + ";\n";
  s += "  const lengthHeader = " + json::string_text(BODY_LENGTH_HEADER) + ";\n";
  s += "  const splitType = " + json::string_text(SPLIT_BODY_TYPE) + ";\n";
  s += "  const keepHeader = " + json::string_text(KEEP_HEADER) + ";\n";
  s += "  const keptHeader = " + json::string_text(KEPT_HEADER) + ";\n";
  s += "  const goneText = " + json::string_text(kept_blob_gone_text()) + ";\n";
  s += R"JS(  const fetch = window.fetch.bind(window);
  const { stringify } = JSON;
  const { isArray } = Array;
  const isView = ArrayBuffer.isView;
  const U8 = Uint8Array;
  const AB = ArrayBuffer;
  const encoder = new TextEncoder();
  const BLOB_KEY = '\u0000bytes';
  const MIN_LIST = 64;
  const isBytes = (v) => v instanceof AB || isView(v);
  // A byte array to send apart, or null: typed bytes as they are, a long list of integers
  // 0..255 copied once (the native side reads such a list as bytes either way).
  function bytesOf(v) {
    if (v instanceof U8) return v;
    if (v instanceof AB) return new U8(v);
    if (!isArray(v) || v.length < MIN_LIST) return null;
    const n = v.length;
    const out = new U8(n);
    for (let i = 0; i < n; i++) {
      const x = v[i];
      if (typeof x !== 'number' || (x & 255) !== x) return null;
      out[i] = x;
    }
    return out;
  }
  // Lists of byte values this long are kept by the shell under an id once sent; while the page
  // holds the same list (designs are replaced, never changed in place), later invokes name the
  // id. Typed arrays always travel: they are buffers, often filled again in place.
  const KEEP_MIN = 65536;
  const session = Array.from(crypto.getRandomValues(new U8(6)), (b) => b.toString(16).padStart(2, '0')).join('');
  let sequence = 0;
  let kept = new WeakMap();
  // Lists handed over ahead (keep, below) whose request has not ended: an invoke naming one
  // waits for it.
  const pending = new WeakMap();
  const keepable = new WeakSet();
  function encode(args, reuse) {
    const blobs = [];
    const keep = [];
    const named = [];
    const waits = [];
    let index = 0;
    const text = stringify(args === undefined ? {} : args, (_, v) => {
      if (v === null || typeof v !== 'object') return v;
      const id = reuse ? kept.get(v) : undefined;
      if (id !== undefined) {
        const handing = pending.get(v);
        if (handing !== undefined) waits.push(handing);
        named.push(index + ':' + id);
        return { [BLOB_KEY]: index++ };
      }
      const b = bytesOf(v);
      if (b === null) return v;
      let keepId = '';
      if ((isArray(v) || keepable.has(v)) && v.length >= KEEP_MIN) {
        keepId = session + '-' + (sequence++).toString(36);
        kept.set(v, keepId);
      }
      blobs.push(b);
      keep.push(keepId);
      return { [BLOB_KEY]: index++ };
    });
    if (index === 0) return { body: text, type: 'application/json', headers: {}, waits };
    const json = encoder.encode(text);
    // One buffer: a Blob body makes the web process fail on the app's scheme.
    let size = 8 + 4 * blobs.length + json.length;
    for (const b of blobs) size += b.byteLength;
    const body = new U8(size);
    const head = new DataView(body.buffer);
    head.setUint32(0, json.length, true);
    head.setUint32(4, blobs.length, true);
    let at = 8 + 4 * blobs.length;
    body.set(json, at);
    at += json.length;
    blobs.forEach((b, i) => {
      head.setUint32(8 + 4 * i, b.byteLength, true);
      body.set(b, at);
      at += b.byteLength;
    });
    const headers = {};
    if (keep.some((k) => k !== '')) headers[keepHeader] = keep.join(',');
    if (named.length > 0) headers[keptHeader] = named.join(',');
    return { body, type: splitType, headers, waits };
  }
  // The headers every post of the bridge carries: its proof, the body's type and, for a binary
  // body, its size.
  function headersOf(request) {
    const headers = { ...request.headers, 'Content-Type': request.type, [keyHeader]: key };
    if (typeof request.body !== 'string') headers[lengthHeader] = String(request.body.byteLength);
    return headers;
  }
  function send(cmd, args, options, reuse) {
    let request;
    try {
      request = isBytes(args) ? { body: args, type: 'application/octet-stream', headers: {} } : encode(args, reuse);
    } catch (err) {
      return Promise.reject(err);
    }
    const headers = headersOf(request);
    if (options && options.rawBytes === true) headers[answerHeader] = 'bytes';
    const post = () => fetch(endpoint + encodeURIComponent(String(cmd)), {
      method: 'POST',
      body: request.body,
      cache: 'no-store',
      headers,
    });
    const sent = request.waits && request.waits.length > 0 ? Promise.all(request.waits).then(post) : post();
    return sent.then((response) => {
      const type = response.headers.get('Content-Type') || '';
      if (response.ok && type.startsWith('application/octet-stream')) {
        return response.arrayBuffer().then((b) => new U8(b));
      }
      return response.json().then((value) => {
        if (response.ok) return value;
        throw value;
      });
    });
  }
  function invoke(cmd, args = {}, options = undefined) {
    // The shell may have let kept bytes go (it holds a bounded amount): forget every id and send
    // the bytes themselves; nothing ran on the refused call.
    return send(cmd, args, options, true).catch((err) => {
      if (err !== goneText) throw err;
      kept = new WeakMap();
      return send(cmd, args, options, false);
    });
  }
  // Hands the long byte lists among `lists` to the shell ahead of the invokes that will name
  // them, so that an export finds a photo already there instead of carrying it. Lists the shell
  // holds or is being handed are skipped. Never rejects: on a failure the lists simply travel
  // with the next invoke that names them.
  function keep(lists) {
    if (!isArray(lists)) return Promise.resolve();
    const fresh = [];
    for (const v of lists) {
      // Typed bytes handed over here are a design's, never filled again in place: they are kept too.
      if (v instanceof U8 && v.length >= KEEP_MIN) keepable.add(v);
      if ((isArray(v) || keepable.has(v)) && v.length >= KEEP_MIN && !kept.has(v) && !fresh.includes(v)) fresh.push(v);
    }
    if (fresh.length === 0) return Promise.resolve();
    let request;
    try {
      request = encode(fresh, false);
    } catch (err) {
      return Promise.resolve();
    }
    const keptNow = fresh.filter((v) => kept.has(v));
    if (keptNow.length === 0 || typeof request.body === 'string') return Promise.resolve();
    const done = fetch(keepEndpoint, { method: 'POST', body: request.body, cache: 'no-store', headers: headersOf(request) })
      .then((response) => {
        if (!response.ok) throw new Error('refused');
      })
      .catch(() => {
        for (const v of keptNow) kept.delete(v);
      })
      .finally(() => {
        for (const v of keptNow) pending.delete(v);
      });
    for (const v of keptNow) pending.set(v, done);
    return done;
  }
  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });
)JS";
  s += "  Object.defineProperty(window, '__DESKHOST__', fixed(Object.freeze({ os: Object.freeze({ platform: " +
       json::string_text(platform) + ", arch: " + json::string_text(arch) + " }) })));\n";
  s += "  Object.defineProperty(window, '__DESKHOST_INTERNALS__', fixed(Object.freeze({ invoke, keep })));\n";
  s += "})();\n";
  return s;
}

namespace {

std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

}  // namespace

Result<void> unpack_invoke_body(std::string_view content_type, std::string body, Invoke& invoke,
                                std::string_view keep_header, std::string_view kept_header) {
  auto malformed = [] { return fail(std::string("Invalid invoke request: the body does not match its layout")); };
  const bool names_blobs = !keep_header.empty() || !kept_header.empty();
  if (content_type.starts_with("application/octet-stream")) {
    if (names_blobs) return malformed();
    invoke.bytes_payload = true;
    invoke.args_json = std::move(body);
    return {};
  }
  if (!content_type.starts_with(SPLIT_BODY_TYPE)) {
    if (names_blobs) return malformed();
    invoke.args_json = body.empty() ? std::string("{}") : std::move(body);
    return {};
  }
  const std::string_view b = body;
  if (b.size() < 8) return malformed();
  const std::uint64_t json_size = le32(b, 0);
  const std::uint64_t count = le32(b, 4);
  if (count > (b.size() - 8) / 4) return malformed();
  std::uint64_t at = 8 + 4 * count;
  std::uint64_t total = at + json_size;
  for (std::uint64_t i = 0; i < count; ++i) total += le32(b, static_cast<std::size_t>(8 + 4 * i));
  if (total != b.size()) return malformed();
  invoke.args_json.assign(b.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(json_size)));
  if (invoke.args_json.empty()) invoke.args_json = "{}";
  at += json_size;
  // The blobs stay where they arrived: each is a view of the one body.
  auto owner = std::make_shared<const std::string>(std::move(body));
  const auto* base = reinterpret_cast<const std::uint8_t*>(owner->data());
  invoke.blobs.clear();
  invoke.blobs.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t n = le32(*owner, static_cast<std::size_t>(8 + 4 * i));
    invoke.blobs.emplace_back(owner, base + at, n);
    at += n;
  }
  if (!names_blobs) return {};
  return resolve_kept_blobs(kept_blobs(), keep_header, kept_header, invoke.blobs);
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
