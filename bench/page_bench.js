// Measures the page: its size and gzipped size, the time from opening the
// file to the agreement prompt in headless Chromium (in a large window, and
// in a phone-sized one on a CPU slowed four times), statements at
// installment 32767 in the page, under Node and in the native binary, and
// pastes of 1 MB and 10 MB: time and the page's peak memory, beside the
// native program on the same input in a pipe, and for 1 MB in tmux.
//
//   node bench/page_bench.js build-web/norvelta.html build/norvelta [paste|line|open [other.html]]
//
// (make web and make first; with `paste`, only the pastes; with `line`, only
// one line of 10 and of 30 MB pasted; with `open`, only the openings beside
// a bare xterm.js page; `other.html`, another build of the page measured
// beside this one). Each time is the
// median of several runs; the pastes are measured once each.
'use strict';
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { chromium } = require(path.join(__dirname, '../tests/web/node_modules/playwright-core'));

const [pagePath, nativeProgram] = process.argv.slice(2).map((p) => path.resolve(p));
const program = path.join(path.dirname(pagePath), 'norvelta.js');
const runNode = path.join(__dirname, '../web/run-node.js');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;

// A session of one account of 32767 monthly installments, asked for the
// last one `statements` times.
function session(statements) {
  let s = 'y\n100000 12 32767 m 8884.88\n';
  for (let i = 0; i < statements; ++i) s += '32767\n' + (i + 1 < statements ? 'y\n' : 'n\nn\n');
  return s;
}

// Seconds of a piped run of the given command on a session, the median of
// several runs.
function pipedRun(command, args, input) {
  const times = [];
  for (let i = 0; i < 7; ++i) {
    const start = process.hrtime.bigint();
    const run = spawnSync(command, args, { input, maxBuffer: 1 << 30 });
    if (run.status !== 0) throw new Error(`${command} ended with ${run.status}`);
    times.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  return median(times);
}

// Seconds per statement of a piped run, the start and the end of the run
// taken out: a run of one statement is the baseline of a run of many.
function pipedPerStatement(command, args, statements) {
  const many = pipedRun(command, args, session(statements));
  const one = pipedRun(command, args, session(1));
  return (many - one) / (statements - 1);
}

// Wraps the terminal emulator's write as the page defines it, to note when
// the program hands over a statement (after the last Enter) and the
// farewell (after the paste), before any of it is drawn.
function watchWrites() {
  window.handed = [];
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') window.enterAt = performance.now();
  }, true);
  let terminal;
  Object.defineProperty(window, 'Terminal', {
    configurable: true,
    get: () => terminal,
    set: (value) => {
      terminal = value;
      const write = value.prototype.write;
      value.prototype.write = function (data, ...rest) {
        const text = typeof data === 'string' ? data : new TextDecoder().decode(data);
        if (text.includes('Tot EMI Col')) window.handed.push(performance.now() - window.enterAt);
        if (text.includes('Press any key to exit...')) window.farewellAt = performance.now();
        return write.call(this, data, ...rest);
      };
    },
  });
}

// Peak resident memory (VmHWM, KiB) of the renderer processes started by
// the browser whose process id is given.
function rendererPeak(browserPid) {
  let peak = 0;
  for (const pid of renderers(browserPid)) {
    try {
      peak = Math.max(peak, Number(/VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]));
    } catch (e) {
      // The process has gone meanwhile.
    }
  }
  return peak;
}

// A session of cheap statements (a 12-installment account, installment 12
// again and again) of about the given bytes, ending at the farewell.
function pasteSession(bytes) {
  const head = 'y\n100000 12 12 m 8884.88\n';
  return head + '12\ny\n'.repeat(Math.floor((bytes - head.length) / 5) - 1) + '12\nn\nn\n';
}

// The native program on a session, its output piped to cat: seconds and
// peak memory.
function nativePiped(input) {
  const run = spawnSync('sh', ['-c', '{ /usr/bin/time -f "%e %M" "$0" 2>&3 | cat > /dev/null; } 3>&2', nativeProgram],
    { input, maxBuffer: 1 << 20 });
  const [seconds, kib] = run.stderr.toString().trim().split('\n').pop().split(' ').map(Number);
  return { seconds, kib };
}

// The native program at a terminal, in tmux at the page's size in a
// window of 1000x760 (108x35): the seconds from the paste to the farewell
// on tmux's screen, looked for every 0.2 s.
function tmuxPaste(input) {
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'norvelta-bench-'));
  const tmux = (...args) => execFileSync('tmux', ['-S', path.join(dir, 'socket'), ...args], { encoding: 'utf8' });
  const shows = (text) => tmux('capture-pane', '-p').includes(text);
  const sleep = (ms) => Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
  try {
    fs.writeFileSync(path.join(dir, 'paste'), input);
    tmux('-u', '-f', '/dev/null', 'new-session', '-d', '-x', '108', '-y', '35', `'${nativeProgram}'; exec sleep 100000`,
      ';', 'set-option', '-g', 'status', 'off');
    while (!shows('Agree ?(n to exit)')) sleep(100);
    const start = Date.now();
    tmux('load-buffer', path.join(dir, 'paste'), ';', 'paste-buffer');
    while (!shows('Press any key to exit...')) sleep(200);
    return (Date.now() - start) / 1000;
  } finally {
    try {
      tmux('kill-server');
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
}

// A paste into the page in a browser of its own: the seconds from the
// paste to the farewell on the screen (or, given a time, the state after
// it, the run then interrupted) and the renderer's peak memory.
async function pasteIntoPage(launch, bytes, stopAfter, page = pagePath) {
  const server = await chromium.launchServer(launch);
  const pid = server.process().pid;
  const browser = await chromium.connect(server.wsEndpoint());
  const context = await browser.newContext({ viewport: { width: 1000, height: 760 } });
  const tab = await context.newPage();
  const problems = [];
  tab.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') problems.push(m.text());
  });
  await tab.goto('file://' + page);
  await tab.waitForFunction((t) => document.querySelector('.xterm-rows')?.textContent.includes(t),
    'Agree ?(n to exit)', { polling: 'raf', timeout: 60000 });
  // The live JavaScript heap, after a full collection, every ten seconds.
  const cdp = await context.newCDPSession(tab);
  const live = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize / 1024;
  };
  const heaps = [await live()];
  const sampler = setInterval(() => live().then((k) => heaps.push(k), () => {}), 10000);
  const before = rendererPeak(pid);
  const start = Date.now();
  await tab.$eval('.xterm-helper-textarea', (area, text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
  }, pasteSession(bytes));
  let seconds;
  if (stopAfter) {
    await new Promise((resolve) => setTimeout(resolve, stopAfter * 1000));
    const interruptAt = Date.now();
    await tab.keyboard.press('Control+C');
    await tab.locator('#ended').waitFor({ state: 'visible', timeout: 60000 });
    seconds = (Date.now() - interruptAt) / 1000;
  } else {
    await tab.waitForFunction((t) => document.querySelector('.xterm-rows')?.textContent.includes(t),
      'Press any key to exit...', { polling: 1000, timeout: 3600000 });
    seconds = (Date.now() - start) / 1000;
  }
  clearInterval(sampler);
  heaps.push(await live());
  const peak = rendererPeak(pid);
  await browser.close();
  await server.close();
  return { seconds, before, peak, problems, heaps };
}

// The renderer processes started by the browser whose process id is given.
function renderers(browserPid) {
  const parent = (pid) => Number(/PPid:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  const descends = (pid) => {
    for (let p = pid; p > 1; p = parent(p)) if (p === browserPid) return true;
    return false;
  };
  const found = [];
  for (const name of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (fs.readFileSync(`/proc/${name}/cmdline`, 'utf8').includes('--type=renderer') && descends(Number(name))) found.push(name);
    } catch (e) {
      // The process has gone meanwhile.
    }
  }
  return found;
}

// Sets the peak resident memory of those renderers back to what each holds
// now (Linux's clear_refs).
function resetRendererPeaks(browserPid) {
  for (const pid of renderers(browserPid)) fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
}

// One line of `bytes` digits pasted into the page at its first question,
// then Enter, in a browser of its own, as a copied data: address or a
// minified JSON would come: put on the clipboard by the page, the page's
// copy collected, the renderer's peak set back, then Ctrl+V. Returns the
// seconds from the paste to the next question on the screen, and the
// renderer's peak memory from the paste on.
async function lineIntoPage(launch, bytes, page = pagePath) {
  const server = await chromium.launchServer(launch);
  const pid = server.process().pid;
  const browser = await chromium.connect(server.wsEndpoint());
  const context = await browser.newContext({ viewport: { width: 1000, height: 760 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const tab = await context.newPage();
  const shows = (text, polling) => tab.waitForFunction((t) => document.querySelector('.xterm-rows')?.textContent.includes(t),
    text, { polling, timeout: 3600000 });
  await tab.goto('file://' + page);
  await shows('Agree ?(n to exit)', 'raf');
  await tab.keyboard.type('y\n');
  await shows('Principal        Rs.:', 'raf');
  await tab.evaluate((size) => navigator.clipboard.writeText('7'.repeat(size) + '\n'), bytes);
  const cdp = await context.newCDPSession(tab);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.detach();
  resetRendererPeaks(pid);
  const before = rendererPeak(pid);
  const start = Date.now();
  await tab.keyboard.press('Control+V');
  await shows('Interest Rate       :', 200);
  const seconds = (Date.now() - start) / 1000;
  const peak = rendererPeak(pid);
  await browser.close();
  await server.close();
  return { seconds, before, peak };
}

// Lines of 10 and 30 MB pasted: the renderer's peak, against 300 MB.
async function lines(launch, pages) {
  const mib = (k) => `${(k / 1024).toFixed(0)} MiB`;
  for (const bytes of [10e6, 30e6]) {
    for (const [name, page] of pages) {
      const r = await lineIntoPage(launch, bytes, page);
      console.log(`a line of ${bytes / 1e6} MB pasted, in ${name}: ${r.seconds.toFixed(1)} s to the next question; renderer peak ${mib(r.peak)} (${mib(r.before)} before the paste)`);
    }
  }
}

// The 1 MB paste in tmux and in each page, side by side, `rounds` times,
// then the 10 MB paste in this page, interrupted.
async function pastes(launch, pages, rounds = 1) {
  const mib = (k) => `${(k / 1024).toFixed(0)} MiB`;
  const one = pasteSession(1 << 20);
  const native = nativePiped(one);
  console.log(`1 MB paste (${one.length} bytes): native, piped: ${native.seconds} s, peak ${mib(native.kib)}`);
  const heaps = (r) => r.heaps.map((k) => (k / 1024).toFixed(1)).join(', ');
  for (let round = 0; round < rounds; ++round) {
    const atTerminal = tmuxPaste(one);
    console.log(`  native, in tmux: ${atTerminal.toFixed(1)} s to the farewell`);
    for (const [name, page] of pages) {
      const inPage = await pasteIntoPage(launch, 1 << 20, 0, page);
      console.log(`  in ${name}: ${inPage.seconds.toFixed(1)} s to the farewell (${(inPage.seconds / atTerminal).toFixed(2)} x tmux); renderer peak ${mib(inPage.peak)} (${mib(inPage.before)} before the paste); ${inPage.problems.length} warnings`);
      console.log(`  live JS heap, MiB, before, every 10 s, at the end: ${heaps(inPage)}`);
    }
  }
  if (process.env.NORVELTA_BENCH_SHORT) return;
  const ten = nativePiped(pasteSession(10 << 20));
  console.log(`10 MB paste: native, piped: ${ten.seconds} s, peak ${mib(ten.kib)}`);
  const tenInPage = await pasteIntoPage(launch, 10 << 20, 60);
  console.log(`  in the page, interrupted after 60 s: renderer peak ${mib(tenInPage.peak)} (${mib(tenInPage.before)} before the paste); Ctrl-C to the end message ${tenInPage.seconds.toFixed(2)} s; ${tenInPage.problems.length} warnings`);
  console.log(`  live JS heap, MiB, before, every 10 s, at the end: ${heaps(tenInPage)}`);
}

// A bare xterm.js page, with its fit addon, that writes the program's
// first screen (as the native program writes it) at once, at the font
// size given, the page's own in the same window, so that the screen wraps
// as the page's does: the floor for the page's opening. Returns its path.
function barePage(fontSize) {
  const modules = path.join(__dirname, '../web/node_modules');
  const read = (name) => fs.readFileSync(path.join(modules, name), 'utf8');
  const first = execFileSync(nativeProgram, { input: 'n\n' }).toString();
  const html = `<!DOCTYPE html><html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>${read('@xterm/xterm/css/xterm.css')}
html, body { height: 100%; margin: 0; background: #000; } #terminal { height: 100%; }</style></head>
<body><div id="terminal"></div><script>${read('@xterm/xterm/lib/xterm.js')}
;${read('@xterm/addon-fit/lib/addon-fit.js')}
;const term = new Terminal({ convertEol: true, fontFamily: 'monospace', fontSize: ${fontSize}, scrollback: 1000 });
const fit = new FitAddon.FitAddon();
term.open(document.getElementById('terminal'));
term.loadAddon(fit);
fit.fit();
term.write(${JSON.stringify(first)});
</script></body></html>`;
  const file = path.join(fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'norvelta-bare-')), 'bare.html');
  fs.writeFileSync(file, html);
  return file;
}

// The terminal's font size, in CSS px, as the page opens in a window of
// the given size.
async function pageFont(browser, page, width, height) {
  const context = await browser.newContext({ viewport: { width, height } });
  const tab = await context.newPage();
  await tab.goto('file://' + page);
  await tab.waitForFunction((t) => document.querySelector('.xterm-rows')?.textContent.includes(t),
    'Agree ?(n to exit)', { polling: 'raf', timeout: 60000 });
  const size = await tab.evaluate(() => parseFloat(getComputedStyle(document.querySelector('.xterm-rows')).fontSize));
  await context.close();
  return size;
}

// Milliseconds from the navigation to the agreement prompt on the screen,
// for each page in turn and a bare xterm.js page at the first page's font,
// `rounds` times: in a window of the given size, with the CPU slowed
// `slowdown` times.
async function openings(browser, measured, rounds, width, height, slowdown) {
  const pages = [...measured, ['a bare xterm.js page', barePage(await pageFont(browser, measured[0][1], width, height))]];
  const agreement = (t) => document.querySelector('.xterm-rows')?.textContent.includes(t);
  const times = pages.map(() => []);
  for (let i = 0; i < rounds; ++i) {
    for (const [j, [, page]] of pages.entries()) {
      const context = await browser.newContext({ viewport: { width, height } });
      const tab = await context.newPage();
      if (slowdown > 1) {
        const cdp = await context.newCDPSession(tab);
        await cdp.send('Emulation.setCPUThrottlingRate', { rate: slowdown });
      }
      await tab.goto('file://' + page, { waitUntil: 'commit' });
      await tab.waitForFunction(agreement, 'Agree ?(n to exit)', { polling: 'raf', timeout: 60000 });
      times[j].push(await tab.evaluate(() => performance.now()));
      await context.close();
    }
  }
  fs.rmSync(path.dirname(pages.at(-1)[1]), { recursive: true, force: true });
  const where = `${width}x${height}${slowdown > 1 ? `, CPU slowed ${slowdown}x` : ''}`;
  for (const [j, [name]] of pages.entries()) {
    const t = times[j];
    // Beside the ratio of the medians, the median of each round's ratio:
    // the two openings of a round are taken one after the other, so a
    // machine busier in some rounds than in others moves it less.
    const paired = median(t.map((x, i) => times[0][i] / x));
    const ratio = j === 0 ? '' : ` (the page: ${(median(times[0]) / median(t)).toFixed(2)} x this; by round ${paired.toFixed(2)} x)`;
    console.log(`open to the agreement prompt at ${where}, ${name}: median ${median(t).toFixed(0)} ms of ${t.length} ` +
      `(min ${Math.min(...t).toFixed(0)}, max ${Math.max(...t).toFixed(0)})${ratio}`);
  }
}

async function main() {
  const launch = {
    executablePath: process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  };
  // Another page to measure beside this one (an earlier build, say), if
  // given.
  const pages = [['the page', pagePath], ...(process.argv[5] ? [['the other page', path.resolve(process.argv[5])]] : [])];
  if (process.argv[4] === 'paste') {
    await pastes(launch, pages, Number(process.env.NORVELTA_BENCH_ROUNDS || 1));
    return;
  }
  if (process.argv[4] === 'open') {
    const browser = await chromium.launch(launch);
    await openings(browser, pages, 15, 1000, 760, 1);
    await openings(browser, pages, 15, 360, 640, 4);
    await browser.close();
    return;
  }
  if (process.argv[4] === 'line') {
    await lines(launch, pages);
    return;
  }
  const page = fs.readFileSync(pagePath);
  console.log(`page: ${kib(page.length)}, gzipped (-9) ${kib(zlib.gzipSync(page, { level: 9 }).length)}`);

  const browser = await chromium.launch(launch);
  const agreement = (t) => document.querySelector('.xterm-rows')?.textContent.includes(t);
  const opens = [];
  for (let i = 0; i < 9; ++i) {
    const context = await browser.newContext({ viewport: { width: 1000, height: 760 } });
    const tab = await context.newPage();
    await tab.goto('file://' + pagePath, { waitUntil: 'commit' });
    await tab.waitForFunction(agreement, 'Agree ?(n to exit)', { polling: 'raf', timeout: 60000 });
    // Milliseconds since the navigation began, as the page's clock has it.
    opens.push(await tab.evaluate(() => performance.now()));
    await context.close();
  }
  console.log(`open to the agreement prompt: median ${median(opens).toFixed(0)} ms of ${opens.length} (min ${Math.min(...opens).toFixed(0)}, max ${Math.max(...opens).toFixed(0)})`);
  // A phone-sized window on a CPU slowed four times.
  const slowOpens = [];
  for (let i = 0; i < 9; ++i) {
    const context = await browser.newContext({ viewport: { width: 360, height: 640 } });
    const tab = await context.newPage();
    const cdp = await context.newCDPSession(tab);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
    await tab.goto('file://' + pagePath, { waitUntil: 'commit' });
    await tab.waitForFunction(agreement, 'Agree ?(n to exit)', { polling: 'raf', timeout: 60000 });
    slowOpens.push(await tab.evaluate(() => performance.now()));
    await context.close();
  }
  console.log(`open to the agreement prompt at 360x640, CPU slowed 4x: median ${median(slowOpens).toFixed(0)} ms of ${slowOpens.length} (min ${Math.min(...slowOpens).toFixed(0)}, max ${Math.max(...slowOpens).toFixed(0)})`);

  // In the page: Enter on the installment number until the statement's last
  // line is on the screen, one statement at a time; and, apart, until the
  // program hands the statement to the terminal emulator, before any of it
  // is drawn (the emulator's write is wrapped as it is defined).
  const context = await browser.newContext({ viewport: { width: 1000, height: 760 } });
  const tab = await context.newPage();
  await tab.addInitScript(watchWrites);
  await tab.goto('file://' + pagePath);
  await tab.waitForFunction(agreement, 'Agree ?(n to exit)', { polling: 'raf', timeout: 60000 });
  await tab.keyboard.type('y\n100000 12 32767 m 8884.88\n');
  const inPage = [];
  for (let i = 0; i < 15; ++i) {
    await tab.waitForFunction(agreement, 'Enter the installment number (1 to 32767) :', { polling: 'raf', timeout: 60000 });
    await tab.keyboard.type('32767');
    const shown = tab.waitForFunction(agreement, 'Do you want to continue (y/n)?', { polling: 'raf', timeout: 60000 });
    const start = await tab.evaluate(() => performance.now());
    await tab.keyboard.press('Enter');
    await shown;
    inPage.push((await tab.evaluate(() => performance.now())) - start);
    await tab.keyboard.type('y\n');
  }
  const handed = await tab.evaluate(() => window.handed);
  await context.close();

  // In the page, a whole session pasted: from the paste to the farewell on
  // the screen, the run of one statement taken from the run of many, so
  // each statement's share is its working out, its writing and its drawing.
  const pasted = async (statements) => {
    const times = [];
    const written = [];
    for (let i = 0; i < 5; ++i) {
      const c = await browser.newContext({ viewport: { width: 1000, height: 760 } });
      const t = await c.newPage();
      await t.addInitScript(watchWrites);
      await t.goto('file://' + pagePath);
      await t.waitForFunction(agreement, 'Agree ?(n to exit)', { polling: 'raf', timeout: 60000 });
      const start = await t.evaluate(() => performance.now());
      await t.$eval('.xterm-helper-textarea', (area, text) => {
        const data = new DataTransfer();
        data.setData('text/plain', text);
        area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
      }, session(statements));
      await t.waitForFunction(agreement, 'Press any key to exit...', { polling: 'raf', timeout: 600000 });
      times.push((await t.evaluate(() => performance.now())) - start);
      written.push((await t.evaluate(() => window.farewellAt)) - start);
      await c.close();
    }
    return { drawn: median(times), written: median(written) };
  };
  const pageStatements = 1000;
  const many = await pasted(pageStatements);
  const one = await pasted(1);
  const pagePer = (many.drawn - one.drawn) / (pageStatements - 1);
  const pageWritten = (many.written - one.written) / (pageStatements - 1);
  await browser.close();
  await pastes(launch, pages);

  const statements = 1000;
  const native = pipedPerStatement(nativeProgram, [], statements) * 1000;
  const node = pipedPerStatement(process.execPath, [runNode, program], statements) * 1000;
  console.log(`statement at installment 32767, per statement:`);
  console.log(`  native binary, piped:        ${native.toFixed(3)} ms`);
  console.log(`  WebAssembly under Node, piped: ${node.toFixed(3)} ms (${(node / native).toFixed(2)} x native)`);
  console.log(`  in the page, a pasted session of ${pageStatements}, handed to the terminal: ${pageWritten.toFixed(3)} ms (${(pageWritten / native).toFixed(2)} x native)`);
  console.log(`  in the page, a pasted session of ${pageStatements}, drawn: ${pagePer.toFixed(3)} ms (${(pagePer / native).toFixed(2)} x native)`);
  console.log(`  in the page, typed: Enter to the statement on the screen, median ${median(inPage).toFixed(1)} ms of ${inPage.length}`);
  console.log(`  in the page, typed: Enter to the statement handed to the terminal, median ${median(handed).toFixed(3)} ms of ${handed.length} (${(median(handed) / native).toFixed(2)} x native)`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
