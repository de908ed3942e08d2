#include "shell/invoke_channel.hpp"
#include "shell/kept_blobs.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <gio/gio.h>
#include <glib.h>

#include <fmt/format.h>

#include "json/writer.hpp"
#include "shell/services/services.hpp"
#include "util/hex.hpp"
#include "util/memory.hpp"

namespace pagemint::shell {

namespace {

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF): GLib's checker.
bool valid_utf8(std::string_view s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string app_origin() { return std::string(context::APP_SCHEME) + "://" + std::string(APP_HOST); }

std::string body_too_large_text(std::size_t limit) {
  return "Invoke request body is larger than " + std::to_string(limit >> 20) + " MiB";
}

std::size_t invoke_body_limit(std::string_view command) {
  if (!command.starts_with("plugin:")) return MAX_INVOKE_BODY;
  for (std::string_view large : LARGE_BODY_SERVICE_COMMANDS)
    if (command == large) return MAX_INVOKE_BODY;
  return MAX_SMALL_INVOKE_BODY;
}

std::string bridge_script(std::string_view platform, std::string_view arch, std::string_view secret,
                          const std::vector<std::string>& granted) {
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
  s += "  const parcelType = " + json::string_text(PARCEL_ANSWER_TYPE) + ";\n";
  s += "  const parcelName = " + json::string_text(PARCEL_MESSAGE_HANDLER) + ";\n";
  s += "  const parcelPart = " + std::to_string(PARCEL_PART) + ";\n";
  s += "  const parcelPulls = " + std::to_string(PARCEL_PULLS) + ";\n";
  s += "  const granted = Object.create(null);\n";
  for (const std::string& name : granted) s += "  granted[" + json::string_text(name) + "] = true;\n";
  s += "  const largeBody = Object.create(null);\n";
  for (std::string_view name : LARGE_BODY_SERVICE_COMMANDS) s += "  largeBody[" + json::string_text(name) + "] = true;\n";
  s += "  const largeLimit = " + std::to_string(MAX_INVOKE_BODY) + ";\n";
  s += "  const smallLimit = " + std::to_string(MAX_SMALL_INVOKE_BODY) + ";\n";
  s += "  const tooLarge = (limit) => 'Invoke request body is larger than ' + (limit / 1048576) + ' MiB';\n";
  s += R"JS(  // Page script runs after this and may replace any prototype's members. The key therefore
  // only ever sits in objects without a prototype, handed to nothing but the fetch captured here,
  // and every other built-in the bridge uses later is captured now as well.
  const W = window;
  const O = Object;
  const apply = Reflect.apply;
  const describe = O.getOwnPropertyDescriptor;
  const create = O.create;
  const keysOf = O.keys;
  const post = W.fetch.bind(W);
  const stringify = JSON.stringify;
  const parseJson = JSON.parse;
  const isArray = Array.isArray;
  const U8 = Uint8Array;
  const typedProto = O.getPrototypeOf(U8.prototype);
  const typedTag = describe(typedProto, Symbol.toStringTag).get;
  const typedLength = describe(typedProto, 'byteLength').get;
  const typedSet = typedProto.set;
  const bufferLength = describe(ArrayBuffer.prototype, 'byteLength').get;
  const setUint32 = DataView.prototype.setUint32;
  const DV = DataView;
  const encoder = new TextEncoder();
  const encodeText = TextEncoder.prototype.encode;
  const encodeName = encodeURIComponent;
  const P = Promise;
  const then = P.prototype.then;
  const WM = WeakMap;
  const mapGet = WM.prototype.get;
  const mapSet = WM.prototype.set;
  const mapHas = WM.prototype.has;
  const mapDelete = WM.prototype.delete;
  const arrayJoin = Array.prototype.join;
  const startsWith = String.prototype.startsWith;
  const responseOk = describe(Response.prototype, 'ok').get;
  const responseHeaders = describe(Response.prototype, 'headers').get;
  const responseBytes = Response.prototype.arrayBuffer;
  const responseText = Response.prototype.text;
  const headerOf = Headers.prototype.get;
  const subarray = typedProto.subarray;
  // Parts of large answers come through the reply of a message handler (see answerOf).
  const handlers = W.webkit && W.webkit.messageHandlers;
  const parcelHandler = handlers ? handlers[parcelName] : undefined;
  const postParcel = parcelHandler ? parcelHandler.postMessage : undefined;
  const setFromBase64 = typeof U8.prototype.setFromBase64 === 'function' ? U8.prototype.setFromBase64 : null;
  const fromBase64 = typeof U8.fromBase64 === 'function' ? U8.fromBase64 : null;
  const decodeBase64 = W.atob;
  const charCodeAt = String.prototype.charCodeAt;
  const indexOf = String.prototype.indexOf;
  const sliceText = String.prototype.slice;
  const defineOwn = O.defineProperty;
  // Appends to one of the bridge's own lists as an own element: a setter that page script put on
  // Array.prototype for an index would otherwise take the value and leave the list empty.
  const put = (list, v) => {
    const d = create(null);
    d.value = v;
    d.writable = true;
    d.enumerable = true;
    d.configurable = true;
    defineOwn(list, list.length, d);
  };
  const when = (p, ok, bad) => apply(then, p, [ok, bad]);
  const fulfilled = (v) => new P((resolve) => resolve(v));
  const rejected = (e) => new P((_, reject) => reject(e));
  const BLOB_KEY = '\u0000bytes';
  const MIN_LIST = 64;
  const isBuffer = (v) => {
    try {
      apply(bufferLength, v, []);
      return true;
    } catch (e) {
      return false;
    }
  };
  // The byte array a value stands for, or null: a Uint8Array as it is, an ArrayBuffer viewed,
  // a list of at least MIN_LIST integers 0..255 copied once.
  function bytesOf(v) {
    if (apply(typedTag, v, []) === 'Uint8Array') return v;
    if (isBuffer(v)) return new U8(v);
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
  // Lists of byte values this long are handed to the shell once and named by an id afterwards,
  // while the page holds the same list (designs are replaced, never changed in place). Typed
  // arrays always travel: they are buffers, often filled again in place. Ids are good for this
  // page load only: the shell forgets them all when the page is loaded again.
  const KEEP_MIN = 65536;
  const randomBytes = new U8(6);
  W.crypto.getRandomValues(randomBytes);
  let session = '';
  for (let i = 0; i < 6; i++) session += (randomBytes[i] < 16 ? '0' : '') + randomBytes[i].toString(16);
  let sequence = 0;
  // List -> id of the lists the shell said it holds; list -> promise of a hand-over under way.
  const kept = new WM();
  const handing = new WM();
  // Long lists found not to be bytes: not looked at again.
  const notBytes = new WM();
  // Typed bytes handed over through keep (a design's, which is replaced, never filled again in
  // place): they are kept like long lists. Other typed arrays always travel.
  const keepable = new WM();
  const keepLength = (v) =>
    isArray(v) ? v.length : apply(mapHas, keepable, [v]) ? apply(typedLength, v, []) : 0;
  // The long lists among the arguments, each once.
  function longLists(args) {
    const out = [];
    const seen = new WM();
    const walk = (v, depth) => {
      if (v === null || typeof v !== 'object' || depth > 64 || apply(mapHas, seen, [v])) return;
      apply(mapSet, seen, [v, true]);
      if (isArray(v)) {
        if (v.length >= KEEP_MIN) {
          put(out, v);
          return;
        }
        if (v.length > 0 && typeof v[0] === 'number') return;
        for (let i = 0; i < v.length; i++) walk(v[i], depth + 1);
        return;
      }
      if (apply(typedTag, v, []) !== undefined) {
        if (keepLength(v) >= KEEP_MIN) put(out, v);
        return;
      }
      const names = keysOf(v);
      for (let i = 0; i < names.length; i++) walk(v[names[i]], depth + 1);
    };
    walk(args, 0);
    return out;
  }
  // The request for `args`. mode "keep": long lists get new ids to be kept under; "name": lists
  // the shell holds are named by their id; "plain": every byte array travels.
  function encode(args, mode) {
    const blobs = [];
    const keep = [];
    const named = [];
    const namedLists = [];
    const ids = [];
    let index = 0;
    const text = stringify(args === undefined ? {} : args, (_, v) => {
      if (v === null || typeof v !== 'object') return v;
      const id = mode === 'name' ? apply(mapGet, kept, [v]) : undefined;
      if (id !== undefined) {
        put(named, index + ':' + id);
        put(namedLists, v);
        return { [BLOB_KEY]: index++ };
      }
      const b = bytesOf(v);
      if (b === null) return v;
      let keepId = '';
      if (mode === 'keep' && keepLength(v) >= KEEP_MIN) {
        keepId = session + '-' + (sequence++).toString(36);
        put(ids, [v, keepId]);
      }
      put(blobs, b);
      put(keep, keepId);
      return { [BLOB_KEY]: index++ };
    });
    const headers = create(null);
    if (index === 0) return { body: text, type: 'application/json', headers, namedLists, ids };
    const json = apply(encodeText, encoder, [text]);
    // One buffer: a Blob body makes the web process fail on the app's scheme.
    const count = blobs.length;
    let size = 8 + 4 * count + json.length;
    for (let i = 0; i < count; i++) size += apply(typedLength, blobs[i], []);
    const body = new U8(size);
    const head = new DV(body.buffer);
    apply(setUint32, head, [0, json.length, true]);
    apply(setUint32, head, [4, count, true]);
    let at = 8 + 4 * count;
    apply(typedSet, body, [json, at]);
    at += json.length;
    for (let i = 0; i < count; i++) {
      const b = blobs[i];
      const n = apply(typedLength, b, []);
      apply(setUint32, head, [8 + 4 * i, n, true]);
      apply(typedSet, body, [b, at]);
      at += n;
    }
    if (ids.length > 0) headers[keepHeader] = apply(arrayJoin, keep, [',']);
    if (named.length > 0) headers[keptHeader] = apply(arrayJoin, named, [',']);
    return { body, type: splitType, headers, namedLists, ids };
  }
  // Posts a request with the bridge's proof: the only place the key is put anywhere. Both
  // records have no prototype, so no getter or setter of page script sees them.
  function postWithKey(url, request, rawAnswer) {
    const headers = create(null);
    const extra = keysOf(request.headers);
    for (let i = 0; i < extra.length; i++) headers[extra[i]] = request.headers[extra[i]];
    headers['Content-Type'] = request.type;
    if (typeof request.body !== 'string') headers[lengthHeader] = '' + apply(typedLength, request.body, []);
    if (rawAnswer) headers[answerHeader] = 'bytes';
    headers[keyHeader] = key;
    const init = create(null);
    init.method = 'POST';
    init.body = request.body;
    init.cache = 'no-store';
    init.headers = headers;
    return post(url, init);
  }
  // Writes the bytes of the Base64 text into `out` from `at`; how many there were.
  function decodeInto(text, out, at) {
    if (setFromBase64 !== null) return apply(setFromBase64, apply(subarray, out, [at]), [text]).written;
    if (fromBase64 !== null) {
      const b = apply(fromBase64, U8, [text]);
      apply(typedSet, out, [b, at]);
      return apply(typedLength, b, []);
    }
    const s = apply(decodeBase64, W, [text]);
    const n = s.length;
    for (let i = 0; i < n; i++) out[at + i] = apply(charCodeAt, s, [i]);
    return n;
  }
  // Parts are asked for in the order asked, whichever answer they belong to, a few at a time:
  // while the page takes one in, the shell cuts the next ones. An answer of bytes keeps at most
  // parcelPulls of its parts asked for, so a small answer waits behind a few parts of each large
  // one on its way, not behind all of them.
  // A part comes as one text, "<at> <last: 0 or 1> <data>": an object would be made again in the
  // page through setters that page script may have put on Object.prototype.
  function partOf(text) {
    if (typeof text !== 'string') throw 'Invalid invoke answer: a part out of place';
    const a = apply(indexOf, text, [' ']);
    const b = a < 0 ? -1 : apply(indexOf, text, [' ', a + 1]);
    if (b < 0) throw 'Invalid invoke answer: a part out of place';
    return { at: +apply(sliceText, text, [0, a]), last: apply(sliceText, text, [a + 1, b]) === '1', data: apply(sliceText, text, [b + 1]) };
  }
  const pulls = [];
  let pullHead = 0;
  let pulling = 0;
  function pullNext() {
    while (pulling < parcelPulls && pullHead < pulls.length) {
      const job = pulls[pullHead];
      pulls[pullHead++] = undefined;
      if (pullHead === pulls.length) {
        pulls.length = 0;
        pullHead = 0;
      }
      pulling++;
      const settle = (ok, value) => {
        pulling--;
        pullNext();
        if (ok) job.resolve(value);
        else job.reject(value);
      };
      when(apply(postParcel, parcelHandler, [job.ticket]), (text) => {
        let part;
        try {
          part = partOf(text);
        } catch (err) {
          settle(false, err);
          return;
        }
        settle(true, part);
      }, (err) => settle(false, err));
    }
  }
  const pullPart = (ticket) =>
    new P((resolve, reject) => {
      put(pulls, { ticket, resolve, reject });
      pullNext();
    });
  // A large answer, taken part by part from where the response said the shell holds it. Parts of
  // text come one after another; parts of bytes may come in any order, each written where it starts.
  function takeParcel(note) {
    if (postParcel === undefined) throw 'Invalid invoke answer: no way to take it';
    const ticket = note.ticket;
    const size = note.size;
    if (note.raw !== true) {
      const texts = [];
      const next = () =>
        when(pullPart(ticket), (part) => {
          put(texts, part.data);
          if (part.last !== true) return next();
          return parseJson(apply(arrayJoin, texts, ['']));
        });
      return next();
    }
    const out = new U8(size);
    const parts = ((size + parcelPart - 1) / parcelPart) | 0;
    return new P((resolve, reject) => {
      let asked = 0;
      let arrived = 0;
      let got = 0;
      let failed = false;
      const fail = (err) => {
        if (failed) return;
        failed = true;
        reject(err);
      };
      const ask = () => {
        asked++;
        when(pullPart(ticket), (part) => {
          if (failed) return;
          try {
            const at = part.at;
            if (typeof at !== 'number' || at < 0 || at > size) throw 'Invalid invoke answer: a part out of place';
            got += decodeInto(part.data, out, at);
          } catch (err) {
            fail(err);
            return;
          }
          arrived++;
          if (asked < parts) ask();
          else if (arrived === parts) {
            if (got === size) resolve(out);
            else fail('Invalid invoke answer: it arrived short');
          }
        }, fail);
      };
      for (let k = 0; k < parcelPulls && k < parts; k++) ask();
    });
  }
  function answerOf(response) {
    const type = apply(headerOf, apply(responseHeaders, response, []), ['Content-Type']) || '';
    const ok = apply(responseOk, response, []);
    if (ok && apply(startsWith, type, [parcelType])) {
      return when(apply(responseText, response, []), (text) => takeParcel(parseJson(text)));
    }
    if (ok && apply(startsWith, type, ['application/octet-stream'])) {
      return when(apply(responseBytes, response, []), (b) => new U8(b));
    }
    return when(apply(responseText, response, []), (text) => {
      const value = parseJson(text);
      if (ok) return value;
      throw value;
    });
  }
  // Hands the long byte lists among `lists` to the shell ahead of the invokes that will name
  // them, so that an export finds a photo already there instead of carrying it. Lists the shell
  // holds or is being handed are skipped. A list counts as held only once the shell has said
  // so; until then an invoke naming it waits. Never rejects: on a failure the lists simply travel
  // with the next invoke that names them.
  function keep(lists) {
    if (!isArray(lists)) return fulfilled(undefined);
    const fresh = [];
    for (let i = 0; i < lists.length; i++) {
      const v = lists[i];
      if (apply(typedTag, v, []) === 'Uint8Array' && apply(typedLength, v, []) >= KEEP_MIN) apply(mapSet, keepable, [v, true]);
      if (keepLength(v) < KEEP_MIN || apply(mapHas, kept, [v]) || apply(mapHas, handing, [v]) ||
          apply(mapHas, notBytes, [v])) continue;
      let twice = false;
      for (let j = 0; j < fresh.length; j++) twice = twice || fresh[j] === v;
      if (!twice) put(fresh, v);
    }
    if (fresh.length === 0) return fulfilled(undefined);
    let request;
    try {
      request = encode(fresh, 'keep');
    } catch (err) {
      return fulfilled(undefined);
    }
    const ids = request.ids;
    for (let i = 0; i < fresh.length; i++) {
      let bytes = false;
      for (let j = 0; j < ids.length; j++) bytes = bytes || ids[j][0] === fresh[i];
      if (!bytes) apply(mapSet, notBytes, [fresh[i], true]);
    }
    if (ids.length === 0) return fulfilled(undefined);
    const settle = (held) => {
      for (let i = 0; i < ids.length; i++) {
        apply(mapDelete, handing, [ids[i][0]]);
        if (held) apply(mapSet, kept, [ids[i][0], ids[i][1]]);
      }
    };
    const done = when(
      postWithKey(keepEndpoint, request, false),
      (response) => settle(apply(responseOk, response, [])),
      () => settle(false),
    );
    for (let i = 0; i < ids.length; i++) apply(mapSet, handing, [ids[i][0], done]);
    return done;
  }
  const isService = (name) => apply(startsWith, name, ['plugin:']);
  const limitOf = (name) => (!isService(name) || largeBody[name] === true ? largeLimit : smallLimit);
  function send(cmd, args, options, mode) {
    let request;
    try {
      request = mode === 'bytes' ? { body: args, type: 'application/octet-stream', headers: create(null), namedLists: [] }
                                 : encode(args, mode);
    } catch (err) {
      return { request: null, answer: rejected(err) };
    }
    // The shell would refuse a body past the command's limit unread; it is not sent at all.
    const limit = limitOf(cmd);
    const size = typeof request.body === 'string' ? request.body.length : apply(typedLength, request.body, []);
    if (size > limit) return { request: null, answer: rejected(tooLarge(limit)) };
    const raw = options !== null && typeof options === 'object' && options.rawBytes === true;
    return { request, answer: when(postWithKey(endpoint + encodeName(cmd), request, raw), answerOf) };
  }
  // Waits for every promise of `list`, whatever each settles to.
  function settled(list) {
    let chain = fulfilled(undefined);
    for (let i = 0; i < list.length; i++) {
      const p = list[i];
      chain = when(chain, () => when(p, () => undefined, () => undefined));
    }
    return chain;
  }
  function invoke(command, args = {}, options = undefined) {
    let cmd;
    try {
      cmd = '' + command;
    } catch (err) {
      return rejected(err);
    }
    // What the access check refuses from its name alone is refused here, before a body is
    // made or sent: a large one would cross into the shell only to be dropped.
    if (isService(cmd) && granted[cmd] !== true) return rejected('Command ' + cmd + ' not allowed by ACL');
    if (apply(typedTag, args, []) === 'Uint8Array' || isBuffer(args)) {
      return send(cmd, bytesOf(args), options, 'bytes').answer;
    }
    // The long lists not yet held are handed over first, in one request; calls made meanwhile
    // that carry the same lists wait for that one hand-over instead of each carrying them.
    let lists;
    try {
      lists = longLists(args);
    } catch (err) {
      return rejected(err);
    }
    if (lists.length > 0) keep(lists);
    const waits = [];
    for (let i = 0; i < lists.length; i++) {
      const p = apply(mapGet, handing, [lists[i]]);
      if (p !== undefined) put(waits, p);
    }
    const run = () => {
      const first = send(cmd, args, options, 'name');
      return when(first.answer, undefined, (err) => {
        if (err !== goneText || first.request === null) throw err;
        // The shell let some kept bytes go (it holds a bounded amount): forget the lists this
        // call named, and send their bytes; nothing ran on the refused call.
        const gone = first.request.namedLists;
        for (let i = 0; i < gone.length; i++) apply(mapDelete, kept, [gone[i]]);
        return send(cmd, args, options, 'plain').answer;
      });
    };
    return waits.length > 0 ? when(settled(waits), run) : run();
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
                                std::string_view keep_header, std::string_view kept_header,
                                std::optional<std::uint64_t> generation) {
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
  const std::size_t allocated = body.capacity();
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
  return resolve_kept_blobs(kept_blobs(), keep_header, kept_header, invoke.blobs, allocated, generation);
}

Result<std::string> read_invoke_body(GInputStream* stream, std::size_t limit, std::size_t expected) {
  std::string out;
  if (!stream) return out;
  // Read in place: a photo page's body is tens of megabytes, and growing it piece by piece
  // through a second buffer cost more than composing the page.
  constexpr std::size_t STEP = std::size_t{1} << 20;
  out.reserve(std::max(std::min({expected, limit, MAX_BODY_RESERVE}) + 1, std::size_t{64} << 10));
  if (out.capacity() >= (std::size_t{4} << 20)) memory::prefer_huge_pages(out.data(), out.capacity());
  std::size_t got = 0;
  while (true) {
    if (got == out.size()) {
      // Only what the next read may fill is made usable, so untouched reserve costs nothing.
      std::size_t want = got + STEP;
      if (out.capacity() > got) want = std::min(want, out.capacity());
      out.resize(std::min(want, limit + 1));
    }
    GError* err = nullptr;
    const gssize n = g_input_stream_read(stream, out.data() + got, out.size() - got, nullptr, &err);
    if (n < 0) {
      std::string why = err ? err->message : "the body could not be read";
      if (err) g_error_free(err);
      return fail("Invalid invoke request: " + why);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got > limit) return fail(body_too_large_text(limit));
  }
  out.resize(got);
  if (out.capacity() - got > std::max(std::size_t{64} << 10, got / 16)) out.shrink_to_fit();
  return out;
}

std::optional<std::string> command_from_path(std::string_view path) {
  if (!path.starts_with(INVOKE_PATH)) return std::nullopt;
  std::string_view enc = path.substr(INVOKE_PATH.size());
  std::string out;
  out.reserve(enc.size());
  for (std::size_t i = 0; i < enc.size(); ++i) {
    if (enc[i] == '%') {
      if (i + 2 >= enc.size()) return std::nullopt;
      int hi = util::hex_digit(enc[i + 1]), lo = util::hex_digit(enc[i + 2]);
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

std::string base64_text(std::string_view bytes) {
  static constexpr char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out((n + 2) / 3 * 4, '=');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 2 < n; i += 3) {
    const std::uint32_t v = std::uint32_t{b[i]} << 16 | std::uint32_t{b[i + 1]} << 8 | b[i + 2];
    *o++ = A[v >> 18];
    *o++ = A[(v >> 12) & 63];
    *o++ = A[(v >> 6) & 63];
    *o++ = A[v & 63];
  }
  if (n - i == 1) {
    const std::uint32_t v = std::uint32_t{b[i]} << 16;
    o[0] = A[v >> 18];
    o[1] = A[(v >> 12) & 63];
  } else if (n - i == 2) {
    const std::uint32_t v = std::uint32_t{b[i]} << 16 | std::uint32_t{b[i + 1]} << 8;
    o[0] = A[v >> 18];
    o[1] = A[(v >> 12) & 63];
    o[2] = A[(v >> 6) & 63];
  }
  return out;
}

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes);
  for (unsigned char c : raw) {
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out;
}

Parcels::Parcels(std::size_t cap, Clock::duration idle) : cap_(cap), idle_(idle) {}

std::uint64_t Parcels::load() const {
  std::lock_guard lock(mutex_);
  return load_;
}

Result<std::string> Parcels::hold(std::string body, std::size_t skip, bool raw, std::uint64_t load,
                                  Clock::time_point now) {
  skip = std::min(skip, body.size());
  const std::size_t size = body.size() - skip;
  std::string ticket = random_hex(16);  // 128 bits
  if (ticket.empty()) return fail(std::string("The answer could not be held: the system gave no random bytes"));
  auto parcel = std::make_shared<Parcel>();
  {
    std::lock_guard lock(mutex_);
    if (load != load_) return fail(std::string("The answer was dropped: the page that asked for it was loaded again"));
    if (!parcels_.empty() && body.size() > cap_ - std::min(cap_, bytes_)) {
      return fail(fmt::format("The answer ({:.1f} MiB) cannot be held now: with the answers waiting to be taken it "
                              "would pass {} MiB; try again when they are taken",
                              static_cast<double>(size) / 1048576.0, cap_ >> 20));
    }
    bytes_ += body.size();
    parcel->body = std::move(body);
    parcel->at = skip;
    parcel->skip = skip;
    parcel->raw = raw;
    parcel->touched = now;
    parcels_[ticket] = std::move(parcel);
  }
  return "{\"ticket\":\"" + ticket + "\",\"raw\":" + (raw ? "true" : "false") + ",\"size\":" + std::to_string(size) +
         "}";
}

void Parcels::forget(std::unordered_map<std::string, std::shared_ptr<Parcel>>::iterator it) {
  bytes_ -= it->second->body.size();
  parcels_.erase(it);
}

std::optional<Parcels::Part> Parcels::take(std::string_view ticket, Clock::time_point now) {
  std::shared_ptr<Parcel> parcel;
  std::size_t from = 0, to = 0;
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    auto it = parcels_.find(std::string(ticket));
    if (it == parcels_.end()) return std::nullopt;
    parcel = it->second;
    const std::string& b = parcel->body;
    from = parcel->at;
    to = std::min(b.size(), from + PARCEL_PART);
    // A part of text ends between characters: never before a continuation byte.
    if (!parcel->raw)
      while (to < b.size() && to > from + 1 && (static_cast<unsigned char>(b[to]) & 0xC0) == 0x80) --to;
    parcel->at = to;
    parcel->touched = now;
    last = to == b.size();
    if (last) forget(it);
  }
  const std::string_view piece = std::string_view(parcel->body).substr(from, to - from);
  Part part;
  part.data = parcel->raw ? base64_text(piece) : std::string(piece);
  part.at = from - parcel->skip;
  part.last = last;
  return part;
}

std::size_t Parcels::held() const {
  std::lock_guard lock(mutex_);
  return parcels_.size();
}

std::size_t Parcels::held_bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

void Parcels::drop_idle(Clock::time_point now) {
  // The bodies are freed after the lock is let go: a large one takes a while to unmap.
  std::vector<std::shared_ptr<Parcel>> dropped;
  {
    std::lock_guard lock(mutex_);
    for (auto it = parcels_.begin(); it != parcels_.end();) {
      auto next = std::next(it);
      if (now - it->second->touched >= idle_) {
        dropped.push_back(it->second);
        forget(it);
      }
      it = next;
    }
  }
}

void Parcels::clear() {
  std::unordered_map<std::string, std::shared_ptr<Parcel>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(parcels_);
  bytes_ = 0;
  ++load_;
}

Parcels& parcels() {
  static Parcels* store = [] {
    auto* p = new Parcels();
    // Answers whose page stopped taking them go after the idle time, whatever else happens.
    g_timeout_add_seconds_full(
        G_PRIORITY_LOW, 5,
        [](gpointer data) -> gboolean {
          static_cast<Parcels*>(data)->drop_idle();
          return G_SOURCE_CONTINUE;
        },
        p, nullptr);
    return p;
  }();
  return *store;
}

}  // namespace pagemint::shell
