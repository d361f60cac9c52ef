// The console operations over one shared input stream and one output buffer.
// Nothing here grows with the input: lines and words stream through a fixed
// buffer, and a number of any length is read into bounded storage.
#include "dialogue_console.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dialogue_console_state.h"
#include "dialogue_decimal.h"
#include "dialogue_terminal.h"

ConsoleState console;

namespace {

// Writes "norvelta: what: reason" (the errno value's text) as one line on
// standard error, and notes that the run failed.
void reportFailure(const char* what, int error) {
  char line[256];
  std::size_t used = 0;
  const char* const parts[] = {"norvelta: ", what, ": ", std::strerror(error)};
  for (const char* part : parts) {
    const std::size_t n = std::min(std::strlen(part), sizeof line - 1 - used);
    std::memcpy(line + used, part, n);
    used += n;
  }
  line[used++] = '\n';
  terminalReportFailure(line, used);
  console.failed = true;
}

ConsoleInput& in = console.in;
ConsoleOutput& out = console.out;
UnfinishedLine& unfinished = console.unfinished;

// Nobody can see the dialogue any more: it runs to its end without another
// read or wait, and what it writes is dropped.
void loseOutput(int error) {
  out.lost = true;
  out.used = 0;
  in.ended = true;
  in.failed = true;
  reportFailure("cannot write the output", error);
}

// Decides once whether the standard streams are terminals.
const TerminalInfo& terminal() {
  if (!console.decided) {
    console.term = detectTerminal();
    console.decided = true;
  }
  return console.term;
}

void startUnfinished();
void put(const char* text, std::size_t size);

// Ends the cursor's line where the output is a terminal and that line holds
// text, so that what comes next, a diagnostic or the shell's prompt, starts
// at the left margin.
void endLine() {
  if (!terminal().screen || unfinished.size == 0) return;
  put("\n", 1);
  flushOutput();
}

// Takes an input that could not be read as its end, but says so, and the
// run then ends with status 1.
void inputLost(int error) {
  in.ended = true;
  if (error == 0 || in.failed) return;
  in.failed = true;
  endLine();
  reportFailure("cannot read the input", error);
}

// Takes in got bytes just read after those the chunk holds. At a terminal
// the reads are handed whole lines only: the part of a line not ended yet is
// held back, since a stop may drop it before it is ended, and goes to the
// reads with its line end, at the end of the input, or when it fills the
// chunk. A stop drops what is held, as the terminal drops what it held.
void takeIn(std::size_t got) {
  if (terminalDroppedLine()) {
    std::memmove(in.chunk + in.end, in.chunk + in.end + in.held, got);
    in.held = 0;
  }
  const unsigned char* fresh = in.chunk + in.end + in.held;
  in.held += got;
  std::size_t ended = in.held;
  if (terminal().keys) {
    std::size_t n = got;
    while (n > 0 && fresh[n - 1] != '\n') --n;
    // The terminal echoes the Enter that ends a line: the cursor is on a
    // fresh line.
    if (n > 0) startUnfinished();
    ended = n > 0 ? in.held - got + n : 0;
  }
  if (got == 0 || in.end + in.held == kInputChunk) ended = in.held;
  in.end += ended;
  in.held -= ended;
}

// Makes at least need unread bytes available, reading more when the chunk
// runs short; false when the input ends first. Every read of the line reads
// happens here, and the key read's in getch, each after everything written
// has been flushed (a flush that fails ends the input).
bool fill(std::size_t need) {
  while (in.end - in.pos < need) {
    flushOutput();
    if (in.ended) return false;
    if (in.pos > 0) {
      std::memmove(in.chunk, in.chunk + in.pos, in.end + in.held - in.pos);
      in.end -= in.pos;
      in.pos = 0;
    }
    const std::size_t got = terminalRead(in.chunk + in.end + in.held,
                                         kInputChunk - in.end - in.held,
                                         unfinished.text, unfinished.size);
    takeIn(got);
    if (got == 0) inputLost(terminalFailure());
  }
  return true;
}

// The C library's vsnprintf must print a double from its exact binary
// value on every build, as its strtof must read a float: why each build's
// does is said beside the decimal reader.
#if defined(__MINGW32__) && !__USE_MINGW_ANSI_STDIO
#error "MinGW-w64's own printf is needed: the runtime's is inexact"
#endif

// Returns the byte k places ahead of the next unread one, or -1 past the end.
int peek(std::size_t k = 0) {
  if (in.end - in.pos <= k && !fill(k + 1)) return -1;
  return in.chunk[in.pos + k];
}

// Consumes n bytes that peek has already made available.
void advance(std::size_t n) { in.pos += n; }

// The console's input as the decimal reader reads it.
struct InputStream {
  int peek(std::size_t k) const { return ::peek(k); }
  void advance(std::size_t n) const { ::advance(n); }
};

// White space as C's isspace has it in the C locale.
bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Consumes bytes while pred holds, a whole chunk at a time.
template <typename Pred>
void skipWhile(Pred pred) {
  for (;;) {
    while (in.pos < in.end && pred(in.chunk[in.pos])) ++in.pos;
    if (in.pos < in.end || !fill(1)) return;
  }
}

// Consumes white space, waiting for more input as long as there is only that.
void skipSpace() { skipWhile(isSpace); }

// Starts the copy of the cursor's line afresh, the cursor being at the
// start of a line.
void startUnfinished() { unfinished.size = 0; }

// Keeps the copy of the cursor's line up to date with text written next. A
// line longer than the copy is kept cut short: the only one, the opening
// notice's paragraph, is ended before any read that could write it again.
void noteUnfinished(const char* text, std::size_t size) {
  std::size_t start = size;
  while (start > 0 && text[start - 1] != '\n') --start;
  if (start > 0) startUnfinished();
  const std::size_t n =
      std::min(size - start, sizeof unfinished.text - unfinished.size);
  std::memcpy(unfinished.text + unfinished.size, text + start, n);
  unfinished.size += n;
}

// Appends bytes to the output buffer, flushing it when full.
void put(const char* text, std::size_t size) {
  noteUnfinished(text, size);
  while (size > 0) {
    if (out.used == kOutputChunk) flushOutput();
    std::size_t n = kOutputChunk - out.used;
    if (n > size) n = size;
    std::memcpy(out.chunk + out.used, text, n);
    out.used += n;
    text += n;
    size -= n;
  }
}

}  // namespace

void clrscr() {
  if (!terminal().clears) return;
  const char* seq = terminalClearScreen(flushOutput);
  if (seq != nullptr) put(seq, std::strlen(seq));
  // The cursor starts a new line at the top; the clearing itself is no text
  // of that line, to be written again after a stop.
  startUnfinished();
}

void cprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // The text goes straight into the output buffer; one that does not fit in
  // what is left of it is made again once the buffer has been written out.
  int n = std::vsnprintf(out.chunk + out.used, kOutputChunk - out.used, format,
                         args);
  if (n >= 0 && static_cast<std::size_t>(n) >= kOutputChunk - out.used) {
    flushOutput();
    n = std::vsnprintf(out.chunk, kOutputChunk, format, again);
  }
  va_end(again);
  va_end(args);
  if (n < 0 || static_cast<std::size_t>(n) >= kOutputChunk) {
    // No screen writes a text this long; part of it written would pass for
    // the whole, so the output counts as lost.
    loseOutput(EOVERFLOW);
    return;
  }
  noteUnfinished(out.chunk + out.used, static_cast<std::size_t>(n));
  out.used += static_cast<std::size_t>(n);
}

bool scanFloat(float& value) {
  terminalExpect(TerminalAnswer::kDecimal);
  skipSpace();
  InputStream stream;
  return readDecimal(stream, value);
}

bool scanShort(std::int16_t& value) {
  terminalExpect(TerminalAnswer::kWhole);
  skipSpace();
  std::size_t k = 0;
  const int sign = peek();
  if (sign == '+' || sign == '-') k = 1;
  if (!isDecimalDigit(peek(k))) return false;
  advance(k);
  long v = 0;
  int c;
  while (isDecimalDigit(c = peek())) {
    if (v <= 32768) v = v * 10 + (c - '0');
    advance(1);
  }
  if (sign == '-') v = -v;
  if (v > 32767) v = 32767;
  if (v < -32768) v = -32768;
  value = static_cast<std::int16_t>(v);
  return true;
}

bool scanWord(signed char& answer) {
  terminalExpect(TerminalAnswer::kWord);
  skipSpace();
  const int c = peek();
  if (c < 0) return false;
  answer = static_cast<signed char>(static_cast<unsigned char>(c));
  advance(1);
  skipWhile([](unsigned char b) { return !isSpace(b); });
  return true;
}

int getch() {
  terminalExpect(TerminalAnswer::kWord);
  flushOutput();
  int key;
  int failure = 0;
  if (terminal().keys) {
    // What the line reads took in is the answer already given; it is not
    // looked at, so only a new key press counts. Once the input has ended
    // (or could not be read) no key is waited for.
    key = in.ended ? -1 : terminalReadKey(unfinished.text, unfinished.size);
    failure = terminalFailure();
    if (key == -1) inputLost(failure);
  } else {
    skipWhile([](unsigned char b) { return b != '\n'; });
    if (peek() == '\n') advance(1);
    key = peek();
    if (key >= 0) advance(1);
  }
  // The shell's prompt then starts at the left margin, not behind ours.
  if (terminal().screen) {
    put("\n", 1);
    flushOutput();
  }
  if (key == kTerminalModesLost) {
    reportFailure("cannot restore the terminal modes", failure);
    key = -1;
  }
  return key;
}

void endOutput() {
  endLine();
  flushOutput();
}

void flushOutput() {
  if (out.used == 0) return;
  // The streams are readied (binary mode) before the first byte goes out.
  terminal();
  // A reader that went away has already ended the program by SIGPIPE,
  // unless that was found ignored.
  if (!out.lost && !terminalWrite(out.chunk, out.used))
    loseOutput(terminalFailure());
  out.used = 0;
}

bool runFailed() { return console.failed; }
