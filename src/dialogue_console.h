// The console operations every screen uses: clear the screen, write formatted
// text, read a number, an integer or a word, read one key, end the program.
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
// more, which no screen writes, ends the process with status 1 and a line on
// standard error.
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

// Flushes what is written (see flushOutput) and ends the process with the
// given status.
[[noreturn]] void endProgram(int status);

// Writes out whatever output is buffered; an output that cannot be written
// ends the process at once with status 1, after one line on standard error.
void flushOutput();

// True when the input could not be read (not a plain end); that was said on
// standard error, and the run must not end with status 0.
bool inputFailed();
