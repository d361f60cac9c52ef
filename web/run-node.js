// Runs the WebAssembly build of the program under Node on this process's
// own standard streams, as the native program runs on them through pipes:
//
//   node web/run-node.js build-web/norvelta.js < session.in > session.out
//
// The streams are no terminal, so the program clears nothing and reads its
// farewell key from the input as it does through a pipe (it never asks the
// host for a single key). Its exit status is the program's, which the
// loader gives to Node itself.
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

// The host of the page's own scripts (host.js), on plain streams.
const hostScript = path.join(__dirname, 'host.js');
vm.runInThisContext(fs.readFileSync(hostScript, 'utf8'), { filename: hostScript });

// Waits for a stream that is not ready. A read can wait on a timer; a write
// cannot return until it is done, so it sleeps, a little longer each time
// up to a tenth of a second, instead of trying again at once.
const pause = () => new Promise((resolve) => setTimeout(resolve, 5));
const sleeper = new Int32Array(new SharedArrayBuffer(4));
const sleep = (ms) => Atomics.wait(sleeper, 0, 0, ms);

const host = createStreamHost({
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
        throw e;
      }
    }
  },
  write: (bytes) => {
    let done = 0;
    let wait = 1;
    while (done < bytes.length) {
      try {
        done += fs.writeSync(1, bytes, done, bytes.length - done);
        wait = 1;
      } catch (e) {
        if (e.code !== 'EAGAIN') throw e;
        sleep(wait);
        wait = Math.min(wait * 2, 100);
      }
    }
  },
  error: (bytes) => fs.writeSync(2, bytes),
});

require(path.resolve(process.argv[2]))({ norveltaHost: host });
