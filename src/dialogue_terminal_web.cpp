// The WebAssembly terminal: the program talks to a host written in
// JavaScript, Module.norveltaHost, which is the page's terminal emulator or,
// under Node, the process's own streams. The host keeps the line discipline
// that a terminal driver keeps for the POSIX build (echo, Backspace, Enter,
// Ctrl-D), so the program meets lines and single keys exactly as it does
// there. A read waits on the host's promise through Asyncify; the page
// also holds a read there while its screen catches up with what was
// written, which keeps the program to the speed of the drawing.
#include <emscripten.h>
#include <errno.h>
#include <string.h>

#include "dialogue_terminal.h"

namespace {

// The calls into the host are JavaScript, which the C++ formatter would
// garble.
// clang-format off

// What the host says of its streams, as bits: 1 the output clears, 2 the
// input gives single keys, 4 the output is a screen.
EM_JS(int, hostStreams, (), { return Module.norveltaHost.streams(); });

// Waits for input and copies up to size bytes of it into buffer; returns the
// count, 0 at the end, or -1 when it cannot be read (hostFailure says why).
// The bytes are copied only once they are there, as memory may move while
// the program waits.
// The kind of answer is told as inputmode names it: "decimal", "numeric"
// or "text".
EM_ASYNC_JS(int, hostRead, (unsigned char* buffer, int size, int kind), {
  const bytes = await Module.norveltaHost.read(size, ['decimal', 'numeric', 'text'][kind]);
  if (bytes === null) return -1;
  HEAPU8.set(bytes.subarray(0, size), buffer);
  return Math.min(bytes.length, size);
});

// Waits for one key press, typed after the call, and returns its first byte,
// or -1 when no key can be read.
EM_ASYNC_JS(int, hostReadKey, (), {
  return await Module.norveltaHost.readKey();
});

// Writes all of size bytes; returns 0, or -1 when the output is gone.
EM_JS(int, hostWrite, (const char* data, int size), {
  return Module.norveltaHost.write(HEAPU8.slice(data, data + size));
});

// Writes a line of diagnostics where the host shows them.
EM_JS(void, hostReportFailure, (const char* text, int size), {
  Module.norveltaHost.error(HEAPU8.slice(text, text + size));
});

// Copies the name of the last failure's error code ("EPIPE", say) into
// name, NUL-terminated.
EM_JS(void, hostFailure, (char* name, int size), {
  stringToUTF8(Module.norveltaHost.failure(), name, size);
});

// clang-format on

// The errno value of the last read or write that failed, 0 after a plain end.
int lastFailure = 0;

// The kind of answer the next read waits for.
TerminalAnswer expected = TerminalAnswer::kWord;

// The errno value for the host's last failure; a code not listed here is
// told as EIO.
int failureFromHost() {
  struct Code {
    const char* name;
    int value;
  };
  static const Code codes[] = {
      {"EPIPE", EPIPE},   {"EBADF", EBADF},   {"EISDIR", EISDIR},
      {"EINVAL", EINVAL}, {"ENXIO", ENXIO},   {"ENOSPC", ENOSPC},
      {"EACCES", EACCES}, {"EAGAIN", EAGAIN}, {"ECONNRESET", ECONNRESET},
  };
  char name[32];
  hostFailure(name, sizeof name);
  for (const Code& code : codes)
    if (strcmp(name, code.name) == 0) return code.value;
  return EIO;
}

// The most one call hands over; the console's chunks are far smaller.
int asked(std::size_t size) {
  return size > 65536 ? 65536 : static_cast<int>(size);
}

}  // namespace

TerminalInfo detectTerminal() {
  const int bits = hostStreams();
  TerminalInfo info;
  info.clears = (bits & 1) != 0;
  info.keys = (bits & 2) != 0;
  info.screen = (bits & 4) != 0;
  return info;
}

// A page has no job control, so there is nothing to write again after a
// stop; the prompt is not needed.
std::size_t terminalRead(unsigned char* buffer, std::size_t size, const char*,
                         std::size_t) {
  const int n = hostRead(buffer, asked(size), static_cast<int>(expected));
  lastFailure = n < 0 ? failureFromHost() : 0;
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void terminalExpect(TerminalAnswer kind) { expected = kind; }

// Nor is any typed part dropped by one.
bool terminalDroppedLine() { return false; }

bool terminalWrite(const char* data, std::size_t size) {
  while (size > 0) {
    const int n = asked(size);
    if (hostWrite(data, n) != 0) {
      lastFailure = failureFromHost();
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  lastFailure = 0;
  return true;
}

// The host drops type-ahead, reads the key without echo and has no modes to
// put back.
int terminalReadKey(const char*, std::size_t) {
  lastFailure = 0;
  return hostReadKey();
}

int terminalFailure() { return lastFailure; }

void terminalReportFailure(const char* text, std::size_t size) {
  hostReportFailure(text, asked(size));
}

// The page's terminal emulator takes the escape sequence.
const char* terminalClearScreen(void (*)()) { return "\033[H\033[2J"; }
