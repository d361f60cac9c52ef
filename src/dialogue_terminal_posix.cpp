// The POSIX terminal: plain read and write on the standard streams, waiting
// with poll where they are non-blocking, clearing by escape sequence, and a
// single-key read in non-canonical mode that puts the original modes back on
// every way out, signals and job control included.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "dialogue_terminal.h"

namespace {

// The errno value of the last read or write that failed, 0 after a plain end.
int lastFailure = 0;

// True for the errors of a non-blocking stream that is not ready yet.
bool notReady(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits until fd is ready for events (or has hung up, which the next read or
// write reports); returns the events poll saw, or 0 when poll itself fails.
short waitReady(int fd, short events, int timeoutMs = -1) {
  pollfd p;
  p.fd = fd;
  p.events = events;
  for (;;) {
    p.revents = 0;
    const int r = poll(&p, 1, timeoutMs);
    if (r > 0) return p.revents;
    if (r == 0) return 0;
    if (errno != EINTR) return 0;
  }
}

// True when a read of nothing from standard input only means that nothing
// has come yet: a terminal in non-canonical mode with MIN 0 never ends.
bool readsMayGiveNothing() {
  struct termios t;
  return tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ICANON) == 0 &&
         t.c_cc[VMIN] == 0;
}

// Reads what standard input has, at least one byte, waiting as long as it
// takes; returns the count, or 0 at the end or on a failure (lastFailure).
std::size_t readSome(unsigned char* buffer, std::size_t size) {
  lastFailure = 0;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && notReady(errno)) {
      if (waitReady(STDIN_FILENO, POLLIN) != 0) continue;
      lastFailure = errno;
      return 0;
    }
    if (n == 0 && readsMayGiveNothing()) {
      const short seen = waitReady(STDIN_FILENO, POLLIN);
      if ((seen & POLLIN) != 0 && (seen & (POLLHUP | POLLERR | POLLNVAL)) == 0)
        continue;
      return 0;
    }
    if (n < 0) lastFailure = errno;
    return 0;
  }
}

// Writes all of data to fd, waiting while a non-blocking fd is full;
// returns 0, or the errno value of the failure that stopped it.
int writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && notReady(errno) && waitReady(fd, POLLOUT) != 0) continue;
    return n < 0 ? errno : EIO;
  }
  return 0;
}

// The single-key read's state, shared with the signal handlers: the modes
// found before it and the ones it works in (both set before any handler is
// installed), whether a read is in progress, and whether the terminal is in
// key mode now, so that only a change of ours is ever undone.
struct termios original;
struct termios keyMode;
volatile sig_atomic_t reading = 0;
volatile sig_atomic_t modesChanged = 0;

// Every signal whose default action ends the process and that a handler can
// catch. Where a platform's default for one of them is to ignore it after
// all, its handler finds that out and the read goes on.
const int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGABRT, SIGFPE, SIGSEGV,
    SIGPIPE,   SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGBUS,
#ifdef SIGTRAP
    SIGTRAP,
#endif
#ifdef SIGSYS
    SIGSYS,
#endif
#ifdef SIGXCPU
    SIGXCPU,
#endif
#ifdef SIGXFSZ
    SIGXFSZ,
#endif
#ifdef SIGVTALRM
    SIGVTALRM,
#endif
#ifdef SIGPROF
    SIGPROF,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// Signal numbers up to this have their previous action kept; the real-time
// range of every platform this builds on lies below it.
constexpr int kMaxSignal = 128;
struct sigaction previous[kMaxSignal + 1];
bool replaced[kMaxSignal + 1];

// Puts the original modes back if the read changed them. Callers block
// SIGTTOU first: a restore made after the shell has taken the terminal back
// must still happen, not stop the program.
void restoreModes(int when) {
  if (!modesChanged) return;
  while (tcsetattr(STDIN_FILENO, when, &original) != 0 && errno == EINTR) {
  }
  modesChanged = 0;
}

// Switches to key mode, dropping type-ahead, but only while the program is
// in the foreground: in the background the terminal is the shell's, and the
// read stops on SIGTTIN until fg brings the program back.
void enterKeyModeIfForeground() {
  if (!reading) return;
  // A terminal that is not the controlling one (tcgetpgrp fails) has no
  // job control to respect.
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  if (foreground != -1 && foreground != getpgrp()) return;
  int r;
  while ((r = tcsetattr(STDIN_FILENO, TCSAFLUSH, &keyMode)) != 0 &&
         errno == EINTR) {
  }
  if (r == 0) modesChanged = 1;
}

// Gives sig the handler, every signal blocked while it runs.
void setHandler(int sig, void (*handler)(int)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

// Gives sig its default action, delivers it, and blocks it again if the
// program is still there; the caller's handler blocks every other signal.
void deliverDefault(int sig) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  sigprocmask(SIG_BLOCK, &only, nullptr);
}

// Puts the modes back, then lets the signal take its default action: an
// ending signal ends the program as it would, a stop from the keyboard hands
// the terminal back and stops it. If the program is still there afterwards
// (continued after the stop, no job-control shell to stop it, or a default
// that turns out to ignore), it takes key mode again in the foreground and
// the read goes on.
void onSignal(int sig) {
  const int savedErrno = errno;
  restoreModes(TCSANOW);
  deliverDefault(sig);
  setHandler(sig, onSignal);
  enterKeyModeIfForeground();
  errno = savedErrno;
}

// Takes key mode again after any continue, a stop the program could not see
// (SIGSTOP) included, as long as it is continued in the foreground.
void onContinue(int) {
  const int savedErrno = errno;
  enterKeyModeIfForeground();
  errno = savedErrno;
}

// Installs handler for sig unless sig was found ignored, keeping what it
// replaces.
void replaceHandler(int sig, void (*handler)(int)) {
  if (sig <= 0 || sig > kMaxSignal || replaced[sig]) return;
  if (sigaction(sig, nullptr, &previous[sig]) != 0) return;
  if (previous[sig].sa_handler == SIG_IGN) return;
  replaced[sig] = true;
  setHandler(sig, handler);
}

// Installs the handlers of the key read: the ending signals, the stop from
// the keyboard and the continue.
void installHandlers() {
  for (int sig : kEndingSignals) replaceHandler(sig, onSignal);
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    replaceHandler(sig, onSignal);
#endif
  replaceHandler(SIGTSTP, onSignal);
  replaceHandler(SIGCONT, onContinue);
}

// Puts back every action that installHandlers replaced.
void removeHandlers() {
  for (int sig = 1; sig <= kMaxSignal; ++sig) {
    if (!replaced[sig]) continue;
    sigaction(sig, &previous[sig], nullptr);
    replaced[sig] = false;
  }
}

// True when the bytes so far hold a whole key press: one byte, an escape
// sequence (CSI up to its final byte, SS3 and one byte, or ESC and a key as
// Alt sends it), or one UTF-8 character.
bool wholeKey(const unsigned char* key, std::size_t n) {
  if (key[0] == 0x1b) {
    if (n < 2) return false;
    if (key[1] == '[') {
      for (std::size_t i = 2; i < n; ++i)
        if (key[i] >= 0x40 && key[i] <= 0x7e) return true;
      return false;
    }
    if (key[1] == 'O') return n >= 3;
    return true;
  }
  if (key[0] >= 0xc0 && key[0] < 0xf8) {
    const std::size_t length = key[0] >= 0xf0 ? 4 : key[0] >= 0xe0 ? 3 : 2;
    for (std::size_t i = 1; i < n && i < length; ++i)
      if ((key[i] & 0xc0) != 0x80) return true;
    return n >= length;
  }
  return true;
}

// How long the rest of a key press may take to follow its first byte; a
// terminal sends a key's bytes together, so only a slow link comes near it.
constexpr int kKeyRestMs = 100;

// Reads one key press whole and returns its first byte, or -1 when none
// can be read.
int readKeyPress() {
  unsigned char key[32];
  std::size_t n = readSome(key, sizeof key);
  if (n == 0) return -1;
  while (n < sizeof key && !wholeKey(key, n)) {
    if ((waitReady(STDIN_FILENO, POLLIN, kKeyRestMs) & POLLIN) == 0) break;
    const ssize_t got = read(STDIN_FILENO, key + n, sizeof key - n);
    if (got > 0) {
      n += static_cast<std::size_t>(got);
    } else if (!(got < 0 && (errno == EINTR || notReady(errno)))) {
      break;
    }
  }
  return key[0];
}

}  // namespace

TerminalInfo detectTerminal() {
  TerminalInfo info;
  const char* term = getenv("TERM");
  info.screen = isatty(STDOUT_FILENO) == 1;
  info.clears = info.screen && !(term != nullptr && strcmp(term, "dumb") == 0);
  info.keys = isatty(STDIN_FILENO) == 1;
  return info;
}

std::size_t terminalRead(unsigned char* buffer, std::size_t size) {
  return readSome(buffer, size);
}

bool terminalWrite(const char* data, std::size_t size) {
  lastFailure = writeAll(STDOUT_FILENO, data, size);
  return lastFailure == 0;
}

int terminalReadKey() {
  if (tcgetattr(STDIN_FILENO, &original) != 0) {
    unsigned char c;
    return readSome(&c, 1) == 1 ? c : -1;
  }
  keyMode = original;
  keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;
  // Signals are held off until the modes and the handlers agree; SIGTTOU
  // among them, but key mode is only taken in the foreground.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  installHandlers();
  reading = 1;
  enterKeyModeIfForeground();
  sigprocmask(SIG_SETMASK, &before, nullptr);

  const int key = readKeyPress();

  sigprocmask(SIG_BLOCK, &all, nullptr);
  // TCSAFLUSH drops whatever of the key press is still pending, so none of
  // it reaches the shell.
  restoreModes(TCSAFLUSH);
  reading = 0;
  removeHandlers();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return key;
}

int terminalFailure() { return lastFailure; }

void terminalReportFailure(const char* text, std::size_t size) {
  // Nowhere is left to say that standard error failed too.
  writeAll(STDERR_FILENO, text, size);
}

// Every POSIX terminal this program clears takes the escape sequence.
const char* terminalClearScreen(void (*)()) { return "\033[H\033[2J"; }
