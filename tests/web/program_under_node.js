// The WebAssembly program under Node as the page's loader runs it: instance
// after instance in one process, each ending by its exit status thrown past
// it, as in the page, where Node's loader would end the process. Each
// instance adds handlers of its own for what is thrown past it, which would
// take another instance's end for a failure, so they are taken off again;
// the end is no failure, anything else thrown is.
//
//   const createNorvelta = programUnderNode('build-web/norvelta.js');
//   createNorvelta(settings)   as the loader takes them, norveltaHost and all
'use strict';
const path = require('node:path');

// The program's end is thrown past it, and arrives here; anything else
// thrown is a failure.
function endOrFail(error) {
  if (error?.name === 'ExitStatus') return;
  console.error(error);
  process.exit(1);
}
process.on('uncaughtException', endOrFail);
process.on('unhandledRejection', endOrFail);

// The loader of the program at file, as one that makes Node's instances.
function programUnderNode(file) {
  const createNorvelta = require(path.resolve(file));
  return (settings) => {
    const ours = (event) => new Set(process.listeners(event));
    const before = { uncaughtException: ours('uncaughtException'), unhandledRejection: ours('unhandledRejection') };
    try {
      return createNorvelta({
        ...settings,
        quit: (status, end) => {
          throw end;
        },
      });
    } finally {
      for (const [event, kept] of Object.entries(before)) {
        for (const listener of process.listeners(event)) if (!kept.has(listener)) process.off(event, listener);
      }
    }
  };
}

module.exports = { programUnderNode };
