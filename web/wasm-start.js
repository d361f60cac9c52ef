// Starts compiling the program's WebAssembly as soon as the page's script
// runs, before the terminal emulator starts, so that the browser compiles
// it in the background while the page sets up its terminal; every run then
// makes its instance from the one compiled module. make-page.js puts the
// module's bytes, base64, in norveltaWasm, ahead of this file.
//
//   norveltaCompiled   a promise of the compiled module, or null where the
//                      browser has no WebAssembly (the loader then says why)
var norveltaCompiled = (function () {
  'use strict';
  if (typeof WebAssembly !== 'object' || typeof norveltaWasm !== 'string') return null;
  const bytes = decode(norveltaWasm);
  const compiled = WebAssembly.compile(bytes);
  // A refusal (a policy without 'wasm-unsafe-eval') is told when a run
  // starts, not as an error of its own.
  compiled.catch(() => {});
  return compiled;

  // The bytes of a base64 text: by the browser's own decoder where it has
  // one: for this module, unslowed in Chromium 156, 0.1 ms where a loop
  // over atob's text took 1.3 ms, ahead of all else the page does.
  function decode(base64) {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(base64);
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
    return bytes;
  }
})();
