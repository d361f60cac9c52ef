// The page's bell under Node, on stand-ins for the audio clock, the page's
// animation clock and the terminal's element: when each tone starts and
// stops, what each choice of the Bell control gives, and the spacing of
// bells.
//
//   node tests/web/bell_test.js
'use strict';
const assert = require('node:assert');
const { test } = require('node:test');
const vm = require('node:vm');
const { loadPageScripts } = require('./page_scripts.js');

// An audio context whose clock the test sets; each tone notes the audio
// time it starts and stops at.
class StandInAudio {
  constructor() {
    this.currentTime = 0;
    this.state = 'suspended';
    this.tones = [];
    this.destination = {};
    StandInAudio.made.push(this);
  }
  resume() { this.state = 'running'; }
  createOscillator() {
    const audio = this;
    const tone = { frequency: {}, startedAt: null, stopsAt: null };
    tone.connect = (node) => node;
    tone.start = (when) => { tone.startedAt = when ?? audio.currentTime; };
    tone.stop = (when) => { tone.stopsAt = when ?? audio.currentTime; };
    this.tones.push(tone);
    return tone;
  }
  createGain() { return { gain: {}, connect: (node) => node }; }
}
StandInAudio.made = [];

// A fresh bell on a fresh page: the page's clock at 0 ms.
function freshBell() {
  StandInAudio.made = [];
  const flashes = [];
  const timeline = { currentTime: 0 };
  const context = loadPageScripts(vm.createContext({
    AudioContext: StandInAudio,
    document: { timeline },
    performance: { now: () => timeline.currentTime },
  }), ['bell.js']);
  const screen = { animate: (frames, options) => flashes.push(options.duration) };
  const bell = context.createBell(screen);
  const audio = () => StandInAudio.made[0];
  return { bell, flashes, timeline, audio };
}

test('a tone lasts 80 ms of the audio clock from its start, whenever it starts', () => {
  const { bell, timeline, audio } = freshBell();
  bell.wake();
  assert.strictEqual(audio().state, 'running');
  for (const [pageMs, audioSeconds] of [[1000, 12.5], [2000, 13.5], [9000, 20.25]]) {
    timeline.currentTime = pageMs;
    audio().currentTime = audioSeconds;
    bell.ring();
    const tone = audio().tones.at(-1);
    assert.strictEqual(tone.startedAt, audioSeconds);
    assert.ok(Math.abs(tone.stopsAt - (audioSeconds + 0.08)) < 1e-9, `stops at ${tone.stopsAt}`);
    assert.strictEqual(tone.frequency.value, 880);
  }
  assert.strictEqual(audio().tones.length, 3);
});

test('bells closer than 400 ms of the page clock after one that sounded stay silent', () => {
  const { bell, flashes, timeline, audio } = freshBell();
  bell.wake();
  // The page's clock at each bell, and whether it sounds and flashes.
  const rows = [[1000, true], [1100, false], [1399, false], [1400, true], [1500, false],
    [1799, false], [1800, true], [5000, true], [5000, false]];
  let sounded = 0;
  for (const [pageMs, sounds] of rows) {
    timeline.currentTime = pageMs;
    bell.ring();
    if (sounds) sounded += 1;
    assert.strictEqual(audio().tones.length, sounded, `tones at ${pageMs} ms`);
    assert.strictEqual(flashes.length, sounded, `flashes at ${pageMs} ms`);
  }
  assert.deepStrictEqual(flashes, Array(sounded).fill(150));
});

test('the Bell control chooses tone, flash, both or neither; before a key, no sound is made', () => {
  const rows = [[true, true, 1, 1], [true, false, 1, 0], [false, true, 0, 1], [false, false, 0, 0]];
  for (const [tone, flash, tones, flashesWanted] of rows) {
    const { bell, flashes, timeline, audio } = freshBell();
    bell.wake();
    bell.choose(tone, flash);
    timeline.currentTime = 1000;
    bell.ring();
    assert.strictEqual(audio().tones.length, tones, `tone ${tone}, flash ${flash}`);
    assert.strictEqual(flashes.length, flashesWanted, `tone ${tone}, flash ${flash}`);
  }
  const { bell, flashes, timeline } = freshBell();
  timeline.currentTime = 1000;
  bell.ring();
  assert.strictEqual(StandInAudio.made.length, 0);
  assert.strictEqual(flashes.length, 1);
});
