// The Windows console: ReadFile and WriteFile on the standard handles, their
// failures told by the errno value the POSIX build gives for the same cause,
// clearing by the console API, and the single key from _getch, which reads
// without echo or Enter and changes no mode that outlives it.
#include <conio.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "dialogue_terminal.h"

namespace {

// Whether standard input is a console, where a person types the input and
// single keys can be read; decided once, by whether it has a console mode
// (a character device such as NUL or a serial port has none).
bool consoleInput = false;

// The errno value of the last read or write that failed, 0 after a plain end.
int lastFailure = 0;

// Whether the next byte read from the console starts a line.
bool atLineStart = true;

// The console's end-of-input key, Ctrl-Z.
constexpr unsigned char kEndOfInput = 0x1A;

// Where the program stands for a Ctrl-C, which the console handler meets on
// a thread of its own. The handler and the program move it on only by
// compare-and-swap, so that no Ctrl-C falls between two of these stages.
enum Stage : LONG {
  kBetween,      // between the reads and writes of the line prompts
  kLineIo,       // in one of them: a Ctrl-C ends the program at once
  kInterrupted,  // a Ctrl-C came between them, for the next to act on
  kKey,          // the key read waits: a Ctrl-C is the key
  kTyping,       // the handler is handing that key to the read
  kDone,         // the key is read: a Ctrl-C is dropped
};
volatile LONG stage = kBetween;

// Moves the stage from one value to another; returns the value it held,
// which is from when the move was made.
LONG moveStage(LONG from, LONG to) {
  return InterlockedCompareExchange(&stage, to, from);
}

// Hands a Ctrl-C to the waiting key read as the key it is.
void typeControlC() {
  INPUT_RECORD key = {};
  key.EventType = KEY_EVENT;
  key.Event.KeyEvent.bKeyDown = TRUE;
  key.Event.KeyEvent.wRepeatCount = 1;
  key.Event.KeyEvent.wVirtualKeyCode = 'C';
  key.Event.KeyEvent.uChar.AsciiChar = 3;
  key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
  DWORD written = 0;
  WriteConsoleInputA(GetStdHandle(STD_INPUT_HANDLE), &key, 1, &written);
}

// Ctrl-C and Ctrl-Break at a line prompt end the program as Windows's own
// handler does, with STATUS_CONTROL_C_EXIT, so that an interrupted run never
// reports success (Wine's default handler ends it with status 0). From the
// moment the key read begins, Ctrl-C is a key: _getch takes it as one where
// the console delivers it as a key, and where the console raises it as an
// event anyway (Wine's, over a Unix terminal whose intr character is set)
// it is passed on to the read. One that comes after the key was read is
// dropped, not left in the console input for the next program.
BOOL WINAPI onInterrupt(DWORD event) {
  if (event == CTRL_BREAK_EVENT) ExitProcess(STATUS_CONTROL_C_EXIT);
  if (event != CTRL_C_EVENT) return FALSE;
  for (;;) {
    const LONG now = stage;
    if (now == kLineIo) ExitProcess(STATUS_CONTROL_C_EXIT);
    if (now == kBetween) {
      if (moveStage(kBetween, kInterrupted) == kBetween) return TRUE;
    } else if (now == kKey) {
      if (moveStage(kKey, kTyping) == kKey) {
        typeControlC();
        moveStage(kTyping, kKey);
        return TRUE;
      }
    } else {
      return TRUE;
    }
  }
}

// Marks the start or the end of a read or write of the line prompts; a
// Ctrl-C that came just before one ends the program there, as it would have
// a moment later. After the key read they change nothing.
void lineIo(bool starts) {
  if (!starts) {
    moveStage(kLineIo, kBetween);
    return;
  }
  if (moveStage(kBetween, kLineIo) == kInterrupted)
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

// Ends the key read's stage, once a Ctrl-C being handed to it is in.
void keyReadDone() {
  while (moveStage(kKey, kDone) == kTyping) Sleep(0);
}

// True when the handle is a directory's.
bool isDirectory(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(handle, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The errno value for the reason a read or write of the handle failed with
// error, the one the POSIX build reports for the same cause.
int failureOf(HANDLE handle, DWORD error) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return EBADF;
  if (isDirectory(handle)) return EISDIR;
  // A file's handle that takes no read or write at all is a directory's
  // (Wine tells no attributes of one).
  if (error == ERROR_INVALID_FUNCTION && GetFileType(handle) == FILE_TYPE_DISK)
    return EISDIR;
  switch (error) {
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

}  // namespace

TerminalInfo detectTerminal() {
  // Binary mode: bytes pass unchanged, so output is the same on every
  // platform and CR LF line ends arrive as white space.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  TerminalInfo info;
  const char* term = getenv("TERM");
  // The console API clears any console, old or new, and keeps the console's
  // own idea of the cursor right; escape sequences would need an output mode
  // that outlives the program, and consoles that only pass them through (as
  // Wine's over a Unix terminal) then place later text wrongly.
  DWORD mode = 0;
  info.screen = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  info.clears = info.screen && !(term != nullptr && strcmp(term, "dumb") == 0);
  consoleInput = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  info.keys = consoleInput;
  SetConsoleCtrlHandler(onInterrupt, TRUE);
  return info;
}

std::size_t terminalRead(unsigned char* buffer, std::size_t size, const char*,
                         std::size_t) {
  const DWORD ask = size > 65536 ? 65536u : static_cast<DWORD>(size);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD n = 0;
  lineIo(true);
  const BOOL read = ReadFile(input, buffer, ask, &n, nullptr);
  const DWORD error = read ? ERROR_SUCCESS : GetLastError();
  lineIo(false);
  lastFailure = 0;
  // A pipe whose writer has gone has simply ended.
  if (!read && error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF)
    lastFailure = failureOf(input, error);
  if (!read || n == 0) return 0;
  // In binary mode the console hands Ctrl-Z over as a byte; typed at the
  // start of a line it ends the input, as Ctrl-D does on a Unix terminal.
  // Piped input stays binary: a 0x1A byte there is data.
  if (consoleInput && atLineStart && buffer[0] == kEndOfInput) return 0;
  atLineStart = buffer[n - 1] == '\n';
  return static_cast<std::size_t>(n);
}

// A console has no job control: no stop drops what was typed.
bool terminalDroppedLine() { return false; }

bool terminalWrite(const char* data, std::size_t size) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  while (size > 0) {
    const DWORD chunk = size > 65536 ? 65536u : static_cast<DWORD>(size);
    DWORD n = 0;
    lineIo(true);
    const BOOL written = WriteFile(output, data, chunk, &n, nullptr);
    const DWORD error = written ? ERROR_SUCCESS : GetLastError();
    lineIo(false);
    if (!written || n == 0) {
      lastFailure = written ? EIO : failureOf(output, error);
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}

// A console has no job control, so the prompt is never written again here.
int terminalReadKey(const char*, std::size_t) {
  // Keys typed before the farewell appeared do not count. A Ctrl-C typed
  // since it appeared is held for the read, not dropped with them.
  while (_kbhit()) _getch();
  // From here on a Ctrl-C is the key, and so is one that came before.
  int key = 3;
  if (InterlockedExchange(&stage, kKey) != kInterrupted) {
    key = _getch();
    // Function and arrow keys arrive as a prefix and a code: one key press.
    if (key == 0 || key == 0xE0) _getch();
  }
  keyReadDone();
  // A Ctrl-C handed to the read after it had its key would be left for the
  // next program that reads the console.
  FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
  return key;
}

int terminalFailure() { return lastFailure; }

void terminalReportFailure(const char* text, std::size_t size) {
  _write(_fileno(stderr), text, static_cast<unsigned int>(size));
}

const char* terminalClearScreen(void (*flush)()) {
  flush();
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return nullptr;
  const DWORD cells =
      static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home = {0, 0};
  DWORD written = 0;
  FillConsoleOutputCharacterA(out, ' ', cells, home, &written);
  FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &written);
  SetConsoleCursorPosition(out, home);
  return nullptr;
}
