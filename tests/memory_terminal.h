// A terminal held in memory for the unit tests and fuzzers: the console reads
// given bytes, writes into a string and sees whatever terminal a test claims,
// so its every branch runs without a file descriptor.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "dialogue_terminal.h"

// What the console sees when it reads bytes that a test gave.
struct MemoryTerminalOptions {
  TerminalInfo claims;        // what detectTerminal tells the console
  bool byLine = false;        // a read gives at most one line, as a terminal
                              // in canonical mode does
  std::size_t cut = 0;        // a read gives at most this many bytes, as a
                              // terminal without canonical input gives what
                              // is typed so far; 0 for no limit
  bool clearsByCall = false;  // the screen is cleared by a call, as on the
                              // Windows console, shown as kClearedByCall
  int failure = 0;            // the errno a read meets once the bytes are all
                              // given; 0 for a plain end
  int writeFailure = 0;       // the errno every write meets; 0 for none
  int modesFailure = 0;       // the errno with which the key read cannot put
                              // the modes back; 0 for none
  std::string afterTheEnd;    // bytes given after that end, as a terminal
                              // goes on after Ctrl-D at a line start
  std::size_t stopAt =
      std::string::npos;  // no read gives bytes across this
                          // offset of the input, and the read that starts
                          // there was stopped and continued: it dropped
                          // the typed part of the line
};

// What the memory terminal writes into the output where it clears the
// screen: the escape sequence, or this mark where it clears by a call.
constexpr char kClearSequence[] = "\033[H\033[2J";
constexpr char kClearedByCall[] = "<cleared>";

// Starts a fresh run of the console over a copy of input, appending what it
// writes to *output (or dropping it when output is null).
void startMemoryTerminal(std::string_view input, std::string* output = nullptr,
                         const MemoryTerminalOptions& options = {});

// Returns what the console has not consumed yet: the rest of the bytes it
// has read in, then those the terminal has not given it.
std::string unreadInput();

// Returns what the console has written on standard error in this run.
const std::string& memoryTerminalErrors();

// Returns the prompt the console gave the last key read to write again after
// a stop, or nothing when it gave none.
const std::optional<std::string>& memoryTerminalKeyPrompt();
