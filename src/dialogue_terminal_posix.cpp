// The POSIX terminal: plain read and write on the standard streams, clearing
// by escape sequence, and a single-key read in non-canonical mode. Reads from
// a terminal wait in one loop that acts on the signals their handlers only
// note: the key read puts back what key mode changed before any stop or end,
// and every read writes its prompt again after a stop and fg.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "dialogue_key.h"
#include "dialogue_terminal.h"

namespace {

// The errno value of the last read or write that failed, 0 after a plain end.
int lastFailure = 0;

// Whether the output takes escape sequences, to erase the rest of the line
// when a prompt is written again.
bool outputErases = false;

// True for the errors of a non-blocking stream that is not ready yet.
bool notReady(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits until fd is ready for events (or has hung up, which the next read or
// write reports); returns the events poll saw, or 0 when poll itself fails
// or the time runs out.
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

// Writes "norvelta: what: reason" as one line on standard error.
void sayFailure(const char* what, int error) {
  const char* const parts[] = {"norvelta: ", what, ": ", strerror(error), "\n"};
  for (const char* part : parts) writeAll(STDERR_FILENO, part, strlen(part));
}

// True when the program may use the terminal now: it is in the foreground,
// or the terminal is not the controlling one (tcgetpgrp fails) and has no
// job control to respect.
bool inForeground() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground == -1 || foreground == getpgrp();
}

// Sets the terminal's modes, again when a signal cuts the call short.
int setModes(int when, const struct termios& t) {
  int r;
  while ((r = tcsetattr(STDIN_FILENO, when, &t)) != 0 && errno == EINTR) {
  }
  return r == 0 ? 0 : errno;
}

// ---- Key mode. Only the reading loop below enters and leaves it, with
// every signal blocked, so the signal handlers never touch the terminal.

// The flags key mode turns off.
constexpr tcflag_t kKeyModeFlags = ICANON | ECHO;

// Whether the terminal is in key mode that is still to be undone, the
// values key mode changed as they were when it was taken, and the modes the
// terminal then held.
bool keyModeOn = false;
struct termios found;
struct termios held;

// True when two sets of modes agree in every flag and control character.
bool sameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// True when the modes have what key mode sets.
bool isKeyMode(const struct termios& t) {
  return (t.c_lflag & kKeyModeFlags) == 0 && t.c_cc[VMIN] == 1 &&
         t.c_cc[VTIME] == 0;
}

// True when the terminal still holds key mode; false once somebody else has
// set other modes (a shell repairs them after a stop it saw).
bool keyModeHolds() {
  struct termios now;
  return tcgetattr(STDIN_FILENO, &now) == 0 && isKeyMode(now);
}

// Takes key mode in the foreground, dropping type-ahead, unless the terminal
// still holds the key mode taken before. The values to put back are taken
// anew, so changes made while the program was stopped are kept. A change
// only partly made is no key mode: it is undone, and the key comes as a line.
void enterKeyMode() {
  struct termios now;
  if (tcgetattr(STDIN_FILENO, &now) != 0) return;
  if (keyModeOn && isKeyMode(now)) return;
  found = now;
  struct termios keys = now;
  keys.c_lflag &= static_cast<tcflag_t>(~kKeyModeFlags);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  keyModeOn = false;
  if (setModes(TCSAFLUSH, keys) != 0) return;
  if (tcgetattr(STDIN_FILENO, &held) == 0 && (held.c_lflag & ICANON) == 0) {
    keyModeOn = true;
    return;
  }
  setModes(TCSANOW, found);
}

// Puts back exactly what key mode changed, over the modes the terminal holds
// now, so that changes anybody else made meanwhile stay; then reads the
// modes back, since tcsetattr may report success for a change only partly
// made. Returns 0, or the errno value of the failure (EIO for values that
// did not come back). In the background, modes other than those key mode
// left are the shell's, set after it took the terminal, and stay. Never
// stops the program on SIGTTOU: the caller blocks it.
int leaveKeyMode(int when) {
  if (!keyModeOn) return 0;
  struct termios now;
  if (tcgetattr(STDIN_FILENO, &now) != 0) return errno;
  if (!inForeground() && !sameModes(now, held)) {
    keyModeOn = false;
    return 0;
  }
  now.c_lflag = static_cast<tcflag_t>((now.c_lflag & ~kKeyModeFlags) |
                                      (found.c_lflag & kKeyModeFlags));
  now.c_cc[VMIN] = found.c_cc[VMIN];
  now.c_cc[VTIME] = found.c_cc[VTIME];
  if (const int failure = setModes(when, now)) return failure;
  struct termios back;
  if (tcgetattr(STDIN_FILENO, &back) != 0) return errno;
  if ((back.c_lflag & kKeyModeFlags) != (found.c_lflag & kKeyModeFlags) ||
      back.c_cc[VMIN] != found.c_cc[VMIN] ||
      back.c_cc[VTIME] != found.c_cc[VTIME])
    return EIO;
  keyModeOn = false;
  return 0;
}

// ---- Signals. The handlers only note the signal; the reading loop acts on
// it, and unblocks the signals only while it waits.

volatile sig_atomic_t endingNoted = 0;    // an ending signal, or 0
volatile sig_atomic_t stopNoted = 0;      // a stop signal, or 0
volatile sig_atomic_t continueNoted = 0;  // a SIGCONT came

void noteEnding(int sig) { endingNoted = sig; }
void noteStop(int sig) { stopNoted = sig; }
void noteContinue(int) { continueNoted = 1; }

// Every signal whose default action ends the process and that a handler can
// catch. Where a platform's default for one of them is to ignore it after
// all, the program is still there after delivering it, and reads on.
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

// The stops a handler can catch: from the keyboard, and those a shell or
// anybody else sends for a read or a mode change from the background.
const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Signal numbers up to this have their previous action kept; the real-time
// range of every platform this builds on lies below it.
constexpr int kMaxSignal = 128;
struct sigaction previous[kMaxSignal + 1];
bool replaced[kMaxSignal + 1];

// What one read waits with: the signal mask it found, the mask inside the
// wait (the one found, less the signals it handles), whether it is the key
// read and is to take key mode (at the start and after each stop), and the
// prompt to write again after a stop.
struct Reading {
  sigset_t before;
  sigset_t waiting;
  bool keys = false;
  bool takeKeys = true;
  const char* prompt = nullptr;
  std::size_t promptSize = 0;
};

// Gives sig the handler, every signal blocked while it runs.
void setHandler(int sig, void (*handler)(int)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigfillset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// Installs handler for sig, keeping what it replaces, and lets it through
// in the wait; a signal found ignored or blocked stays so. SIGCONT is the
// exception: it continues the program whatever is done with it, and only
// wakes the wait.
void replaceHandler(Reading& r, int sig, void (*handler)(int)) {
  if (sig <= 0 || sig > kMaxSignal || replaced[sig]) return;
  if (sigaction(sig, nullptr, &previous[sig]) != 0) return;
  if (sig != SIGCONT &&
      (previous[sig].sa_handler == SIG_IGN || sigismember(&r.before, sig) == 1))
    return;
  replaced[sig] = true;
  setHandler(sig, handler);
  sigdelset(&r.waiting, sig);
}

// Blocks every signal and installs the handlers of a read: the stops and
// the continue, and for the key read the ending signals too.
void startReading(Reading& r) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &r.before);
  r.waiting = r.before;
  endingNoted = 0;
  stopNoted = 0;
  continueNoted = 0;
  if (r.keys) {
    for (int sig : kEndingSignals) replaceHandler(r, sig, noteEnding);
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
      replaceHandler(r, sig, noteEnding);
#endif
  }
  for (int sig : kStopSignals) replaceHandler(r, sig, noteStop);
  replaceHandler(r, SIGCONT, noteContinue);
}

// Puts back every action startReading replaced, then the mask it found; a
// signal that came since, noted but not acted on yet because the input was
// ready too, acts then as it would have.
void endReading(const Reading& r) {
  for (int sig = 1; sig <= kMaxSignal; ++sig) {
    if (!replaced[sig]) continue;
    sigaction(sig, &previous[sig], nullptr);
    replaced[sig] = false;
  }
  if (endingNoted != 0) raise(endingNoted);
  if (stopNoted != 0) raise(stopNoted);
  endingNoted = 0;
  stopNoted = 0;
  sigprocmask(SIG_SETMASK, &r.before, nullptr);
}

// Delivers sig with its default action, with only sig unblocked; returns
// once the program goes on (continued after a stop, or a default that does
// nothing), with sig blocked and its handler back.
void deliverDefault(int sig, void (*handler)(int)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  setHandler(sig, handler);
}

// True when a SIGCONT is waiting to be let through: the program has been
// continued since it was blocked.
bool continuePending() {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

// Ends the program by an ending signal, as it would have ended: key mode is
// put back first (said on standard error when it cannot be).
void endBySignal(int sig) {
  if (const int failure = leaveKeyMode(TCSANOW))
    sayFailure("cannot restore the terminal modes", failure);
  deliverDefault(sig, noteEnding);
}

// Stops the program by sig, key mode put back first, the way it would have
// stopped; returns true when it was stopped and then continued, false when
// the stop did nothing (an orphaned process group is never stopped) or is
// not the program's to take (found ignored or blocked).
bool stopBySignal(int sig) {
  if (!replaced[sig]) return false;
  leaveKeyMode(TCSANOW);
  deliverDefault(sig, noteStop);
  return continuePending();
}

// Writes the prompt again at the start of the cursor's line, the rest of
// that line erased where the terminal can: after fg the shell has ended the
// line of its job messages, and what the user typed before the stop is gone
// from the input. A write that fails here is left to the writes that follow.
void writePromptAgain(const Reading& r) {
  if (r.prompt == nullptr) return;
  writeAll(STDOUT_FILENO, "\r", 1);
  writeAll(STDOUT_FILENO, r.prompt, r.promptSize);
  if (outputErases) writeAll(STDOUT_FILENO, "\033[K", 3);
}

// Lets through the signals that came while they were blocked (during a
// stop, say), for their handlers to note; true when any did.
bool letSignalsIn(const Reading& r) {
  const struct timespec none = {0, 0};
  return pselect(0, nullptr, nullptr, nullptr, &none, &r.waiting) < 0 &&
         errno == EINTR;
}

// Waits until standard input has something to read, acting on every signal
// noted meanwhile: an ending signal ends the program, a stop stops it, and
// once it is back in the foreground the key read takes key mode again and
// the prompt is written again. Signals get through only inside pselect, so
// none comes between a check and the wait. Returns false when the input
// cannot be read (lastFailure tells why).
bool awaitInput(Reading& r) {
  bool again = false;
  for (;;) {
    if (endingNoted != 0) {
      const int sig = endingNoted;
      endingNoted = 0;
      endBySignal(sig);
    }
    if (stopNoted != 0) {
      const int sig = stopNoted;
      stopNoted = 0;
      if (stopBySignal(sig)) again = true;
    }
    if (continueNoted != 0) {
      continueNoted = 0;
      // A continue alone redraws nothing: it may come without a stop. Only
      // key mode undone behind the program's back shows a stop it could not
      // see (SIGSTOP), after which the shell repaired the modes.
      if (r.keys && keyModeOn && !keyModeHolds()) again = true;
    }
    if (letSignalsIn(r)) continue;
    if (!inForeground()) {
      // The terminal is the shell's: a read would stop the program on
      // SIGTTIN, so it stops by that signal here, key mode put back first.
      if (!stopBySignal(SIGTTIN)) {
        lastFailure = EIO;
        return false;
      }
      again = true;
      continue;
    }
    if (again) r.takeKeys = true;
    if (r.keys && r.takeKeys) enterKeyMode();
    r.takeKeys = false;
    if (again) {
      // At a line prompt the typed part of a line is gone with a stop from
      // the keyboard; one sent from elsewhere leaves it, unseen after the
      // prompt is written again, so it goes too.
      if (!r.keys) tcflush(STDIN_FILENO, TCIFLUSH);
      writePromptAgain(r);
      again = false;
    }
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(STDIN_FILENO, &ready);
    const int n = pselect(STDIN_FILENO + 1, &ready, nullptr, nullptr, nullptr,
                          &r.waiting);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) {
      lastFailure = errno;
      return false;
    }
  }
}

// True when a read of nothing from standard input only means that nothing
// has come yet: a terminal in non-canonical mode with MIN 0 never ends,
// unless it has hung up.
bool readsMayGiveNothing() {
  struct termios t;
  if (tcgetattr(STDIN_FILENO, &t) != 0 || (t.c_lflag & ICANON) != 0 ||
      t.c_cc[VMIN] != 0)
    return false;
  return (waitReady(STDIN_FILENO, POLLIN, 0) & (POLLHUP | POLLERR)) == 0;
}

// Reads what standard input has, at least one byte, waiting as long as it
// takes; returns the count, or 0 at the end or on a failure (lastFailure).
// A terminal's reads wait in awaitInput; other inputs in a plain poll.
std::size_t readSome(Reading* r, unsigned char* buffer, std::size_t size) {
  lastFailure = 0;
  for (;;) {
    if (r != nullptr && !awaitInput(*r)) return 0;
    const ssize_t n = read(STDIN_FILENO, buffer, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    // Taken to the background since the check: the loop stops it there.
    if (n < 0 && errno == EIO && r != nullptr && !inForeground()) continue;
    if (n < 0 && notReady(errno)) {
      if (r != nullptr || waitReady(STDIN_FILENO, POLLIN) != 0) continue;
      lastFailure = errno;
      return 0;
    }
    // A terminal in non-canonical mode with MIN 0 gives nothing where what
    // the wait saw was taken away before the read (flushed, say): no end.
    if (n == 0 && r != nullptr && readsMayGiveNothing()) continue;
    if (n < 0) lastFailure = errno;
    return 0;
  }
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
int readKeyPress(Reading& r) {
  unsigned char key[32];
  std::size_t n = readSome(&r, key, sizeof key);
  if (n == 0) return -1;
  if (readsLines()) {
    // A read that fills the buffer may have stopped short of the line end.
    unsigned char rest[256];
    std::size_t got = n;
    std::size_t asked = sizeof key;
    unsigned char last = key[n - 1];
    while (got == asked && last != '\n') {
      asked = sizeof rest;
      got = readSome(&r, rest, sizeof rest);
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
  outputErases = info.clears;
  return info;
}

std::size_t terminalRead(unsigned char* buffer, std::size_t size,
                         const char* prompt, std::size_t promptSize) {
  // Only a terminal's reads meet stops that lose typed input.
  if (isatty(STDIN_FILENO) != 1) return readSome(nullptr, buffer, size);
  Reading r;
  r.prompt = prompt;
  r.promptSize = promptSize;
  startReading(r);
  const std::size_t n = readSome(&r, buffer, size);
  endReading(r);
  return n;
}

bool terminalWrite(const char* data, std::size_t size) {
  lastFailure = writeAll(STDOUT_FILENO, data, size);
  return lastFailure == 0;
}

int terminalReadKey(const char* prompt, std::size_t size) {
  Reading r;
  r.keys = true;
  r.prompt = prompt;
  r.promptSize = size;
  startReading(r);
  int key = readKeyPress(r);
  const int readFailure = lastFailure;
  // TCSAFLUSH drops whatever of the key press is still pending, so none of
  // it reaches the shell.
  const int restoreFailure = leaveKeyMode(TCSAFLUSH);
  endReading(r);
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
