// The bell: a short tone and a flash of the terminal, a few a second at
// most, each one as the page's Bell control chooses, for this page alone.
//
//   const bell = createBell(screen);
//   bell.wake()          after a key: the browser lets sound start then
//   bell.ring()          the program's bell
//   bell.choose(tone, flash)  what a bell does from now on
function createBell(screen) {
  'use strict';
  // Bells closer together than this (in milliseconds) after one that
  // sounded stay silent, so the terminal flashes fewer than three times a
  // second, under the threshold for flashes that can cause seizures (WCAG
  // 2.3.1). The time is the page's animation clock, which the flash runs on.
  const bellGap = 400;
  let lastBell = -Infinity;
  let toneOn = true;
  let flashOn = true;
  let sound = null;

  // Sound starts once the browser lets the page make it: after the first
  // key.
  function wake() {
    if (sound === null && typeof AudioContext === 'function') sound = new AudioContext();
    if (sound !== null && sound.state === 'suspended') sound.resume();
  }

  // An 880 Hz tone of 80 ms, quiet.
  function beep() {
    if (!toneOn || sound === null) return;
    const tone = sound.createOscillator();
    const volume = sound.createGain();
    tone.frequency.value = 880;
    volume.gain.value = 0.1;
    tone.connect(volume).connect(sound.destination);
    tone.start();
    tone.stop(sound.currentTime + 0.08);
  }

  // The terminal's colours inverted for 150 ms.
  function flash() {
    if (!flashOn) return;
    screen.animate([{ filter: 'invert(1)' }, { filter: 'none' }], { duration: 150 });
  }

  // The program's bell, unless one sounded a moment ago.
  function ring() {
    const now = document.timeline.currentTime ?? performance.now();
    if (now - lastBell < bellGap) return;
    lastBell = now;
    beep();
    flash();
  }

  // The Bell control's choice: it holds for this page only, nothing is
  // stored.
  function choose(tone, flash) {
    toneOn = tone;
    flashOn = flash;
  }

  return { wake, ring, choose };
}
