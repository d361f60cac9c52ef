// The POSIX terminal: plain read and write on the standard streams, clearing
// by escape sequence, and a single-key read in non-canonical mode. Reads from
// a terminal wait in one loop that acts on the signals their handlers only
// note: before any stop or end the typed part of the line is dropped and what
// key mode changed is put back, a stop stops the whole job, and every read
// writes its prompt again after a stop and fg.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
// The window's width, where the system tells it, for a prompt that wraps.
#if defined(__has_include)
#if __has_include(<sys/ioctl.h>)
#include <sys/ioctl.h>
#endif
#endif

#include "dialogue_key.h"
#include "dialogue_terminal.h"
#include "dialogue_terminal_modes.h"

namespace {

// The ending signals a read catches: those that a user or the system sends
// to end a program, from the keyboard (INT, QUIT), at a hang-up (HUP), by
// kill or at shutdown (TERM, PWR), by name with no other meaning here (ALRM,
// USR1, USR2: the program sets no timer), at the CPU limit (XCPU) and once
// the reader of the output is gone (PIPE). Left to its default, any of them
// would end the program in key mode, or with the typed part of a line, or
// the answers typed ahead, left for the shell to run. The rest keep their
// default: a fault the processor raises in the program's own code (SEGV,
// BUS, FPE, ILL, TRAP, SYS, ABRT from abort) says nothing that a loop could
// act on, and the other signals end a program only as a side effect of what
// the program itself did (XFSZ) or of a use it never makes of them
// (profiling, the real-time range).
const int kEndingSignals[] = {
    SIGHUP,  SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE,
#ifdef SIGXCPU
    SIGXCPU,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The stops a handler can catch: from the keyboard, and those a shell or
// anybody else sends for a read or a mode change from the background.
const int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// An action a read replaced, to be put back when it ends, and the most a
// read replaces: the lists above and SIGCONT.
struct SavedAction {
  int sig;
  struct sigaction previous;
};
constexpr std::size_t kMostSaved =
    sizeof kEndingSignals / sizeof kEndingSignals[0] +
    sizeof kStopSignals / sizeof kStopSignals[0] + 1;

// Everything the terminal layer keeps between calls. The members the signal
// handlers write are volatile sig_atomic_t, which a handler may set; the
// handlers read only what detectTerminal set before it gave any of them.
struct TerminalState {
  // What detectTerminal found about the streams, set once.
  // Whether the output is a terminal; where a prompt is written again after
  // a stop, and whether that terminal takes escape sequences, to erase the
  // rest of the line. The prompt goes again where the output is a terminal,
  // and otherwise on standard error where that is the very terminal the
  // input comes from (norvelta | cat): the user sees which question waits,
  // and the piped output gets no second copy. Elsewhere nobody could see it.
  bool outputIsTerminal = false;
  int promptFd = -1;
  bool promptErases = false;
  // Whether standard input is a terminal.
  bool inputIsTerminal = false;
  // Whether the program leads its session (exec norvelta, a tmux pane that
  // runs it): its process group is then orphaned, no stop ever stops it,
  // and no shell writes on the screen meanwhile. The cursor is saved where
  // typing begins (DECSC), so that the prompt written again after a stop
  // comes back there (DECRC) and erases every row the dropped answer was
  // echoed over; the kernel drops the typed part at Ctrl-Z before the
  // program could learn how long it was.
  bool leadsSession = false;

  // What the last call ended with.
  // The errno value of the last read or write that failed, 0 after a plain
  // end.
  int lastFailure = 0;
  // Whether the last terminalRead took a stop, which dropped the part of
  // the line typed before it.
  bool lineDropped = false;

  // Key mode. Whether it is still to be undone, whether and which values
  // key mode changed as they were found, and the modes the terminal held
  // once key mode was taken. A restore that failed leaves key mode to undo,
  // and the values first found are then kept through later stops, for the
  // restore at the end.
  bool keyModeOn = false;
  bool restoreFailed = false;
  bool foundTaken = false;
  struct termios found = {};
  struct termios held = {};

  // The actions a read replaced, to be put back when it ends: room for the
  // lists above and SIGCONT.
  SavedAction saved[kMostSaved] = {};
  std::size_t savedCount = 0;

  // Written by the read's handlers, which only note the signal for the
  // reading loop to act on.
  volatile sig_atomic_t endingNoted = 0;    // an ending signal, or 0
  volatile sig_atomic_t stopNoted = 0;      // a stop signal, or 0
  volatile sig_atomic_t continueNoted = 0;  // a SIGCONT came

  // Written by the stops' handler outside the reads: whether a stop outside
  // a read dropped what was typed, for the next read to tell the console,
  // and whether the program was stopped outside a read since the last one
  // began, so that the next read takes key mode and writes its prompt
  // again, as after a stop in a read: the stop may come between the
  // prompt's write and the read.
  volatile sig_atomic_t droppedOutsideRead = 0;
  volatile sig_atomic_t stoppedOutsideRead = 0;
};
TerminalState state;

// True for the errors of a non-blocking stream that is not ready yet.
bool notReady(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits until fd is ready for events (or has hung up, which the next read or
// write reports); returns the events poll saw, or 0 when poll fails or the
// time runs out. No handler runs where this waits, so no signal cuts it
// short.
short waitReady(int fd, short events, int timeoutMs = -1) {
  pollfd p;
  p.fd = fd;
  p.events = events;
  p.revents = 0;
  return poll(&p, 1, timeoutMs) > 0 ? p.revents : 0;
}

// How long the rest of a key press may take to follow its first byte; a
// terminal sends a key's bytes together, so only a slow link comes near it.
// A paste comes as fast, so a terminal as quiet as that has sent all it had.
constexpr int kKeyRestMs = 100;

// True when the program may use the terminal now: it is in the foreground,
// or the terminal is not the controlling one (tcgetpgrp fails) and has no
// job control to respect.
bool inForeground() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground == -1 || foreground == getpgrp();
}

// Drops what was typed on the terminal and not read yet, and goes on
// dropping what comes until the terminal has been quiet for kKeyRestMs: a
// paste longer than the kernel's input buffer reaches the terminal in parts
// as the buffer empties, and any part left when the program ends is the
// shell's next command line. Only in the foreground: from the background
// it is the shell's input already. In canonical mode only whole lines wake
// the wait, and a last unended part is dropped at the end. Makes only calls
// a signal handler may make.
void dropUntilQuiet() {
  if (!state.inputIsTerminal || !inForeground()) return;
  for (;;) {
    tcflush(STDIN_FILENO, TCIFLUSH);
    const short seen = waitReady(STDIN_FILENO, POLLIN, kKeyRestMs);
    if ((seen & POLLIN) == 0 || (seen & (POLLHUP | POLLERR | POLLNVAL)) != 0)
      break;
  }
  tcflush(STDIN_FILENO, TCIFLUSH);
}

// True when fd takes a write at once: nothing on the way to the end of the
// program may wait for an output that is stopped (Ctrl-S) or full.
bool takesAWriteNow(int fd) {
  return (waitReady(fd, POLLOUT, 0) & POLLOUT) != 0;
}

// ---- Signals. The handlers only note the signal; the reading loop acts on
// it, and lets the signals through only where it may wait: in its pselect,
// and in the writes and drains it makes, which wait as long when the output
// is stopped.

// The read's handlers: each notes its signal for the loop to act on.
void noteEnding(int sig) { state.endingNoted = sig; }
void noteStop(int sig) { state.stopNoted = sig; }
void noteContinue(int) { state.continueNoted = 1; }

// Forgets every signal noted: a read starts and ends with none.
void forgetNoted() {
  state.endingNoted = 0;
  state.stopNoted = 0;
  state.continueNoted = 0;
}

// What one read waits with: the signal mask it found, the mask inside its
// waits (the one found, less the signals it catches), the same with SIGTTOU
// blocked for its writes and drains (a mode change never stops it), the
// signals it catches, whether it is the key read, and the prompt to write
// again after a stop. What is still to do before it waits: take key mode
// (at the start and after each stop) and write the prompt again; and
// whether a stop dropped the typed part of the line.
struct Reading {
  sigset_t before;
  sigset_t waiting;
  sigset_t writing;
  sigset_t caught;
  bool keys = false;
  const char* prompt = nullptr;
  std::size_t promptSize = 0;
  bool takeKeys = true;
  bool again = false;
  bool dropped = false;
  bool marked = false;
};

// Gives sig the handler (or SIG_DFL), every signal blocked while it runs,
// with flags (0 for a read's: no restart, so that a write or drain it cuts
// short returns, for the loop to act); keeps the action it replaces in
// previous where given. Makes only calls a signal handler may make.
void setHandler(int sig, void (*handler)(int), int flags = 0,
                struct sigaction* previous = nullptr) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, previous);
}

// Catches sig with handler for the read, keeping what it replaces, and lets
// it through in the waits; a signal found ignored or blocked stays so.
// SIGCONT is the exception: it continues the program whatever is done with
// it, and only wakes the wait.
void catchSignal(Reading& r, int sig, void (*handler)(int)) {
  SavedAction& s = state.saved[state.savedCount];
  if (sigaction(sig, nullptr, &s.previous) != 0) return;
  if (sig != SIGCONT &&
      (s.previous.sa_handler == SIG_IGN || sigismember(&r.before, sig) == 1))
    return;
  s.sig = sig;
  ++state.savedCount;
  setHandler(sig, handler);
  sigaddset(&r.caught, sig);
  sigdelset(&r.waiting, sig);
}

// Blocks every signal, keeping the mask found in before where given.
void blockEverySignal(sigset_t* before) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, before);
}

// Blocks every signal and catches those of a read: the ending signals, the
// stops and the continue.
void startReading(Reading& r) {
  blockEverySignal(&r.before);
  r.again = state.stoppedOutsideRead != 0;
  state.stoppedOutsideRead = 0;
  r.waiting = r.before;
  sigemptyset(&r.caught);
  forgetNoted();
  for (int sig : kEndingSignals) catchSignal(r, sig, noteEnding);
  for (int sig : kStopSignals) catchSignal(r, sig, noteStop);
  catchSignal(r, SIGCONT, noteContinue);
  r.writing = r.waiting;
  sigaddset(&r.writing, SIGTTOU);
}

// Puts back every action startReading replaced, then the mask it found. A
// signal that came as the input became ready was never let through (no
// handler runs when pselect returns ready), and acts then as it would have.
void endReading(const Reading& r) {
  while (state.savedCount > 0) {
    --state.savedCount;
    sigaction(state.saved[state.savedCount].sig,
              &state.saved[state.savedCount].previous, nullptr);
  }
  forgetNoted();
  sigprocmask(SIG_SETMASK, &r.before, nullptr);
}

// True when a write or drain that a read makes must not start, or stop: a
// signal came that the loop acts on first.
bool actionNoted() { return state.endingNoted != 0 || state.stopNoted != 0; }

// Writes all of data to fd, waiting while a non-blocking fd is full;
// returns 0, or the errno value of the failure that stopped it. Inside a
// read (inRead), a write cut short by a signal is made again, unless the
// signal is one the loop acts on first: it then stops with EINTR.
int writeAll(int fd, const char* data, std::size_t size, bool inRead = false) {
  while (size > 0) {
    if (inRead && actionNoted()) return EINTR;
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && inRead && errno == EINTR) continue;
    if (n < 0 && notReady(errno) && waitReady(fd, POLLOUT) != 0) continue;
    return n < 0 ? errno : EIO;
  }
  return 0;
}

// Runs step, a write or drain of read r, with the read's signals let
// through, and blocks every signal again after it; returns what step
// returned.
template <typename Step>
int withSignalsLetThrough(const Reading& r, Step step) {
  sigprocmask(SIG_SETMASK, &r.writing, nullptr);
  const int result = step();
  blockEverySignal(nullptr);
  return result;
}

// Writes data where the prompt goes again from inside a read, with the read's
// signals let through: a write held up (output stopped by Ctrl-S, say) is
// cut short by an ending signal or a stop as a write outside a read is.
// Returns false when it was, or when the write failed; the failure is left
// to the writes that follow.
bool writeInRead(const Reading& r, const char* data, std::size_t size) {
  return withSignalsLetThrough(r, [&] {
           return writeAll(state.promptFd, data, size, true);
         }) == 0;
}

// Sets the terminal's modes; when r is given, with its signals let through,
// since TCSAFLUSH waits for the output to drain. Returns 0 or the errno
// value of the failure, EINTR when a signal cut the drain short (nothing is
// changed then).
int setModes(const Reading* r, int when, const struct termios& t) {
  const auto set = [&] {
    return tcsetattr(STDIN_FILENO, when, &t) == 0 ? 0 : errno;
  };
  if (r == nullptr) return set();
  return withSignalsLetThrough(*r,
                               [&] { return actionNoted() ? EINTR : set(); });
}

// True when a SIGCONT waits to be let through: the program was continued
// since the signals were last let in.
bool continuePending() {
  sigset_t pending;
  return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

// ---- Key mode. Only the reading loop below enters and leaves it, so the
// signal handlers never touch the terminal.

// True when the terminal still holds key mode; false once somebody else has
// set other modes (a shell repairs them after a stop it saw).
bool keyModeHolds() {
  struct termios now;
  return tcgetattr(STDIN_FILENO, &now) == 0 && isKeyMode(now);
}

// Takes key mode in the foreground, dropping type-ahead, unless the terminal
// still holds the key mode taken before. The values to put back are taken
// anew, so changes made while the program was stopped are kept, unless a
// restore failed, or unless the terminal holds key mode again: a shell that
// saw a process of the job stop while the program was still in key mode
// (the launcher of a script, stopped first) keeps those as the job's modes
// and hands them back at fg, and they are the program's own, never the
// user's. A change only partly made is no key mode: it is undone, and the
// key comes as a line. Returns false when a signal cut the drain short or a
// stop came in between, for the loop to act on it and try again.
bool enterKeyMode(const Reading& r) {
  struct termios now;
  if (tcgetattr(STDIN_FILENO, &now) != 0) return true;
  if (state.keyModeOn && isKeyMode(now)) return true;
  if (!state.restoreFailed && !(state.foundTaken && isKeyMode(now)))
    state.found = now;
  state.foundTaken = true;
  const struct termios keys = withKeyMode(now);
  const int failure = setModes(&r, TCSAFLUSH, keys);
  if (failure == EINTR) return false;
  if (failure != 0) return true;
  if (tcgetattr(STDIN_FILENO, &state.held) == 0 &&
      (state.held.c_lflag & ICANON) == 0) {
    state.keyModeOn = true;
    return true;
  }
  // A stop between the change and the read-back (SIGSTOP, after which the
  // shell set its own modes) makes the read-back no answer: the continue
  // that followed it is waiting, and key mode is taken again after it. The
  // change counts as made, so that the continue finds it undone, as after
  // any stop it could not see, and the prompt is written again.
  if (state.continueNoted != 0 || continuePending()) {
    state.held = keys;
    state.keyModeOn = true;
    return false;
  }
  setModes(nullptr, TCSANOW, now);
  return true;
}

// Puts back exactly what key mode changed, over the modes the terminal holds
// now, so that changes anybody else made meanwhile stay; then reads the
// modes back, since tcsetattr may report success for a change only partly
// made. Returns 0, or the errno value of the failure (EIO for values that
// did not come back, EINTR for a drain cut short). In the background, modes
// other than those key mode left are the shell's, set after it took the
// terminal, and stay. Never stops the program on SIGTTOU, which stays
// blocked.
int leaveKeyMode(const Reading* r, int when) {
  if (!state.keyModeOn) return 0;
  struct termios now;
  if (tcgetattr(STDIN_FILENO, &now) != 0) {
    state.restoreFailed = true;
    return errno;
  }
  if (!inForeground() && !sameModes(now, state.held)) {
    state.keyModeOn = false;
    return 0;
  }
  int failure = setModes(r, when, withKeyModeUndone(now, state.found));
  if (failure == EINTR) return failure;
  struct termios back;
  if (tcgetattr(STDIN_FILENO, &back) != 0) failure = errno;
  if (failure == 0 && !keyModeUndone(back, state.found)) failure = EIO;
  state.restoreFailed = failure != 0;
  if (failure == 0) state.keyModeOn = false;
  return failure;
}

// ---- Acting on what was noted.

// Drops what was typed on the terminal and not read yet, while the program
// holds the terminal, so that none of it reaches the shell after a stop or
// the end; from the background it would be the shell's input.
void dropTypedPart(Reading& r) {
  r.dropped = true;
  if (inForeground()) tcflush(STDIN_FILENO, TCIFLUSH);
}

// The signal set that holds sig alone.
sigset_t onlySignal(int sig) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  return only;
}

// Delivers sig to the program, or with a stop to its whole process group,
// with its default action and only sig unblocked. Where the handler is to
// come back (handlerBack), returns once the program goes on (continued
// after a stop, a stop that did nothing since an orphaned process group is
// never stopped, or a default that does nothing), with sig blocked and the
// handler it found back; otherwise sig is left unblocked with its default,
// as an end leaves it. Makes only calls a signal handler may make.
void deliverDefault(int sig, bool toGroup, bool handlerBack) {
  struct sigaction handler;
  setHandler(sig, SIG_DFL, 0, &handler);
  if (toGroup)
    kill(0, sig);
  else
    raise(sig);
  const sigset_t only = onlySignal(sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  if (!handlerBack) return;
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(sig, &handler, nullptr);
}

// Says on standard error, as the console says its failures, that the modes
// could not be put back before the end: the console never gets to say it.
void sayModesLost(int failure) {
  const char* const parts[] = {
      "norvelta: cannot restore the terminal modes: ", strerror(failure), "\n"};
  for (const char* part : parts) writeAll(STDERR_FILENO, part, strlen(part));
}

// Ends the program by an ending signal, as it would have ended, once the
// typed part of the line is dropped (and all that follows it until the
// terminal is quiet), key mode is put back (said on standard
// error when it cannot be) and, where the output is a terminal, the cursor's
// line is ended. Returns only where the signal's default does nothing; the
// read then starts its prompt again.
void endBySignal(Reading& r, int sig) {
  r.dropped = true;
  dropUntilQuiet();
  const int failure = leaveKeyMode(nullptr, TCSANOW);
  if (state.outputIsTerminal && r.promptSize > 0 && inForeground() &&
      takesAWriteNow(STDOUT_FILENO) && write(STDOUT_FILENO, "\n", 1) != 1) {
    // The end goes on all the same.
  }
  if (failure != 0 && takesAWriteNow(STDERR_FILENO)) sayModesLost(failure);
  deliverDefault(sig, false, true);
  r.again = true;
}

// Stops the program's whole job by sig, as the terminal stops a job, once
// the typed part of the line is dropped and key mode put back: a shell sees
// a job stopped only when all its processes are. A stop not the read's to
// take (found ignored or blocked) does nothing. Once the program goes on,
// continued or never stopped, the read takes key mode again and writes its
// prompt again.
void stopJob(Reading& r, int sig) {
  if (sigismember(&r.caught, sig) != 1) return;
  dropTypedPart(r);
  // A restore that fails is tried again at the end, over the modes first
  // found, and said then.
  leaveKeyMode(nullptr, TCSANOW);
  deliverDefault(sig, true, true);
  r.again = true;
}

// Acts on the signals noted so far, each once.
void actOnNoted(Reading& r) {
  if (state.endingNoted != 0) {
    const int sig = state.endingNoted;
    state.endingNoted = 0;
    endBySignal(r, sig);
  }
  if (state.stopNoted != 0) {
    const int sig = state.stopNoted;
    state.stopNoted = 0;
    stopJob(r, sig);
  }
  if (state.continueNoted != 0) {
    state.continueNoted = 0;
    // A continue alone redraws nothing: it may come without a stop. Only
    // key mode undone behind the program's back shows a stop it could not
    // see (SIGSTOP), after which the shell repaired the modes.
    if (r.keys && state.keyModeOn && !keyModeHolds()) r.again = true;
  }
}

// ---- Waiting.

// Lets through the signals that came while they were blocked (during a
// stop, say), for their handlers to note; true when any did.
bool letSignalsIn(const Reading& r) {
  const struct timespec none = {0, 0};
  return pselect(0, nullptr, nullptr, nullptr, &none, &r.waiting) < 0 &&
         errno == EINTR;
}

// Asks the terminal, by a read of nothing with SIGTTIN let through, whether
// the program may read it now. From the background the terminal then sends
// SIGTTIN to the whole process group, as it does for any read, and the
// handler notes it. Returns false when the terminal refuses with EIO: the
// process group is orphaned, so that no shell can continue it, SIGTTIN was
// found ignored or blocked, or the terminal has failed.
bool askTheTerminal(const Reading& r) {
  const sigset_t ttin = onlySignal(SIGTTIN);
  if (sigismember(&r.caught, SIGTTIN) == 1)
    sigprocmask(SIG_UNBLOCK, &ttin, nullptr);
  unsigned char none;
  const ssize_t n = read(STDIN_FILENO, &none, 0);
  const int error = errno;
  sigprocmask(SIG_BLOCK, &ttin, nullptr);
  return !(n < 0 && error == EIO);
}

// The columns text takes on the screen: its bytes but the controls (the
// BEL) and UTF-8's continuation bytes.
std::size_t columnsOf(const char* text, std::size_t size) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b != 0x7f && (b & 0xc0) != 0x80) ++columns;
  }
  return columns;
}

// How many rows above the cursor's row the prompt's line begins, as the
// window wraps it; 0 where the width is not known.
unsigned rowsAbovePrompt(const Reading& r) {
#ifdef TIOCGWINSZ
  struct winsize w;
  if (ioctl(state.promptFd, TIOCGWINSZ, &w) != 0 || w.ws_col == 0) return 0;
  const std::size_t columns = columnsOf(r.prompt, r.promptSize);
  return columns == 0 ? 0 : static_cast<unsigned>((columns - 1) / w.ws_col);
#else
  static_cast<void>(r);
  return 0;
#endif
}

// Writes the prompt again where a session leader's read began: the cursor
// put back where typing began, then to the start of the prompt's line,
// however it wrapped, the prompt, and the screen erased below. Where the
// answer scrolled the screen, the place saved has not moved with the rows,
// and the prompt then starts lower, on a row of its own.
bool writePromptWhereItWas(Reading& r) {
  char up[32] = "";
  const unsigned rows = rowsAbovePrompt(r);
  if (rows > 0) snprintf(up, sizeof up, "\033[%uA", rows);
  return writeInRead(r, "\0338\r", 3) && writeInRead(r, up, strlen(up)) &&
         writeInRead(r, r.prompt, r.promptSize) && writeInRead(r, "\033[J", 3);
}

// Readies the wait in the foreground: key mode taken for the key read, at
// the start and after each stop, and the prompt written again after a stop,
// at the start of the cursor's line with the rest of it erased where the
// terminal can (after fg the shell has ended the line of its job messages);
// for a session leader, the cursor put back where typing began and the
// screen erased from there. Returns false when a signal cut a drain or the
// write short.
bool readyToWait(Reading& r) {
  if (r.again) r.takeKeys = true;
  if (r.keys && r.takeKeys && !enterKeyMode(r)) return false;
  r.takeKeys = false;
  const bool restores = state.leadsSession && state.promptErases;
  if (restores && !r.marked) {
    if (!writeInRead(r, "\0337", 2)) return false;
    r.marked = true;
  }
  if (!r.again) return true;
  const bool written =
      restores ? writePromptWhereItWas(r)
               : state.promptFd < 0 ||
                     (writeInRead(r, "\r", 1) &&
                      writeInRead(r, r.prompt, r.promptSize) &&
                      (!state.promptErases || writeInRead(r, "\033[K", 3)));
  if (!written) return false;
  r.again = false;
  return true;
}

// Waits until standard input has something to read, acting on every signal
// noted meanwhile. Signals get through only inside pselect and the writes
// and drains the wait needs, so none comes between a check and the wait.
// Returns false when the input cannot be read (lastFailure tells why).
bool awaitInput(Reading& r) {
  for (;;) {
    actOnNoted(r);
    if (letSignalsIn(r)) continue;
    if (!inForeground()) {
      if (!askTheTerminal(r)) {
        state.lastFailure = EIO;
        return false;
      }
      // Where the terminal sent nothing for a read of nothing, the program
      // stops its job itself, as the terminal would.
      if (state.stopNoted == 0 && !inForeground()) stopJob(r, SIGTTIN);
      continue;
    }
    // A signal let through by a drain or write just done is acted on
    // before the wait, which would not see it.
    if (!readyToWait(r) || actionNoted() || state.continueNoted != 0) continue;
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(STDIN_FILENO, &ready);
    const int n = pselect(STDIN_FILENO + 1, &ready, nullptr, nullptr, nullptr,
                          &r.waiting);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) {
      state.lastFailure = errno;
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

// Reads what a standard input other than a terminal has, at least one byte,
// waiting as long as it takes; returns the count, or 0 at the end or on a
// failure (lastFailure).
std::size_t readStream(unsigned char* buffer, std::size_t size) {
  state.lastFailure = 0;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && notReady(errno) && waitReady(STDIN_FILENO, POLLIN) != 0)
      continue;
    if (n < 0) state.lastFailure = errno;
    return 0;
  }
}

// Reads what the terminal has, at least one byte, once awaitInput has seen
// it ready; returns the count, or 0 at the end or on a failure (lastFailure).
std::size_t readTerminal(Reading& r, unsigned char* buffer, std::size_t size) {
  state.lastFailure = 0;
  bool failedInForeground = false;
  for (;;) {
    if (!awaitInput(r)) return 0;
    const ssize_t n = read(STDIN_FILENO, buffer, size);
    if (n > 0) return static_cast<std::size_t>(n);
    // Taken to the background since the wait, the read fails with EIO: the
    // loop stops the program there, and loses the input only where the
    // terminal refuses it for good. Two failures in a row in the
    // foreground are the terminal's own (its other side closed, say).
    if (n < 0 && errno == EIO) {
      const bool again = failedInForeground;
      failedInForeground = inForeground();
      if (!(again && failedInForeground) && askTheTerminal(r)) continue;
      state.lastFailure = EIO;
      return 0;
    }
    // What the wait saw was taken away before the read (flushed, say): a
    // non-blocking terminal, or one in non-canonical mode with MIN 0, then
    // gives nothing, which is no end.
    if (n < 0 && notReady(errno)) continue;
    if (n == 0 && readsMayGiveNothing()) continue;
    if (n < 0) state.lastFailure = errno;
    return 0;
  }
}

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
  std::size_t n = readTerminal(r, key, sizeof key);
  if (n == 0) return -1;
  if (readsLines()) {
    // A read that fills the buffer may have stopped short of the line end.
    unsigned char rest[256];
    std::size_t got = n;
    std::size_t asked = sizeof key;
    unsigned char last = key[n - 1];
    while (got == asked && last != '\n') {
      asked = sizeof rest;
      got = readTerminal(r, rest, sizeof rest);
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
    } else if (!(got < 0 && notReady(errno))) {
      break;
    }
  }
  return key[0];
}

// Makes each CR read a line end where the terminal hands over every byte
// as typed and keeps CR as it came (a terminal left raw: stty raw): Enter
// sends CR there, and no answer would ever end.
void takeEnterAsLineEnd(unsigned char* buffer, std::size_t size) {
  struct termios t;
  if (tcgetattr(STDIN_FILENO, &t) != 0 || (t.c_lflag & ICANON) != 0 ||
      (t.c_iflag & (ICRNL | IGNCR)) != 0)
    return;
  for (std::size_t i = 0; i < size; ++i)
    if (buffer[i] == '\r') buffer[i] = '\n';
}

// True when both descriptors are the same terminal.
bool sameTerminal(int a, int b) {
  struct stat sa, sb;
  return isatty(a) == 1 && isatty(b) == 1 && fstat(a, &sa) == 0 &&
         fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// Gives sig the handler outside the reads, every signal blocked while it
// runs, unless sig is found ignored; an interrupted write is restarted.
void catchOutsideReads(int sig, void (*handler)(int)) {
  struct sigaction sa;
  if (sigaction(sig, nullptr, &sa) != 0 || sa.sa_handler == SIG_IGN) return;
  setHandler(sig, handler, SA_RESTART);
}

// Stops the whole job on a stop that comes outside a read, a write blocked
// on a slow reader above all, as a read's loop does: a shell sees a job
// stopped only when all its processes are, so a program stopped alone hangs
// its job. Done in the handler itself, with calls a handler may make, since
// a blocked write has no loop to act on a note; the write goes on once the
// program is continued. What was typed is dropped while the program holds
// the terminal, as at a read, so that none of it reaches the shell, and the
// next read tells the console.
void stopJobOutsideRead(int sig) {
  const int savedErrno = errno;
  if (state.inputIsTerminal && inForeground() &&
      tcflush(STDIN_FILENO, TCIFLUSH) == 0)
    state.droppedOutsideRead = 1;
  state.stoppedOutsideRead = 1;
  deliverDefault(sig, true, true);
  errno = savedErrno;
}

// Ends the program by an ending signal that comes outside a read (SIGPIPE
// once the reader is gone, above all), as it would have ended, once what was
// typed is dropped until the terminal is quiet: a write blocked on a slow
// reader or an output stopped by Ctrl-S has no loop to act on a note, and
// the answers typed or pasted ahead would be the shell's next commands.
// Key mode is only ever on inside a read, so nothing else is to put back.
void endOutsideRead(int sig) {
  dropUntilQuiet();
  deliverDefault(sig, false, false);
}

// Gives the ending signals that handler outside the reads, where the input
// is a terminal; a signal found ignored stays so.
void catchEndingsOutsideReads() {
  if (!state.inputIsTerminal) return;
  for (int sig : kEndingSignals) catchOutsideReads(sig, endOutsideRead);
}

// Gives the stops that handler outside the reads, which put it back when
// they end; a stop found ignored stays so (one found blocked never comes).
// An interrupted write is restarted.
void catchStopsOutsideReads() {
  for (int sig : kStopSignals) catchOutsideReads(sig, stopJobOutsideRead);
}

}  // namespace

TerminalInfo detectTerminal() {
  TerminalInfo info;
  const char* term = getenv("TERM");
  info.screen = isatty(STDOUT_FILENO) == 1;
  const bool dumb = term != nullptr && strcmp(term, "dumb") == 0;
  info.clears = info.screen && !dumb;
  info.keys = isatty(STDIN_FILENO) == 1;
  state.outputIsTerminal = info.screen;
  state.inputIsTerminal = info.keys;
  state.promptFd = info.screen ? STDOUT_FILENO
                   : info.keys && sameTerminal(STDERR_FILENO, STDIN_FILENO)
                       ? STDERR_FILENO
                       : -1;
  state.promptErases = state.promptFd >= 0 && !dumb;
  state.leadsSession = getsid(0) == getpid();
  catchStopsOutsideReads();
  catchEndingsOutsideReads();
  return info;
}

std::size_t terminalRead(unsigned char* buffer, std::size_t size,
                         const char* prompt, std::size_t promptSize) {
  state.lineDropped = false;
  // Only a terminal's reads meet stops that lose typed input.
  if (isatty(STDIN_FILENO) != 1) return readStream(buffer, size);
  Reading r;
  r.prompt = prompt;
  r.promptSize = promptSize;
  startReading(r);
  const std::size_t n = readTerminal(r, buffer, size);
  endReading(r);
  takeEnterAsLineEnd(buffer, n);
  state.lineDropped = r.dropped || state.droppedOutsideRead != 0;
  state.droppedOutsideRead = 0;
  return n;
}

bool terminalDroppedLine() { return state.lineDropped; }

bool terminalWrite(const char* data, std::size_t size) {
  state.lastFailure = writeAll(STDOUT_FILENO, data, size);
  // The console reads nothing more once the output is lost (the reader
  // gone, with SIGPIPE found ignored): what was typed for it is dropped.
  if (state.lastFailure != 0) dropUntilQuiet();
  return state.lastFailure == 0;
}

int terminalReadKey(const char* prompt, std::size_t size) {
  Reading r;
  r.keys = true;
  r.prompt = prompt;
  r.promptSize = size;
  startReading(r);
  int key = readKeyPress(r);
  const int readFailure = state.lastFailure;
  // The rest of a paste goes on coming after the key, beyond what the
  // restore's drain drops.
  if (key >= 0) dropUntilQuiet();
  // TCSAFLUSH drops whatever of the key press is still pending, so none of
  // it reaches the shell; a signal that cuts its drain short acts first.
  int restoreFailure;
  while ((restoreFailure = leaveKeyMode(&r, TCSAFLUSH)) == EINTR) actOnNoted(r);
  // One that came as the drain ended is acted on as well, modes put back.
  if (actionNoted()) actOnNoted(r);
  endReading(r);
  state.lastFailure = readFailure;
  if (restoreFailure != 0) {
    state.lastFailure = restoreFailure;
    key = kTerminalModesLost;
  }
  return key;
}

int terminalFailure() { return state.lastFailure; }

void terminalReportFailure(const char* text, std::size_t size) {
  // Nowhere is left to say that standard error failed too.
  writeAll(STDERR_FILENO, text, size);
}

// Every POSIX terminal this program clears takes the escape sequence.
const char* terminalClearScreen(void (*)()) { return "\033[H\033[2J"; }
