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
// to put back (found when key mode was last taken in the foreground), the
// key mode asked for and the one the terminal then held, whether a read is
// in progress, whether the terminal is in a key mode of ours that is still
// to be undone, and the text to write again after a stop.
struct termios original;
struct termios keyMode;
struct termios keyModeHeld;
volatile sig_atomic_t reading = 0;
volatile sig_atomic_t modesChanged = 0;
const char* promptText = nullptr;
std::size_t promptSize = 0;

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

// True when two sets of modes agree in every flag and control character.
bool sameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// True while the terminal still holds the key mode this read took; false
// once somebody else has set other modes (a shell repairs them when a job
// stops on a signal it cannot catch).
bool keyModeHolds() {
  struct termios now;
  return tcgetattr(STDIN_FILENO, &now) == 0 && sameModes(now, keyModeHeld);
}

// Puts the original modes back if the terminal is still in the read's key
// mode, and reads them back, since tcsetattr may report success for a
// change only partly made; returns 0, or the errno value of the failure
// (EIO for modes that did not all come back), leaving the change to be
// undone later. Modes set by somebody else since are theirs and stay.
// Callers block SIGTTOU first: a restore made after the shell has taken the
// terminal back must still happen, not stop the program.
int restoreModes(int when) {
  if (!modesChanged) return 0;
  if (!keyModeHolds()) {
    modesChanged = 0;
    return 0;
  }
  int r;
  while ((r = tcsetattr(STDIN_FILENO, when, &original)) != 0 &&
         errno == EINTR) {
  }
  if (r != 0) return errno;
  struct termios back;
  if (tcgetattr(STDIN_FILENO, &back) != 0) return errno;
  if (!sameModes(back, original)) return EIO;
  modesChanged = 0;
  return 0;
}

// True when the program may use the terminal now: it is in the foreground,
// or the terminal is not the controlling one (tcgetpgrp fails) and has no
// job control to respect.
bool inForeground() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground == -1 || foreground == getpgrp();
}

// Switches to key mode, dropping type-ahead, but only in the foreground: in
// the background the terminal and its modes are the shell's, and the read
// stops on SIGTTIN until fg brings the program back. The modes to put back
// are taken anew here, so changes made while the program was stopped are
// kept; while key mode still holds (a stop that could not be caught) there
// is nothing to take, and the copy found before stays. Returns true when
// the program is in the foreground.
bool takeKeyModeInForeground() {
  if (!reading || !inForeground()) return false;
  if (modesChanged) {
    if (keyModeHolds()) return true;
    modesChanged = 0;
  }
  if (tcgetattr(STDIN_FILENO, &original) != 0) return true;
  keyMode = original;
  keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;
  int r;
  while ((r = tcsetattr(STDIN_FILENO, TCSAFLUSH, &keyMode)) != 0 &&
         errno == EINTR) {
  }
  if (r != 0 || tcgetattr(STDIN_FILENO, &keyModeHeld) != 0) return true;
  modesChanged = 1;
  // A change only partly made is no key mode: it is undone, and the key is
  // read as a line.
  if ((keyModeHeld.c_lflag & ICANON) != 0) restoreModes(TCSANOW);
  return true;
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

// True when a SIGCONT waits for its handler: the program was stopped and
// has been continued while this handler held it off.
bool continuePending() {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

// Puts the modes back, then lets the signal take its default action: an
// ending signal ends the program as it would, a stop hands the terminal
// back and stops it. If the program is still there afterwards, a continue
// that came in the meantime takes key mode again in its own handler, once;
// otherwise (no stop after all: no job-control shell, or a default that
// turns out to ignore) it is taken here and the read goes on.
void onSignal(int sig) {
  const int savedErrno = errno;
  restoreModes(TCSANOW);
  deliverDefault(sig);
  setHandler(sig, onSignal);
  if (!continuePending()) takeKeyModeInForeground();
  errno = savedErrno;
}

// Takes key mode again after any continue in the foreground, a stop the
// program could not see (SIGSTOP) included, and writes the line the cursor
// was on again on a fresh line, since the shell's job lines now stand below
// it; a write that fails here is left to the reads and writes that follow.
void onContinue(int) {
  const int savedErrno = errno;
  if (takeKeyModeInForeground() && promptText != nullptr) {
    writeAll(STDOUT_FILENO, "\n", 1);
    writeAll(STDOUT_FILENO, promptText, promptSize);
  }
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

// The stops a handler can catch: from the keyboard, and those a shell or
// anybody else sends for a read or a mode change from the background.
const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Installs the handlers of the key read: the ending signals, the stops and
// the continue.
void installHandlers() {
  for (int sig : kEndingSignals) replaceHandler(sig, onSignal);
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    replaceHandler(sig, onSignal);
#endif
  for (int sig : kStopSignals) replaceHandler(sig, onSignal);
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

// True when the terminal hands input over a line at a time.
bool readsLines() {
  struct termios t;
  return tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ICANON) != 0;
}

// Reads one key press whole and returns its first byte, or -1 when none
// can be read. Where key mode could not be taken the key comes as a line,
// and the whole line is taken, so that none of it is left for the shell.
int readKeyPress() {
  unsigned char key[32];
  std::size_t n = readSome(key, sizeof key);
  if (n == 0) return -1;
  if (readsLines()) {
    // A read that fills the buffer may have stopped short of the line end.
    unsigned char rest[256];
    std::size_t got = n;
    std::size_t asked = sizeof key;
    unsigned char last = key[n - 1];
    while (got == asked && last != '\n') {
      asked = sizeof rest;
      got = readSome(rest, sizeof rest);
      if (got == 0) break;
      last = rest[got - 1];
    }
    return key[0];
  }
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

std::size_t terminalRead(unsigned char* buffer, std::size_t size, const char*,
                         std::size_t) {
  return readSome(buffer, size);
}

bool terminalWrite(const char* data, std::size_t size) {
  lastFailure = writeAll(STDOUT_FILENO, data, size);
  return lastFailure == 0;
}

int terminalReadKey(const char* prompt, std::size_t size) {
  promptText = prompt;
  promptSize = size;
  // Signals are held off until the modes and the handlers agree; SIGTTOU
  // among them, but key mode is only taken in the foreground.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  installHandlers();
  reading = 1;
  takeKeyModeInForeground();
  sigprocmask(SIG_SETMASK, &before, nullptr);

  int key = readKeyPress();
  const int readFailure = lastFailure;

  sigprocmask(SIG_BLOCK, &all, nullptr);
  // TCSAFLUSH drops whatever of the key press is still pending, so none of
  // it reaches the shell.
  const int restoreFailure = restoreModes(TCSAFLUSH);
  reading = 0;
  removeHandlers();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  lastFailure = readFailure;
  if (restoreFailure != 0) {
    lastFailure = restoreFailure;
    key = kTerminalModesLost;
  }
  return key;
}

int terminalFailure() { return lastFailure; }

void terminalReportFailure(const char* text, std::size_t size) {
  // Nowhere is left to say that standard error failed too.
  writeAll(STDERR_FILENO, text, size);
}

// Every POSIX terminal this program clears takes the escape sequence.
const char* terminalClearScreen(void (*)()) { return "\033[H\033[2J"; }
