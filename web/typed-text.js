// The text a keyboard, an input method, dictation or an emoji picker
// commits, as the browser's input and composition events give it: each
// character once, whatever the timing, and never from a key code. A phone's
// keyboard sends every key as keydown 229 ("Unidentified") and its text as
// inserted or composed text; a desktop input method composes; a dead key
// composes too. It knows no page and no terminal emulator, only events (or
// plain objects with their fields), so Node runs it alone:
//
//   const text = createTypedText(isMac);
//   text.keyIsText(event)  whether a keydown or keypress is left to the
//                          input events that follow it
//   text.take(event)       what a key, input or composition event types:
//                          { text } to type, { paste } to paste, or {}; with
//                          cancel set where the browser must not edit its
//                          own input (the page keeps that input empty, so
//                          that no input method can take back, and so type
//                          again, text already handed on)
//
// The events taken: keydown, keyup, beforeinput, compositionstart and
// compositionend.
function createTypedText(isMac) {
  'use strict';
  let composing = false;
  // Whether the key last pressed, and not yet up, is the terminal's own:
  // the edit the browser makes of its input for it (Chromium's Backspace
  // deletes from an empty input, Enter breaks its line) is then no second
  // key.
  let terminalKey = false;

  // What the input events type for an edit that is no text of its own: the
  // line's erase keys, and Enter.
  const edits = {
    insertLineBreak: '\r',
    insertParagraph: '\r',
    deleteContentBackward: '\x7f',
    deleteWordBackward: '\x17',
    deleteSoftLineBackward: '\x15',
    deleteHardLineBackward: '\x15',
  };

  // Whether a key's character comes to the page as an input event: a key
  // that types a character, alone or with Shift, AltGr (Ctrl+Alt on
  // Windows), or Option on a Mac; keys in a composition or with the code of
  // one (229) as well. Ctrl or Cmd with a key, Alt elsewhere, Enter, Tab,
  // Backspace and the arrows are the terminal's.
  function keyIsText(event) {
    if (event.isComposing || event.keyCode === 229 || composing) return true;
    if (event.type === 'keypress') return true;
    if (Array.from(event.key || '').length !== 1) return false;
    const altGraph = typeof event.getModifierState === 'function' && event.getModifierState('AltGraph');
    if (altGraph) return true;
    if (event.metaKey) return false;
    if (event.ctrlKey) return event.altKey && !isMac;
    return !event.altKey || isMac;
  }

  // Text typed as a drop, or a replacement, gives its text in the event's
  // data transfer.
  function transferred(event) {
    return event.dataTransfer ? event.dataTransfer.getData('text/plain') : '';
  }

  // What an input or composition event types.
  function take(event) {
    switch (event.type) {
      case 'keydown':
        terminalKey = !keyIsText(event);
        return {};
      case 'keyup':
        terminalKey = false;
        return {};
      case 'compositionstart':
        composing = true;
        return {};
      case 'compositionend':
        composing = false;
        return event.data ? { text: event.data } : {};
      case 'beforeinput':
        break;
      default:
        return {};
    }
    // The text composed comes whole at the composition's end, however the
    // input method built it, replaced it or took it back.
    if (composing || event.isComposing) return {};
    const type = event.inputType;
    if (terminalKey && type !== 'insertFromPaste') {
      terminalKey = false;
      return { cancel: true };
    }
    if (type === 'insertText' || type === 'insertReplacementText') {
      const text = event.data ?? transferred(event);
      return text ? { text, cancel: true } : { cancel: true };
    }
    if (type === 'insertFromDrop') return { paste: transferred(event), cancel: true };
    if (type in edits) return { text: edits[type], cancel: true };
    // A paste is the terminal's; anything else would only edit the page's
    // own input.
    return type === 'insertFromPaste' ? {} : { cancel: true };
  }

  return { keyIsText, take, composing: () => composing };
}
