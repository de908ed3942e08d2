// The page's bridge to the shell, injected at document start into the app's top frame before any
// page script runs. It defines window.__DESKHOST__ (the platform) and
// window.__DESKHOST_INTERNALS__ (invoke and keep), neither writable nor configurable, and nothing
// else. The shell embeds this file as it is and runs it as `(<this file>)(<launch values>);`,
// the values written as JSON (bridge_script in invoke_channel.cpp), so nothing from outside is
// ever spliced into the code. Type-checked by frontend/tsconfig.bridge.json; tested in a
// simulated page against a fake shell by frontend/shellBridge.test.ts.

/**
 * The launch's values. Only read while the bridge is set up, before any page script runs.
 * @typedef {object} BridgeConfig
 * @property {string} endpoint where invokes are POSTed, the percent-encoded command name after it
 * @property {string} keepEndpoint where long byte lists are handed over ahead of their invokes
 * @property {string} key the launch's secret, sent with every request and kept in this closure
 * @property {{ platform: string, arch: string }} os
 * @property {string} keyHeader
 * @property {string} answerHeader
 * @property {string} lengthHeader
 * @property {string} keepHeader
 * @property {string} keptHeader
 * @property {string} splitType content type of a body whose byte arrays travel apart
 * @property {string} goneText the shell's answer when kept bytes it was asked for are gone
 * @property {string} parcelType content type of the answer that says where a large answer is held
 * @property {string} parcelName the message handler whose replies bring the parts of held answers
 * @property {number} parcelPart the most bytes of an answer in one part
 * @property {number} parcelPulls how many parts of an answer of bytes are asked for at a time
 * @property {string[]} granted the service commands the page may call
 * @property {string[]} largeBody the service commands that may carry a large body
 * @property {number} largeLimit bytes
 * @property {number} smallLimit bytes
 * @property {string} largeTooLarge the shell's refusal of a body past largeLimit
 * @property {string} smallTooLarge the shell's refusal of a body past smallLimit
 */

/**
 * @typedef {object} BridgeRequest
 * @property {string | Uint8Array} body
 * @property {string} type
 * @property {Record<string, string>} headers
 * @property {unknown[]} namedLists the lists named by the id the shell holds them under
 * @property {[unknown, string][]} [ids] the lists to be kept, each with its new id
 */

/**
 * One part of a held answer.
 * @typedef {{ at: number, last: boolean, data: string }} Part
 */

(/** @param {BridgeConfig} config */ function installBridge(config) {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__DESKHOST_INTERNALS__')) return;
  const endpoint = config.endpoint;
  const keepEndpoint = config.keepEndpoint;
  const key = config.key;
  const keyHeader = config.keyHeader;
  const answerHeader = config.answerHeader;
  const lengthHeader = config.lengthHeader;
  const splitType = config.splitType;
  const keepHeader = config.keepHeader;
  const keptHeader = config.keptHeader;
  const goneText = config.goneText;
  const parcelType = config.parcelType;
  const parcelName = config.parcelName;
  const parcelPart = config.parcelPart;
  const parcelPulls = config.parcelPulls;
  /** @type {Record<string, true>} */
  const granted = Object.create(null);
  for (const name of config.granted) granted[name] = true;
  /** @type {Record<string, true>} */
  const largeBody = Object.create(null);
  for (const name of config.largeBody) largeBody[name] = true;
  const largeLimit = config.largeLimit;
  const smallLimit = config.smallLimit;
  /** @param {number} limit */
  const tooLarge = (limit) => (limit === largeLimit ? config.largeTooLarge : config.smallTooLarge);
  const os = Object.freeze({ platform: config.os.platform, arch: config.os.arch });
  // Page script runs after this and may replace any prototype's members. The key therefore
  // only ever sits in objects without a prototype, handed to nothing but the fetch captured here,
  // and every other built-in the bridge uses later is captured now as well.
  const W = window;
  const O = Object;
  const apply = /** @type {(f: Function, self: unknown, args: ArrayLike<unknown>) => any} */ (Reflect.apply);
  const describe = O.getOwnPropertyDescriptor;
  /** @type {(o: object, name: PropertyKey) => () => any} */
  const getterOf = (o, name) => /** @type {() => any} */ (/** @type {PropertyDescriptor} */ (describe(o, name)).get);
  const create = O.create;
  const keysOf = O.keys;
  const post = W.fetch.bind(W);
  const stringify = JSON.stringify;
  const parseJson = JSON.parse;
  const isArray = Array.isArray;
  const U8 = Uint8Array;
  /** @type {Uint8Array} */
  const typedProto = O.getPrototypeOf(U8.prototype);
  const typedTag = getterOf(typedProto, Symbol.toStringTag);
  const typedLength = getterOf(typedProto, 'byteLength');
  const typedSet = typedProto.set;
  const bufferLength = getterOf(ArrayBuffer.prototype, 'byteLength');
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
  const responseOk = getterOf(Response.prototype, 'ok');
  const responseHeaders = getterOf(Response.prototype, 'headers');
  const responseBytes = Response.prototype.arrayBuffer;
  const responseText = Response.prototype.text;
  const headerOf = Headers.prototype.get;
  const subarray = typedProto.subarray;
  // Parts of large answers come through the reply of a message handler (see answerOf).
  const webkit = /** @type {{ webkit?: { messageHandlers?: Record<string, { postMessage: Function }> } }} */ (W).webkit;
  const handlers = webkit && webkit.messageHandlers;
  const parcelHandler = handlers ? handlers[parcelName] : undefined;
  const postParcel = parcelHandler ? parcelHandler.postMessage : undefined;
  // Base64 readers of newer engines, where there are any.
  const base64 = /** @type {{ setFromBase64?: Function, fromBase64?: Function }} */ ({
    setFromBase64: /** @type {any} */ (U8.prototype).setFromBase64,
    fromBase64: /** @type {any} */ (U8).fromBase64,
  });
  const setFromBase64 = typeof base64.setFromBase64 === 'function' ? base64.setFromBase64 : null;
  const fromBase64 = typeof base64.fromBase64 === 'function' ? base64.fromBase64 : null;
  const decodeBase64 = W.atob;
  const charCodeAt = String.prototype.charCodeAt;
  const indexOf = String.prototype.indexOf;
  const sliceText = String.prototype.slice;
  const defineOwn = O.defineProperty;
  // Appends to one of the bridge's own lists as an own element: a setter that page script put on
  // Array.prototype for an index would otherwise take the value and leave the list empty.
  /** @type {<T>(list: T[], v: T) => void} */
  const put = (list, v) => {
    const d = create(null);
    d.value = v;
    d.writable = true;
    d.enumerable = true;
    d.configurable = true;
    defineOwn(list, list.length, d);
  };
  /** @type {(p: Promise<any>, ok: ((v: any) => any) | undefined, bad?: (e: unknown) => any) => Promise<any>} */
  const when = (p, ok, bad) => apply(then, p, [ok, bad]);
  /** @type {(v: unknown) => Promise<any>} */
  const fulfilled = (v) => new P((resolve) => resolve(v));
  /** @type {(e: unknown) => Promise<any>} */
  const rejected = (e) => new P((_, reject) => reject(e));
  const BLOB_KEY = '\u0000bytes';
  const MIN_LIST = 64;
  /** @type {(v: unknown) => boolean} */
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
  /** @param {any} v @returns {Uint8Array | null} */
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
  // while the page holds the same list (designs are replaced, never changed in place; a photo
  // still arriving from the shell is handed over only once it is whole). Typed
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
  /** @type {(v: any) => number} */
  const keepLength = (v) =>
    isArray(v) ? v.length : apply(mapHas, keepable, [v]) ? apply(typedLength, v, []) : 0;
  // The long lists among the arguments, each once.
  /** @param {unknown} args @returns {object[]} */
  function longLists(args) {
    /** @type {object[]} */
    const out = [];
    const seen = new WM();
    /** @type {(v: any, depth: number) => void} */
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
  /** @param {unknown} args @param {'keep' | 'name' | 'plain'} mode @returns {BridgeRequest} */
  function encode(args, mode) {
    /** @type {Uint8Array[]} */
    const blobs = [];
    /** @type {string[]} */
    const keep = [];
    /** @type {string[]} */
    const named = [];
    /** @type {object[]} */
    const namedLists = [];
    /** @type {[object, string][]} */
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
  /** @param {string} url @param {BridgeRequest} request @param {boolean} rawAnswer @returns {Promise<Response>} */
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
  /** @param {string} text @param {Uint8Array} out @param {number} at @returns {number} */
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
  /** @param {unknown} text @returns {Part} */
  function partOf(text) {
    if (typeof text !== 'string') throw 'Invalid invoke answer: a part out of place';
    const a = apply(indexOf, text, [' ']);
    const b = a < 0 ? -1 : apply(indexOf, text, [' ', a + 1]);
    if (b < 0) throw 'Invalid invoke answer: a part out of place';
    return { at: +apply(sliceText, text, [0, a]), last: apply(sliceText, text, [a + 1, b]) === '1', data: apply(sliceText, text, [b + 1]) };
  }
  /** @type {({ ticket: string, resolve: (part: Part) => void, reject: (err: unknown) => void } | undefined)[]} */
  const pulls = [];
  let pullHead = 0;
  let pulling = 0;
  function pullNext() {
    while (pulling < parcelPulls && pullHead < pulls.length) {
      const job = /** @type {NonNullable<(typeof pulls)[number]>} */ (pulls[pullHead]);
      pulls[pullHead++] = undefined;
      if (pullHead === pulls.length) {
        pulls.length = 0;
        pullHead = 0;
      }
      pulling++;
      /** @type {(ok: boolean, value: any) => void} */
      const settle = (ok, value) => {
        pulling--;
        pullNext();
        if (ok) job.resolve(value);
        else job.reject(value);
      };
      when(apply(/** @type {Function} */ (postParcel), parcelHandler, [job.ticket]), (text) => {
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
  /** @type {(ticket: string) => Promise<Part>} */
  const pullPart = (ticket) =>
    new P((resolve, reject) => {
      put(pulls, { ticket, resolve, reject });
      pullNext();
    });
  // A large answer, taken part by part from where the response said the shell holds it. Parts of
  // text come one after another; parts of bytes may come in any order, each written where it starts.
  /** @param {{ ticket: string, raw: boolean, size: number }} note @returns {Promise<unknown>} */
  function takeParcel(note) {
    if (postParcel === undefined) throw 'Invalid invoke answer: no way to take it';
    const ticket = note.ticket;
    const size = note.size;
    if (note.raw !== true) {
      /** @type {string[]} */
      const texts = [];
      /** @type {() => Promise<unknown>} */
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
      /** @type {(err: unknown) => void} */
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
  /** @param {Response} response @returns {Promise<unknown>} */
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
  /** @param {unknown} lists @returns {Promise<void>} */
  function keep(lists) {
    if (!isArray(lists)) return fulfilled(undefined);
    /** @type {object[]} */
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
    const ids = /** @type {[object, string][]} */ (request.ids);
    for (let i = 0; i < fresh.length; i++) {
      let bytes = false;
      for (let j = 0; j < ids.length; j++) bytes = bytes || ids[j][0] === fresh[i];
      if (!bytes) apply(mapSet, notBytes, [fresh[i], true]);
    }
    if (ids.length === 0) return fulfilled(undefined);
    /** @type {(held: boolean) => void} */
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
  /** @type {(name: string) => boolean} */
  const isService = (name) => apply(startsWith, name, ['plugin:']);
  /** @type {(name: string) => number} */
  const limitOf = (name) => (!isService(name) || largeBody[name] === true ? largeLimit : smallLimit);
  /**
   * @param {string} cmd @param {any} args @param {unknown} options @param {'bytes' | 'name' | 'plain'} mode
   * @returns {{ request: BridgeRequest | null, answer: Promise<unknown> }}
   */
  function send(cmd, args, options, mode) {
    /** @type {BridgeRequest} */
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
    const raw = options !== null && typeof options === 'object' && /** @type {{ rawBytes?: unknown }} */ (options).rawBytes === true;
    return { request, answer: when(postWithKey(endpoint + encodeName(cmd), request, raw), answerOf) };
  }
  // Waits for every promise of `list`, whatever each settles to.
  /** @param {Promise<unknown>[]} list @returns {Promise<void>} */
  function settled(list) {
    let chain = fulfilled(undefined);
    for (let i = 0; i < list.length; i++) {
      const p = list[i];
      chain = when(chain, () => when(p, () => undefined, () => undefined));
    }
    return chain;
  }
  /** @param {unknown} command @param {unknown} [args] @param {unknown} [options] @returns {Promise<unknown>} */
  function invoke(command, args = {}, options = undefined) {
    /** @type {string} */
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
    /** @type {Promise<unknown>[]} */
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
  /** @type {(value: unknown) => PropertyDescriptor} */
  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });
  Object.defineProperty(window, '__DESKHOST__', fixed(Object.freeze({ os })));
  Object.defineProperty(window, '__DESKHOST_INTERNALS__', fixed(Object.freeze({ invoke, keep })));
})
