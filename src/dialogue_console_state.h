// The console's state over one run: the input chunk with its read position,
// the output buffer, the line the cursor is on, and what was learnt about
// the terminal. The console code owns it; it is declared here so that a test
// fixture standing in for the terminal can start a fresh run in the same
// process and see what is left unread. A reset function in the console would
// be code that only tests call, which the program does not carry; this
// header is the tests' view instead, and no program code includes it but
// the console's own.
#pragma once

#include <cstddef>

#include "dialogue_terminal.h"

constexpr std::size_t kInputChunk = 4096;
constexpr std::size_t kOutputChunk = 8192;

struct ConsoleInput {
  unsigned char chunk[kInputChunk] = {};
  std::size_t pos = 0;   // the next unread byte of chunk
  std::size_t end = 0;   // one past the last byte handed to the reads
  std::size_t held = 0;  // bytes after end, a line not ended yet, held back
  bool ended = false;    // a read met the end: from then on no read waits
  bool failed = false;   // the input could not be read: taken as its end
};

struct ConsoleOutput {
  char chunk[kOutputChunk] = {};
  std::size_t used = 0;
  bool lost = false;  // a write failed: what is written from then on is dropped
};

// The text written since the last line break, the line the cursor is on,
// for the reads to write again after a stop.
struct UnfinishedLine {
  char text[256] = {};
  std::size_t size = 0;
};

struct ConsoleState {
  ConsoleInput in;
  ConsoleOutput out;
  UnfinishedLine unfinished;
  TerminalInfo term;
  bool decided = false;  // term holds what detectTerminal said
  bool failed = false;   // a failure was said on standard error
};

extern ConsoleState console;
