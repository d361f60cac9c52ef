// A run's life on the page: the program started from its start on a reset
// terminal, each run on a host of its own (host.js), its end by the
// program's own end or by Ctrl-C, and a new run once everything the last
// one wrote is drawn. It knows the page only through the hooks it is given:
//
//   const runs = createRuns(output, input, view, page);
//   runs.run()         starts a new run, unless one is starting or running
//   runs.finish()      the run has ended
//   runs.stop()        the page can run no more
//   runs.type(data)    a key or paste, taken only while a run is on
//   runs.running()     whether a run is on
//   runs.holdsTyping() whether this run has been typed into, which leaving
//                      the page would lose
//
// page.reading() makes what a run's output is read out by (reading.js),
// page.keyboard(kind) fits a phone's keyboard to the answer asked for, and
// page.starting(), page.started(), page.ended() and page.failed(error)
// show each step. The program is the loader's createNorvelta, made an
// instance of from norveltaCompiled (wasm-start.js) where there is one.
function createRuns(output, input, view, page) {
  'use strict';
  let running = false;
  let starting = false;
  // Whether anything has been typed or pasted in this run.
  let typedInRun = false;
  // Counts runs, so that a host knows whether its run is the current one.
  let runs = 0;

  // The program's host for one run: once the run has ended, whatever that
  // program still does reaches nothing, and its reads never return. What
  // the run writes is read out once the program waits for the user, and
  // only then, so a paste of many answers is one announcement; each run
  // hears its own.
  function makeHost(isCurrent) {
    const reading = page.reading();
    return createTerminalHost(input, output, isCurrent, {
      asks: page.keyboard,
      waits: () => {
        reading.announce();
        view.refresh();
      },
      hears: reading.hear,
    });
  }

  // The run has ended, by the program's own end or by Ctrl-C: whatever it
  // still waits for is dropped with it, and a new run is offered.
  function finish() {
    running = false;
    runs += 1;
    input.reset();
    view.refresh();
    page.ended();
  }

  // Starts the program, or says in place of the terminal why it cannot
  // start (a server's policy that refuses WebAssembly, say). The module
  // compiled as the page's script began (wasm-start.js) is made an
  // instance of for this run, once it is compiled; where there is none, the
  // loader compiles its own, and says why it cannot.
  function start(settings) {
    settings.onAbort = page.failed;
    const make = () => {
      try {
        createNorvelta(settings);
      } catch (error) {
        page.failed(error);
      }
    };
    if (norveltaCompiled === null) return make();
    norveltaCompiled.then((module) => {
      settings.instantiateWasm = (imports, receive) => {
        let instance;
        try {
          instance = new WebAssembly.Instance(module, imports);
        } catch (error) {
          page.failed(error);
          throw error;
        }
        receive(instance);
        return instance.exports;
      };
      make();
    }, page.failed);
  }

  // Starts the program from its start on a reset terminal, once everything
  // the last run wrote is drawn, so that none of it comes after the reset.
  async function run() {
    if (starting || running) return;
    starting = true;
    page.starting();
    await output.untilDrawn(0);
    output.restart();
    running = true;
    typedInRun = false;
    starting = false;
    page.started();
    const id = ++runs;
    const isCurrent = () => running && runs === id;
    start({
      norveltaHost: makeHost(isCurrent),
      onExit: () => {
        if (isCurrent()) finish();
      },
    });
  }

  // Every key the terminal gives: the farewell's single key, or typing.
  function type(data) {
    if (!running) return;
    typedInRun = true;
    input.type(data);
  }

  return {
    run,
    finish,
    stop: () => {
      running = false;
    },
    type,
    running: () => running,
    holdsTyping: () => running && typedInRun,
  };
}
