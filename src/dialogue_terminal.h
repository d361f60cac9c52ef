// The platform side of the console: the only place that knows about file
// descriptors, terminal modes, escape sequences and signals. One
// implementation is built per platform.
#pragma once

#include <cstddef>

// What the console learns once about the streams it talks to.
struct TerminalInfo {
  bool clears = false;  // output is a terminal that understands clearing
  bool keys = false;    // input is a terminal that can give single keys
  bool screen = false;  // output is a terminal, where the shell writes next
};

// Looks at the standard streams once and readies them for use.
TerminalInfo detectTerminal();

// Reads up to size bytes from standard input, waiting while a non-blocking
// input has nothing yet; returns the count, or 0 at the end of the input or
// when it cannot be read (terminalFailure tells which). The prompt is the
// text last written on the output's current line (promptSize bytes): where
// the program is stopped and continued during the read, the terminal may
// write it again on a fresh line where the user sees it, and where a signal
// ends the program during the read, the terminal ends that line first unless
// it is empty.
std::size_t terminalRead(unsigned char* buffer, std::size_t size,
                         const char* prompt, std::size_t promptSize);

// True when the last terminalRead was stopped and continued, which dropped
// the part of the line typed before the stop: what the console holds of that
// line goes too, so that what is read is what is typed after the prompt
// written again.
bool terminalDroppedLine();

// Writes all of data to standard output, waiting while a non-blocking output
// is full; returns false when the output is gone and nothing more can be
// written (terminalFailure tells why).
bool terminalWrite(const char* data, std::size_t size);

// What terminalReadKey returns when the key was read but the terminal modes
// could not be put back afterwards (terminalFailure tells why).
constexpr int kTerminalModesLost = -2;

// Drops type-ahead and reads one whole key press without echo or Enter,
// leaving the terminal modes as it found them; where single keys cannot be
// had, the key is read as a line. The prompt is as for terminalRead: when
// the program is stopped and continued in the foreground during the read,
// it is written again on a fresh line. Returns the key's first byte, -1 when
// no key can be read, or kTerminalModesLost.
int terminalReadKey(const char* prompt, std::size_t size);

// The kind of answer the reads that follow wait for: a number with a
// decimal point, a whole number, or a word (the single key counts as one).
enum class TerminalAnswer { kDecimal, kWhole, kWord };

// Says what kind of answer the reads that follow wait for, until said again,
// so that a terminal that offers a keyboard of its own can offer one that
// fits the question (a phone's number pad in the page). Only the page's
// terminal has one; elsewhere this does nothing.
#if defined(__EMSCRIPTEN__)
void terminalExpect(TerminalAnswer kind);
#else
inline void terminalExpect(TerminalAnswer) {}
#endif

// Why the last read, key read or write gave nothing: the errno value of its
// failure, or 0 when the input simply ended.
int terminalFailure();

// Writes one line of diagnostics to standard error, as far as it can.
void terminalReportFailure(const char* text, std::size_t size);

// Blanks the screen and sends the cursor home. Where the terminal takes an
// escape sequence it returns those bytes, for the console to write in order
// with the rest of the output; where the screen is cleared by a call, it runs
// flush first, so that everything written before is on the screen, clears it
// and returns null.
const char* terminalClearScreen(void (*flush)());
