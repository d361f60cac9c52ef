// The POSIX terminal: plain read and write on the standard streams, clearing
// by escape sequence, and a single-key read in non-canonical mode that puts
// the original modes back on every way out, signals included.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "dialogue_terminal.h"

namespace {

// The modes found before the single-key read and the ones it works in; the
// signal handlers read them, so they are set before any handler is installed.
struct termios original;
struct termios keyMode;
volatile sig_atomic_t inKeyMode = 0;

// The signals that end the program, and the one that stops it.
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousEnding[4];
struct sigaction previousStop;

// Puts the original modes back, retrying when a signal interrupts.
void restoreModes() {
  while (tcsetattr(STDIN_FILENO, TCSANOW, &original) != 0 && errno == EINTR) {
  }
}

// Gives a signal its default action and delivers it at once, from inside
// its own handler.
void raiseDefault(int sig) {
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  sigprocmask(SIG_BLOCK, &only, nullptr);
}

// Ends the program the way the signal would, after the modes are back.
void onEndingSignal(int sig) {
  if (inKeyMode) restoreModes();
  raiseDefault(sig);
  _exit(128 + sig);
}

void installStopHandler();

// Hands the terminal back before stopping and takes the key mode again once
// the program is continued.
void onStop(int) {
  const int savedErrno = errno;
  if (inKeyMode) restoreModes();
  raiseDefault(SIGTSTP);
  // Continued here after fg.
  installStopHandler();
  if (inKeyMode) tcsetattr(STDIN_FILENO, TCSAFLUSH, &keyMode);
  errno = savedErrno;
}

void installStopHandler() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = onStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &sa, nullptr);
}

void installHandlers() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = onEndingSignal;
  sigemptyset(&sa.sa_mask);
  // No other ending signal may run its handler halfway through this one.
  for (int sig : kEndingSignals) sigaddset(&sa.sa_mask, sig);
  sigaddset(&sa.sa_mask, SIGTSTP);
  for (int i = 0; i < 4; ++i)
    sigaction(kEndingSignals[i], &sa, &previousEnding[i]);
  sigaction(SIGTSTP, nullptr, &previousStop);
  installStopHandler();
}

void removeHandlers() {
  for (int i = 0; i < 4; ++i)
    sigaction(kEndingSignals[i], &previousEnding[i], nullptr);
  sigaction(SIGTSTP, &previousStop, nullptr);
}

// Reads one byte, retrying when a signal interrupts.
int readOneByte() {
  unsigned char c;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

}  // namespace

TerminalInfo detectTerminal() {
  // A write to a closed pipe is reported as an error, which ends the
  // dialogue, instead of killing the program.
  signal(SIGPIPE, SIG_IGN);
  TerminalInfo info;
  const char* term = getenv("TERM");
  info.clears = isatty(STDOUT_FILENO) == 1 &&
                !(term != nullptr && strcmp(term, "dumb") == 0);
  info.keys = isatty(STDIN_FILENO) == 1;
  return info;
}

std::size_t terminalRead(unsigned char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

bool terminalWrite(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int terminalReadKey() {
  if (tcgetattr(STDIN_FILENO, &original) != 0) return readOneByte();
  keyMode = original;
  keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keyMode.c_cc[VMIN] = 1;
  keyMode.c_cc[VTIME] = 0;
  // Signals are held off until the mode and the handlers agree.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  installHandlers();
  inKeyMode = 1;
  // TCSAFLUSH drops type-ahead as it switches, so only a new key counts.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &keyMode);
  sigprocmask(SIG_SETMASK, &before, nullptr);

  const int key = readOneByte();

  sigprocmask(SIG_BLOCK, &all, nullptr);
  restoreModes();
  inKeyMode = 0;
  removeHandlers();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return key;
}

const char* terminalClearSequence() { return "\033[H\033[2J"; }

// Every POSIX terminal this program clears takes the escape sequence.
void terminalClearScreen() {}
