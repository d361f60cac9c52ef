// The Windows console: the C runtime's binary-mode _read and _write on the
// standard streams, clearing by virtual-terminal sequence (or the console
// API where the console has no such mode), and the single key from _getch,
// which reads without echo or Enter and changes no mode that outlives it.
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "dialogue_terminal.h"

namespace {

// Whether the output console takes escape sequences.
bool virtualTerminal = false;

// Makes the output console take escape sequences, where it can.
bool enableVirtualTerminal() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

TerminalInfo detectTerminal() {
  // Binary mode: bytes pass unchanged, so output is the same on every
  // platform and CR LF line ends arrive as white space.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  TerminalInfo info;
  const char* term = getenv("TERM");
  info.clears = _isatty(_fileno(stdout)) != 0 &&
                !(term != nullptr && strcmp(term, "dumb") == 0);
  if (info.clears) virtualTerminal = enableVirtualTerminal();
  info.keys = _isatty(_fileno(stdin)) != 0;
  return info;
}

std::size_t terminalRead(unsigned char* buffer, std::size_t size) {
  const unsigned int ask =
      size > 65536 ? 65536u : static_cast<unsigned int>(size);
  const int n = _read(_fileno(stdin), buffer, ask);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool terminalWrite(const char* data, std::size_t size) {
  while (size > 0) {
    const unsigned int chunk =
        size > 65536 ? 65536u : static_cast<unsigned int>(size);
    const int n = _write(_fileno(stdout), data, chunk);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int terminalReadKey() {
  // Keys typed before the farewell appeared do not count.
  while (_kbhit()) _getch();
  int key = _getch();
  // Function and arrow keys arrive as a prefix and a code: one key press.
  if (key == 0 || key == 0xE0) _getch();
  return key;
}

const char* terminalClearSequence() {
  return virtualTerminal ? "\033[H\033[2J" : nullptr;
}

void terminalClearScreen() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return;
  const DWORD cells =
      static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home = {0, 0};
  DWORD written = 0;
  FillConsoleOutputCharacterA(out, ' ', cells, home, &written);
  FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &written);
  SetConsoleCursorPosition(out, home);
}
