// The print handler's signature, injected at document start into the app's top frame beside the
// bridge. It makes the page's calls to the print handler send {key, document}, so that a message
// without the key (from any other frame, which sees the bare handler) is known not to be the app's
// page's. The shell embeds this file as it is and runs it as `(<this file>)(<launch values>);`,
// the values written as JSON (print_signing_script in print.cpp), so nothing from outside is ever
// spliced into the code. Type-checked by frontend/tsconfig.bridge.json; tested in a simulated page
// by frontend/printSigning.test.ts.

/**
 * The launch's values.
 * @typedef {object} PrintSigningConfig
 * @property {string} handler the name of the message handler that takes a PDF to print
 * @property {string} key the launch's print key, kept in this closure
 */

(/** @param {PrintSigningConfig} config */ function signPrints(config) {
  'use strict';
  const W = /** @type {{ webkit?: { messageHandlers?: Record<string, { postMessage: Function }> } }} */ (
    /** @type {unknown} */ (window)
  );
  const handlers = W.webkit && W.webkit.messageHandlers;
  const handler = handlers ? handlers[config.handler] : undefined;
  if (!handler) return;
  const post = handler.postMessage;
  const apply = Reflect.apply;
  const key = config.key;
  // The key stays in this closure; page script sees only the function that sends it, and can
  // neither replace nor remove it.
  Object.defineProperty(handler, 'postMessage', {
    value: /** @param {unknown} document */ function postMessage(document) {
      return apply(post, handler, [{ key, document }]);
    },
  });
  // The handler's script object is made afresh, without that function, once nothing holds it:
  // the window holds it for as long as the page lives.
  Object.defineProperty(window, Symbol('print handler'), { value: handler });
})
