// The Windows console: the C runtime's binary-mode _read and _write on the
// standard streams, clearing by the console API, and the single key from
// _getch, which reads without echo or Enter and changes no mode that
// outlives it.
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
// a thread of its own: at a line prompt or in output it ends the program;
// in the key read it is the key; once the key is read it is dropped. The
// handler and the program change it under the lock, so that no Ctrl-C falls
// between two of these.
enum class Stage { kLines, kKey, kDone };
Stage stage = Stage::kLines;
SRWLOCK stageLock = SRWLOCK_INIT;

// A Ctrl-C that came between the reads and writes of the line prompts, left
// for the next of them, or for the key read, to act on.
bool interruptPending = false;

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

// Whether a read or write of the line prompts is under way, when a Ctrl-C
// can end the program at once.
bool inLineIo = false;

// Ctrl-C and Ctrl-Break at a line prompt end the program as Windows's own
// handler does, with STATUS_CONTROL_C_EXIT, so that an interrupted run never
// reports success (Wine's default handler ends it with status 0). From the
// moment the key read begins, Ctrl-C is a key: _getch takes it as one where
// the console delivers it as a key, and where the console raises it as an
// event anyway (Wine's, over a Unix terminal whose intr character is set)
// it is passed on to the read. One that comes after the key was read is
// dropped, not left in the console input for the next program.
BOOL WINAPI onInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (event == CTRL_C_EVENT) {
    AcquireSRWLockExclusive(&stageLock);
    const Stage now = stage;
    if (now == Stage::kKey) typeControlC();
    if (now == Stage::kLines && !inLineIo) interruptPending = true;
    const bool ends = now == Stage::kLines && inLineIo;
    ReleaseSRWLockExclusive(&stageLock);
    if (!ends) return TRUE;
  }
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

// Marks the start or the end of a read or write of the line prompts; a
// Ctrl-C that came just before one ends the program there, as it would have
// a moment later.
void lineIo(bool starts) {
  AcquireSRWLockExclusive(&stageLock);
  const bool interrupted = starts && interruptPending && stage == Stage::kLines;
  inLineIo = starts;
  ReleaseSRWLockExclusive(&stageLock);
  if (interrupted) ExitProcess(STATUS_CONTROL_C_EXIT);
}

// Moves on to the given stage of the key read; returns whether a Ctrl-C
// was waiting to be acted on.
bool enterStage(Stage next) {
  AcquireSRWLockExclusive(&stageLock);
  stage = next;
  const bool interrupted = interruptPending;
  interruptPending = false;
  ReleaseSRWLockExclusive(&stageLock);
  return interrupted;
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
  const unsigned int ask =
      size > 65536 ? 65536u : static_cast<unsigned int>(size);
  lineIo(true);
  const int n = _read(_fileno(stdin), buffer, ask);
  lineIo(false);
  lastFailure = n < 0 ? errno : 0;
  if (n <= 0) return 0;
  // In binary mode the console hands Ctrl-Z over as a byte; typed at the
  // start of a line it ends the input, as Ctrl-D does on a Unix terminal.
  // Piped input stays binary: a 0x1A byte there is data.
  if (consoleInput && atLineStart && buffer[0] == kEndOfInput) return 0;
  atLineStart = buffer[n - 1] == '\n';
  return static_cast<std::size_t>(n);
}

bool terminalWrite(const char* data, std::size_t size) {
  while (size > 0) {
    const unsigned int chunk =
        size > 65536 ? 65536u : static_cast<unsigned int>(size);
    lineIo(true);
    const int n = _write(_fileno(stdout), data, chunk);
    lineIo(false);
    if (n <= 0) {
      lastFailure = n < 0 ? errno : EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A console has no job control, so the prompt is never written again here.
int terminalReadKey(const char*, std::size_t) {
  // Keys typed before the farewell appeared do not count. A Ctrl-C typed
  // since it appeared is held for the read, not dropped with them.
  while (_kbhit()) _getch();
  // From here on a Ctrl-C is the key, and so is one that came before.
  if (enterStage(Stage::kKey)) {
    enterStage(Stage::kDone);
    FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
    return 3;
  }
  const int key = _getch();
  // Function and arrow keys arrive as a prefix and a code: one key press.
  if (key == 0 || key == 0xE0) _getch();
  enterStage(Stage::kDone);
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
