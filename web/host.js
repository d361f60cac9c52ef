// The host the program's WebAssembly talks to (src/dialogue_terminal_web.cpp
// calls it as Module.norveltaHost): the page's terminal, or plain streams
// under Node. A host has
//
//   streams()           bits: 1 the output clears, 2 single keys can be read,
//                       4 the output is a screen
//   read(size, kind)    a promise of the next bytes of input, at most size,
//                       empty at its end, null where it cannot be read; kind
//                       is the answer asked for, as inputmode names it
//   readKey()           a promise of one key's first byte (terminals only)
//   write(bytes)        0 once all are written, -1 where the output is gone
//   error(bytes)        a line of diagnostics
//   failure()           the error code ("EPIPE") of the last read or write
//                       that failed
//
//   createTerminalHost(input, output, isCurrent, page)
//       a run's host on the page's line discipline and output; once
//       isCurrent() is false, whatever that run's program still does reaches
//       nothing, and its reads never return. page tells the page around it:
//       page.asks(kind) as a read begins, page.waits() when the program
//       waits for the user, page.hears(bytes) for what the program writes.
//   createStreamHost(streams)
//       a host on byte streams, as the program meets pipes: streams.read(size)
//       gives a promise of bytes (empty at the end), streams.write(bytes) and
//       streams.error(bytes) write; a stream that fails throws an error with
//       its code.
function createTerminalHost(input, output, isCurrent, page) {
  'use strict';
  const never = () => new Promise(() => {});
  const show = (bytes) => {
    if (!isCurrent()) return;
    output.write(bytes);
    output.flush();
    page.hears(bytes);
  };
  return {
    streams: () => 1 | 2 | 4,
    read: (size, kind) => {
      if (!isCurrent()) return never();
      page.asks(kind);
      const line = input.read(size);
      if (input.waitsForUser()) page.waits();
      return line;
    },
    // The key is taken from the moment the program asks for it, as a
    // terminal's key mode begins when the program sets it, and nothing
    // typed then is echoed; the program has it once the screen shows
    // everything written before.
    readKey: async () => {
      page.asks('text');
      page.waits();
      const key = input.readKey();
      await output.untilDrawn(0);
      return isCurrent() ? key : never();
    },
    write: (bytes) => {
      show(bytes);
      return 0;
    },
    error: show,
    failure: () => 'EIO',
  };
}

// A host on byte streams; see above.
function createStreamHost(streams) {
  'use strict';
  let failure = 'EIO';
  return {
    streams: () => 0,
    read: async (size) => {
      try {
        return await streams.read(size);
      } catch (e) {
        failure = e.code || 'EIO';
        return null;
      }
    },
    write: (bytes) => {
      try {
        streams.write(bytes);
        return 0;
      } catch (e) {
        failure = e.code || 'EIO';
        return -1;
      }
    },
    error: (bytes) => {
      try {
        streams.error(bytes);
      } catch (e) {
        // Nowhere is left to say that standard error failed too.
      }
    },
    failure: () => failure,
  };
}
