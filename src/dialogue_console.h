// The console operations every screen uses: clear the screen, write formatted
// text, read a number, an integer or a word, read one key, end the output.
//
// All input is one byte stream shared by every read, and all output is
// buffered and flushed before any read waits. Both are the process's
// standard streams, reached through the terminal (dialogue_terminal.h).
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define NORVELTA_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define NORVELTA_PRINTF_FORMAT
#endif

// Blanks the screen and sends the cursor home on a terminal; elsewhere it
// writes nothing, so piped output stays plain text.
void clrscr();

// Writes a format text as the C library's printf makes it. A text of 8 KiB or
// more, which no screen writes, counts as lost output, as a failed write
// does: said once on standard error, nothing more is written or read, and
// the run ends with status 1.
void cprintf(const char* format, ...) NORVELTA_PRINTF_FORMAT;

// Skips white space and reads a decimal number, correctly rounded to single
// precision; returns false and consumes nothing after the white space when
// the text begins no number.
bool scanFloat(float& value);

// Skips white space and reads an optional sign and digits, saturating at the
// 16-bit limits; returns false and consumes nothing when no digit follows.
bool scanShort(std::int16_t& value);

// Skips white space, consumes one word and keeps its first byte; returns false
// only when the input ends before a word begins.
bool scanWord(signed char& answer);

// Waits for one key press without echo or Enter and returns it, or -1 when
// the input has ended; the line that answered the last read never counts.
// At a terminal the cursor then goes to a fresh line.
int getch();

// Ends the cursor's line where the output is a terminal and that line holds
// text, and flushes what is written (see flushOutput).
void endOutput();

// Writes out whatever output is buffered. An output that cannot be written
// is said once on standard error; from then on what is written is dropped
// and no read waits: every question left counts as declined.
void flushOutput();

// True when a failure was said on standard error (the input could not be
// read, the output could not be written, or the terminal modes could not
// be put back): the run must not end with status 0.
bool runFailed();
