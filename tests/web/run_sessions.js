// Runs the WebAssembly build of the program on many sessions in one Node
// process, one fresh instance per session, each reading its session from
// memory as from a pipe and writing to memory: the sessions come on standard
// input as frames of "<length>\n<bytes>", and each one's output goes back on
// standard output as "<status> <length>\n<bytes>".
//
//   node tests/web/run_sessions.js build-web/norvelta.js < frames > results
//
// A Node process for each session would spend most of its time starting
// Node; how the program runs on real pipes under Node is web/run-node.js's
// job, tested on its own.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

// The host of the page's own scripts (web/host.js), on streams in memory.
const hostScript = path.join(__dirname, '../../web/host.js');
vm.runInThisContext(fs.readFileSync(hostScript, 'utf8'), { filename: hostScript });

const createNorvelta = require('./program_under_node.js').programUnderNode(process.argv[2]);

// The sessions of the input's frames.
function framesOf(bytes) {
  const sessions = [];
  let at = 0;
  while (at < bytes.length) {
    const end = bytes.indexOf(0x0a, at);
    if (end < 0) throw new Error(`a frame without its length at byte ${at}`);
    const length = Number(bytes.subarray(at, end).toString('latin1'));
    if (!Number.isSafeInteger(length) || end + 1 + length > bytes.length) throw new Error(`a bad frame at byte ${at}`);
    sessions.push(bytes.subarray(end + 1, end + 1 + length));
    at = end + 1 + length;
  }
  return sessions;
}

// Runs one session and resolves with its exit status and output.
function run(session) {
  return new Promise((resolve) => {
    let read = 0;
    const output = [];
    const host = createStreamHost({
      read: async (size) => {
        const piece = session.subarray(read, read + size);
        read += piece.length;
        return piece;
      },
      write: (bytes) => output.push(Buffer.from(bytes)),
      error: (bytes) => process.stderr.write(Buffer.from(bytes)),
    });
    createNorvelta({
      norveltaHost: host,
      onExit: (status) => resolve({ status, output: Buffer.concat(output) }),
    });
  });
}

(async () => {
  const results = [];
  for (const session of framesOf(fs.readFileSync(0))) {
    const { status, output } = await run(session);
    results.push(Buffer.from(`${status} ${output.length}\n`), output);
  }
  fs.writeSync(1, Buffer.concat(results));
})();
