// The platform side of the console: the only place that knows about file
// descriptors, terminal modes, escape sequences and signals. One
// implementation is built per platform.
#pragma once

#include <cstddef>

// What the console learns once about the streams it talks to.
struct TerminalInfo {
  bool clears = false;  // output is a terminal that understands clearing
  bool keys = false;    // input is a terminal that can give single keys
};

// Looks at the standard streams once and readies them for use.
TerminalInfo detectTerminal();

// Reads up to size bytes from standard input; returns the count, or 0 at the
// end of the input or on an error that will not go away.
std::size_t terminalRead(unsigned char* buffer, std::size_t size);

// Writes all of data to standard output; returns false when the output is
// gone and nothing more can be written.
bool terminalWrite(const char* data, std::size_t size);

// Drops type-ahead and reads one key without echo or Enter, leaving the
// terminal modes as it found them; returns -1 when no key can be read.
int terminalReadKey();

// The bytes that blank the screen and send the cursor home, or null when the
// terminal must be cleared by terminalClearScreen instead.
const char* terminalClearSequence();

// Blanks the screen and sends the cursor home by a call, for terminals that
// take no escape sequences; the output must be flushed first.
void terminalClearScreen();
