// Runs the WebAssembly build of the program under Node on this process's
// own standard streams, as the native program runs on them through pipes:
//
//   node web/run-node.js build-web/norvelta.js < session.in > session.out
//
// The streams are no terminal, so the program clears nothing and reads its
// farewell key from the input as it does through a pipe. Its exit status is
// the program's.
'use strict';
const fs = require('fs');
const path = require('path');

let failure = 'EIO';

// Runs again after a pause when a non-blocking stream is not ready.
const pause = () => new Promise((resolve) => setTimeout(resolve, 5));

const host = {
  streams: () => 0,
  read: async (size) => {
    const buffer = Buffer.alloc(size);
    for (;;) {
      try {
        const n = fs.readSync(0, buffer, 0, size, null);
        return buffer.subarray(0, n);
      } catch (e) {
        if (e.code === 'EAGAIN') {
          await pause();
          continue;
        }
        if (e.code === 'EOF') return buffer.subarray(0, 0);
        failure = e.code;
        return null;
      }
    }
  },
  readKey: async () => -1,
  write: (bytes) => {
    let done = 0;
    while (done < bytes.length) {
      try {
        done += fs.writeSync(1, bytes, done, bytes.length - done);
      } catch (e) {
        if (e.code === 'EAGAIN') continue;
        failure = e.code;
        return -1;
      }
    }
    return 0;
  },
  error: (bytes) => {
    try {
      fs.writeSync(2, bytes);
    } catch (e) {
      // Nowhere is left to say that standard error failed too.
    }
  },
  failure: () => failure,
};

const createNorvelta = require(path.resolve(process.argv[2]));
createNorvelta({
  norveltaHost: host,
  onExit: (status) => {
    process.exitCode = status;
  },
});
