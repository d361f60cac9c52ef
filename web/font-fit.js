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
    for (; size < 15 && fontFits(size + 0.5); size += 0.5) {
      setSize(size + 0.5);
      if (!fits()) return setSize(size);
    }
  }

  // Whether the screen's width, less the scrollbar's 14 px as the fit
  // addon counts it, holds 45 columns of the font at this size, its advance
  // measured in a canvas as the terminal measures its own.
  const fontCanvas = document.createElement('canvas').getContext('2d');
  function fontFits(size) {
    fontCanvas.font = `${size}px ${term.options.fontFamily}`;
    const width = parseInt(getComputedStyle(screen).width, 10) - 14;
    return Math.floor(width / fontCanvas.measureText('W').width) >= 45;
  }

  // The font size to open the terminal with: the largest the canvas finds
  // to fit, so that the fit after opening changes nothing where the
  // terminal measures its font as the canvas does.
  function firstFont() {
    let size = 15;
    while (size > 12 && !fontFits(size)) size -= 0.5;
    return size;
  }

  return { fitFont, firstFont };
}
