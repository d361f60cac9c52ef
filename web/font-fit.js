// The terminal's font fitted to its width: the largest font, from 15 px
// down to 12, at which the screen holds the summary's and the statement's
// lines and the installment prompt with its answer for up to 360
// installments, 45 columns: a phone's screen, or a window as narrow as one
// or zoomed as far (250 % of 1000 px leaves 400 CSS px, 42 columns at
// 15 px).
//
//   const fontFit = createFontFit(term, fit, screen);
//   fontFit.firstFont()  the font size to open the terminal with
//   fontFit.fitFont()    fits the font again, when the width has changed
//
// term is the terminal emulator, fit its fit addon, screen its element.
function createFontFit(term, fit, screen) {
  'use strict';
  // Each size tried costs the terminal a measure of its font and of every
  // row, so the search starts from the size it has (see firstFont) and runs
  // again only when the width changes.
  let fittedWidth = null;
  function fitFont() {
    if (screen.clientWidth === fittedWidth) return;
    fittedWidth = screen.clientWidth;
    const setSize = (size) => {
      if (term.options.fontSize !== size) term.options.fontSize = size;
    };
    const fits = () => {
      const proposed = fit.proposeDimensions();
      return proposed === undefined || proposed.cols >= 45;
    };
    let size = term.options.fontSize;
    if (!fits()) {
      while (size > 12 && !fits()) setSize((size -= 0.5));
      return;
    }
    for (; size < 15; size += 0.5) {
      setSize(size + 0.5);
      if (!fits()) return setSize(size);
    }
  }

  // The font size to open the terminal with: a step above the size at
  // which the font's advance, measured in a canvas, would just fit 45
  // columns, so that the fit after opening takes one step down; 15 px
  // where that many fit.
  function firstFont() {
    const canvas = document.createElement('canvas').getContext('2d');
    canvas.font = '15px monospace';
    const cell = canvas.measureText('W').width;
    const size = Math.floor((((screen.clientWidth - 14) / 45 / cell) * 15) * 2) / 2 + 0.5;
    return Math.min(15, Math.max(12, size));
  }

  return { fitFont, firstFont };
}
