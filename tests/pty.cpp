// The pseudo-terminal harness.
#include "pty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "process.h"

namespace {

// Waits up to the given time for the terminal's master to have output, and
// appends all it has.
void readAvailable(int master, std::string& output, double seconds) {
  pollfd fd{master, POLLIN, 0};
  if (poll(&fd, 1, static_cast<int>(seconds * 1000)) <= 0) return;
  char chunk[4096];
  // Reads until nothing is left, so the master must already be non-blocking, as both session
  // constructors make it; on a blocking one the read after the last byte would hang.
  for (;;) {
    const ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) return;
    output.append(chunk, static_cast<std::size_t>(n));
  }
}

// Reads until everything written to the terminal so far has come out of its
// master: a mark written after it, through the slave the harness holds
// open, comes out behind it and is then taken away again. The end of a
// process says nothing of how far its output has travelled, so no time
// would do. Where the output is stopped (Ctrl-S) the mark cannot be
// written, and what has come is all there is.
void drainOutput(int master, int slave, std::string& output, double seconds) {
  static const std::string mark = "{norvelta-test-output-drained}";
  const std::size_t from = output.size();
  const int flags = fcntl(slave, F_GETFL);
  fcntl(slave, F_SETFL, flags | O_NONBLOCK);
  const bool written = write(slave, mark.data(), mark.size()) ==
                       static_cast<ssize_t>(mark.size());
  fcntl(slave, F_SETFL, flags);
  readAvailable(master, output, 0);
  if (!written) return;
  const double deadline = now() + seconds;
  std::size_t at;
  while ((at = output.find(mark, from)) == std::string::npos) {
    if (now() > deadline) {
      std::fprintf(stderr, "pty harness: the output's end did not come\n");
      return;
    }
    readAvailable(master, output, 0.05);
  }
  output.erase(at, mark.size());
}

// Text as the terminal shows it: each line break after a carriage return.
std::string asShown(const std::string& text) {
  std::string shown;
  for (char c : text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

// Opens a new pseudo-terminal of 100 columns and 40 rows, neither end
// becoming a controlling terminal.
void openTerminal(int* master, int* slave) {
  *master = posix_openpt(O_RDWR | O_NOCTTY);
  // The slave end cannot be opened until the master has granted and unlocked it, so these two
  // calls stay ahead of the open.
  grantpt(*master);
  unlockpt(*master);
  *slave = open(ptsname(*master), O_RDWR | O_NOCTTY);
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 100;
  ioctl(*master, TIOCSWINSZ, &size);
}

// The terminal's modes now.
termios modesOf(int slave) {
  termios t;
  std::memset(&t, 0, sizeof t);
  tcgetattr(slave, &t);
  return t;
}

// Writes the whole block, going on after short writes and interrupted calls. On another error it
// stops without telling the caller, and the rest is not written.
void writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The job's own setup before the program starts: its process group in the
// foreground, the terminal as its three streams, and what the options ask.
void startJob(int slave, const char* term, const PtyOptions& options) {
  setpgid(0, 0);
  tcsetpgrp(slave, getpid());
  // The supervisor's ignored SIGTTOU is inherited through fork and is needed for the tcsetpgrp
  // above, made while the job is still in the background. The program itself must start with the
  // default action, so it is put back only now.
  signal(SIGTTOU, SIG_DFL);
  dup2(slave, 0);
  dup2(slave, 1);
  dup2(slave, 2);
  if (slave > 2) close(slave);
  if (options.pipedInput) {
    // The input is small enough for the pipe to hold it whole.
    int input[2];
    if (pipe(input) != 0) _exit(127);
    writeAll(input[1], options.input.data(), options.input.size());
    // With the last write end closed, the program meets the end of input after these bytes.
    close(input[1]);
    dup2(input[0], 0);
    close(input[0]);
  }
  if (!options.outputFile.empty()) {
    const int file =
        open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0) _exit(127);
    dup2(file, 1);
    close(file);
  }
  if (options.closedInput) close(0);
  // Ignored signals and the blocked mask survive exec, which is how these settings reach the
  // program.
  if (options.continueIgnored) signal(SIGCONT, SIG_IGN);
  if (options.ttinIgnored) signal(SIGTTIN, SIG_IGN);
  if (options.continueBlocked) {
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    sigprocmask(SIG_BLOCK, &cont, nullptr);
  }
  // The flag belongs to the open file description, not to the descriptor: when input is the
  // terminal, streams duplicated from the same slave become non-blocking too.
  if (options.nonBlocking) fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
  if (options.ignoreJobSignals) {
    signal(SIGTSTP, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
  }
  // Signals that dump core must not leave core files behind.
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  setenv("TERM", term, 1);
  for (const std::string& setting : options.environment) {
    // Splits at the first equals sign, so A=b=c sets A to b=c. Each setting must contain one.
    // These come after TERM and can replace it.
    const std::size_t eq = setting.find('=');
    setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
  }
  execl(norveltaBinary(), norveltaBinary(), static_cast<char*>(nullptr));
  _exit(127);
}

// The supervisor plays an interactive job-control shell: it starts the job
// in its own foreground process group, takes the terminal back whenever the
// program stops and reports it ('S' and the signal), hands it over again on
// fg ('f'), continues the job without it on bg ('b'), takes it on request
// ('t', acknowledged by 'T'), and reports the end ('X' and the wait status).
[[noreturn]] void supervise(const char* slaveName, const char* term,
                            const PtyOptions& options, int report, int control,
                            int jobPipe) {
  // A new session has no controlling terminal, which lets the supervisor take the slave as its own
  // and do job control there without touching the terminal of the test process.
  setsid();
  const int slave = open(slaveName, O_RDWR);
  if (slave < 0) _exit(126);
#ifdef TIOCSCTTY
  ioctl(slave, TIOCSCTTY, 0);
#endif
  // A shell hands the terminal around from the background without stopping.
  signal(SIGTTOU, SIG_IGN);
  // Set before the fork, so the program finds these modes at its start: with VMIN and VTIME both 0
  // a read returns at once with no bytes when nothing has been typed.
  if (options.minZero) {
    termios t;
    tcgetattr(slave, &t);
    t.c_lflag &= static_cast<tcflag_t>(~ICANON);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &t);
  }
  const pid_t job = fork();
  if (job == 0) {
    close(report);
    close(control);
    close(jobPipe);
    startJob(slave, term, options);
  }
  // Both the parent and the child set the group, because either may run first after the fork: the
  // helper can join, and signals can be sent to the group, only once it exists.
  setpgid(job, job);
  pid_t helper = -1;
  if (options.secondProcess) {
    // The other process of the job, like the shell running a script: it
    // stops, continues and ends with the job.
    helper = fork();
    if (helper == 0) {
      setpgid(0, job);
      signal(SIGTTOU, SIG_DFL);
      close(report);
      close(control);
      close(jobPipe);
      for (;;) pause();
    }
    setpgid(helper, job);
  }
  // Sent after the groups are set up; the PtySession constructor blocks until this arrives, so a
  // test can signal the whole group as soon as it has a session.
  writeAll(jobPipe, &job, sizeof job);
  close(jobPipe);
  for (;;) {
    pollfd fd{control, POLLIN, 0};
    // The 10 ms wait paces the loop, which takes turns between commands and the state of its
    // children, asked for without blocking.
    if (poll(&fd, 1, 10) > 0) {
      char command;
      // End of file here means that the session closed its control pipe or the test process died.
      // The whole job is killed so that nothing outlives the test.
      if (read(control, &command, 1) != 1) {
        kill(-job, SIGKILL);
        _exit(124);
      }
      if (command == 'f') {
        // The terminal changes hands before the SIGCONT. The other way round, the job could wake
        // in the background and be stopped again on its first use of the terminal.
        tcsetpgrp(slave, job);
        kill(-job, SIGCONT);
      } else if (command == 'b') {
        kill(-job, SIGCONT);
      } else if (command == 't') {
        tcsetpgrp(slave, getpgrp());
        writeAll(report, "T", 1);
      }
    }
    // Collects the helper's changes of state without reporting them; the test hears only of the
    // job itself.
    if (helper > 0) waitpid(helper, nullptr, WNOHANG | WUNTRACED | WCONTINUED);
    int status = 0;
    const pid_t r = waitpid(job, &status, WNOHANG | WUNTRACED);
    if (r == 0 || (r < 0 && errno == EINTR)) continue;
    if (r < 0) _exit(125);
    if (WIFSTOPPED(status)) {
      // Taken back before the report is written, so when waitStopped returns the terminal has
      // already left the job's group.
      tcsetpgrp(slave, getpgrp());
      char message[1 + sizeof status];
      message[0] = 'S';
      const int sig = WSTOPSIG(status);
      std::memcpy(message + 1, &sig, sizeof sig);
      // The kind and the number go out in one write, 5 bytes with a 4-byte int, so a reader that
      // has the kind does not wait long for the rest.
      writeAll(report, message, sizeof message);
      continue;
    }
    if (helper > 0) {
      // The helper pauses forever and would not end by itself; SIGKILL ends it even while it is
      // stopped.
      kill(helper, SIGKILL);
      waitpid(helper, nullptr, 0);
    }
    char message[1 + sizeof status];
    message[0] = 'X';
    std::memcpy(message + 1, &status, sizeof status);
    writeAll(report, message, sizeof message);
    _exit(0);
  }
}

}  // namespace

// Starts a chain of two processes: the supervisor, which leads a session on the new terminal, and
// under it the job. Three pipes join them to the test: reports come back, commands go out, and the
// job's process id comes once.
PtySession::PtySession(const char* term, const PtyOptions& options) {
  openTerminal(&master_, &slave_);
  const std::string slaveName = ptsname(master_);
  int reportPipe[2], controlPipe[2], jobPipe[2];
  if (pipe(reportPipe) != 0 || pipe(controlPipe) != 0 || pipe(jobPipe) != 0)
    abort();
  supervisor_ = fork();
  if (supervisor_ == 0) {
    close(master_);
    close(slave_);
    close(reportPipe[0]);
    close(controlPipe[1]);
    close(jobPipe[0]);
    supervise(slaveName.c_str(), term, options, reportPipe[1], controlPipe[0],
              jobPipe[1]);
  }
  // The supervisor must hold the only copies of its pipe ends, so that its death shows here as end
  // of file instead of a read that never returns.
  close(reportPipe[1]);
  close(controlPipe[0]);
  close(jobPipe[1]);
  reports_ = reportPipe[0];
  control_ = controlPipe[1];
  // A supervisor that exits before sending the id, as with 126 when it cannot open the slave,
  // gives end of file; job_ is then -1 and the signalling methods do nothing.
  if (read(jobPipe[0], &job_, sizeof job_) != sizeof job_) job_ = -1;
  close(jobPipe[0]);
  fcntl(master_, F_SETFL, O_NONBLOCK);
}

// The control pipe is closed before the wait: its end of file is what makes a supervisor still in
// its loop exit, and without it waitpid would block.
PtySession::~PtySession() {
  if (job_ > 0) kill(-job_, SIGKILL);
  if (control_ >= 0) close(control_);
  if (supervisor_ > 0) {
    int status;
    waitpid(supervisor_, &status, 0);
  }
  close(reports_);
  close(slave_);
  close(master_);
}

void PtySession::type(const std::string& keys) {
  writeAll(master_, keys.data(), keys.size());
}

void PtySession::pump(double seconds) {
  // While output is held, the time passes but the master is not read, so what the program writes
  // piles up in the terminal.
  if (held_) {
    poll(nullptr, 0, static_cast<int>(seconds * 1000));
    return;
  }
  readAvailable(master_, output_, seconds);
}

// Searches all the output since the session began, so text shown before the call counts as well.
bool PtySession::waitFor(const std::string& text, double seconds) {
  const std::string shown = asShown(text);
  return waitForOutput(
      [&shown](const std::string& out) {
        return out.find(shown) != std::string::npos;
      },
      seconds);
}

bool PtySession::waitForOutput(
    const std::function<bool(const std::string&)>& pred, double seconds) {
  const double deadline = now() + seconds;
  while (!pred(output_)) {
    if (now() > deadline) return false;
    pump(0.05);
  }
  return true;
}

termios PtySession::modes() const { return modesOf(slave_); }

bool PtySession::waitForModes(const std::function<bool(const termios&)>& pred,
                              double seconds) {
  const double deadline = now() + seconds;
  while (!pred(modes())) {
    if (now() > deadline) return false;
    pump(0.01);
  }
  return true;
}

// Takes the next report in the order sent. It keeps reading the terminal while it waits, since a
// program blocked on a full terminal could neither stop nor end. The deadline is looked at only
// after a poll found nothing, so a report already there is taken even with a time of 0.
bool PtySession::readEvent(char* kind, int* value, double seconds) {
  const double deadline = now() + seconds;
  for (;;) {
    pump(0);
    pollfd fd{reports_, POLLIN, 0};
    if (poll(&fd, 1, 20) > 0) break;
    if (now() > deadline) return false;
  }
  if (read(reports_, kind, 1) != 1) return false;
  // A T carries no number; reading one after it would block or swallow the next report.
  if ((*kind == 'X' || *kind == 'S') &&
      read(reports_, value, sizeof *value) != sizeof *value)
    return false;
  return true;
}

void PtySession::setModes(const termios& t) { tcsetattr(slave_, TCSANOW, &t); }

bool PtySession::waitStopped(double seconds, int* sig) {
  char kind = 0;
  int value = 0;
  // A report of another kind is used up and lost, so tests must ask for events in the order they
  // happen.
  if (!readEvent(&kind, &value, seconds) || kind != 'S') return false;
  if (sig != nullptr) *sig = value;
  return true;
}

void PtySession::resume() { writeAll(control_, "f", 1); }

void PtySession::resumeInBackground() { writeAll(control_, "b", 1); }

bool PtySession::takeTerminal(double seconds) {
  writeAll(control_, "t", 1);
  char kind = 0;
  int value = 0;
  return readEvent(&kind, &value, seconds) && kind == 'T';
}

// Counts what the terminal holds unread and does not pump, since reading would remove the very
// bytes counted. More than size is needed: 101 bytes for a size of 100.
bool PtySession::waitHeldOutput(std::size_t size, double seconds) {
  const double deadline = now() + seconds;
  for (;;) {
    int pending = 0;
    if (ioctl(master_, FIONREAD, &pending) == 0 && pending > 0 &&
        static_cast<std::size_t>(pending) > size)
      return true;
    if (now() > deadline) return false;
    poll(nullptr, 0, 10);
  }
}

bool PtySession::waitOutputStopped(double seconds) {
  const double deadline = now() + seconds;
  for (;;) {
    pollfd fd{slave_, POLLOUT, 0};
    // A slave that is not ready for writing even now has its output stopped. The pump below
    // empties the terminal, so a buffer that was merely full becomes writable again.
    if (poll(&fd, 1, 0) == 0) return true;
    if (now() > deadline) return false;
    pump(0.005);
  }
}

// Ends the current line and reads the slave as a shell would after the program. If the program
// left ab unread, the result is ab; if it left nothing, the result is empty. When time runs out,
// it returns what came so far. The terminal must be in cooked mode for the carriage return to
// arrive as a newline.
std::string PtySession::lineLeftForTheShell(double seconds) {
  type("\r");
  std::string line;
  const double deadline = now() + seconds;
  while (line.find('\n') == std::string::npos && now() < deadline) {
    pump(0);
    pollfd fd{slave_, POLLIN, 0};
    if (poll(&fd, 1, 20) <= 0) continue;
    char chunk[256];
    const ssize_t n = read(slave_, chunk, sizeof chunk);
    if (n > 0) line.append(chunk, static_cast<std::size_t>(n));
  }
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

bool PtySession::waitEnded(int* status, double seconds) {
  char kind = 0;
  if (!readEvent(&kind, status, seconds) || kind != 'X') return false;
  job_ = -1;
  if (!held_) drainOutput(master_, slave_, output_, seconds);
  return true;
}

// Only peeks: the report stays for the next wait. A stop counts as not running, just as an end
// does.
bool PtySession::stillRunningAfter(double seconds) {
  pollfd fd{reports_, POLLIN, 0};
  return poll(&fd, 1, static_cast<int>(seconds * 1000)) == 0;
}

void PtySession::signalJob(int sig) {
  if (job_ > 0) kill(job_, sig);
}

void PtySession::signalGroup(int sig) {
  if (job_ > 0) kill(-job_, sig);
}

bool inKeyMode(const termios& t) {
  return (t.c_lflag & ICANON) == 0 && (t.c_lflag & ECHO) == 0;
}

// Not the opposite of inKeyMode: a terminal with ICANON on and ECHO off satisfies neither.
bool inCookedMode(const termios& t) {
  return (t.c_lflag & ICANON) != 0 && (t.c_lflag & ECHO) != 0 &&
         (t.c_lflag & ISIG) != 0;
}

// Here the command itself leads the session, with no supervisor between, so a shell given as argv
// does its own job control. argv must not be empty, as its first entry is the program run.
TerminalSession::TerminalSession(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& environment) {
  openTerminal(&master_, &slave_);
  const std::string slaveName = ptsname(master_);
  const char* path = getenv("PATH");
  leader_ = fork();
  if (leader_ == 0) {
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(126);
#ifdef TIOCSCTTY
    ioctl(slave, TIOCSCTTY, 0);
#endif
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    close(master_);
    close(slave_);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // The command sees just TERM, PATH and the settings given, whatever the test was started with.
    clearenv();
    setenv("TERM", "xterm", 1);
    if (path != nullptr) setenv("PATH", path, 1);
    for (const std::string& setting : environment) {
      const std::size_t eq = setting.find('=');
      setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  fcntl(master_, F_SETFL, O_NONBLOCK);
}

TerminalSession::~TerminalSession() {
  if (leader_ > 0) {
    // Hanging up the terminal ends the session, the program and any job.
    kill(leader_, SIGKILL);
    close(master_);
    // Marks the master as closed, so that it is not closed a second time below.
    master_ = -1;
    waitpid(leader_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  close(slave_);
}

void TerminalSession::hangUp() {
  close(master_);
  master_ = -1;
}

void TerminalSession::type(const std::string& keys) {
  writeAll(master_, keys.data(), keys.size());
}

void TerminalSession::pump(double seconds) {
  readAvailable(master_, output_, seconds);
}

bool TerminalSession::waitFor(const std::string& text, std::size_t from,
                              double seconds) {
  const std::string shown = asShown(text);
  const double deadline = now() + seconds;
  // What has come already counts, even with no time to wait.
  pump(0);
  while (output_.size() < from ||
         output_.find(shown, from) == std::string::npos) {
    if (now() > deadline) return false;
    pump(0.05);
  }
  return true;
}

termios TerminalSession::modes() const { return modesOf(slave_); }

bool TerminalSession::waitEnded(int* status, double seconds) {
  const double deadline = now() + seconds;
  for (;;) {
    pump(0.02);
    const pid_t r = waitpid(leader_, status, WNOHANG);
    if (r == leader_) {
      leader_ = -1;
      drainOutput(master_, slave_, output_, seconds);
      return true;
    }
    if (now() > deadline) return false;
  }
}

namespace {

// The fields of /proc/pid/stat after the command's name: the state first.
// A process that ends while its file is read gives what was read (a stream
// iterator would throw on that read's ESRCH).
std::string procStat(pid_t pid) {
  const std::string all = readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = all.rfind(')');
  return close == std::string::npos ? std::string() : all.substr(close + 2);
}

// The signals /proc says are pending for the process, thread or group.
bool signalPending(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0)
      continue;
    // Skips the 7 characters of the label and the blanks, then looks for a digit other than 0 in
    // the hexadecimal mask: 0000000000000002 means a signal is pending, all zeros none.
    if (line.find_first_not_of("0", line.find_first_not_of(" \t", 7)) !=
        std::string::npos)
      return true;
  }
  return false;
}

// Waits until pred holds, checking every few milliseconds.
template <typename Pred>
bool waitUntil(Pred pred, double seconds) {
  const double deadline = now() + seconds;
  while (!pred()) {
    if (now() > deadline) return false;
    poll(nullptr, 0, 5);
  }
  return true;
}

}  // namespace

namespace {

// The number of the system call the process sits in, or -1 while it runs.
long systemCall(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  in >> number;
#ifdef SYS_pselect6_time64
  // Folds the two forms of the call into one number, so callers compare with SYS_pselect6 alone.
  if (number == SYS_pselect6_time64) number = SYS_pselect6;
#endif
  return number;
}

// True when /proc shows what system call a process of ours sits in.
bool systemCallsShown() { return access("/proc/self/syscall", R_OK) == 0; }

}  // namespace

// Where /proc does not show system calls this returns true at once, so true does not prove that
// the process is there.
bool waitUntilInSystemCall(pid_t pid, long number, double seconds) {
  return !systemCallsShown() ||
         waitUntil([&] { return systemCall(pid) == number; }, seconds);
}

bool waitUntilWaitingForInput(pid_t pid, double seconds) {
  return !systemCallsShown() || waitUntil(
                                    [&] {
                                      // All three are needed: a stopped process can still show the
                                      // call it was in, and one with a signal pending is about to
                                      // leave it.
                                      return systemCall(pid) == SYS_pselect6 &&
                                             procStat(pid).rfind("S", 0) == 0 &&
                                             !signalPending(pid);
                                    },
                                    seconds);
}

bool waitUntilAtPrompt(pid_t pid, double seconds) {
  return !systemCallsShown() ||
         waitUntil(
             [&] {
               const long call = systemCall(pid);
               return (call == SYS_read || call == SYS_pselect6 ||
                       call == SYS_poll || call == SYS_ppoll) &&
                      procStat(pid).rfind("S", 0) == 0 && !signalPending(pid);
             },
             seconds);
}

// The count covers everything the process has read since it started, files included, not just the
// terminal. For 10 more bytes after a count of 5000, waitUntilRead needs 5010.
std::size_t bytesRead(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  std::size_t n = 0;
  while (in >> name >> n)
    if (name == "rchar:") return n;
  return 0;
}

bool waitUntilRead(pid_t pid, std::size_t n, double seconds) {
  const std::string path = "/proc/" + std::to_string(pid) + "/io";
  if (access(path.c_str(), R_OK) != 0) return true;
  return waitUntil([&] { return bytesRead(pid) >= n; }, seconds) &&
         waitUntilWaitingForInput(pid, seconds);
}

bool waitUntilStopped(pid_t pid, double seconds) {
  return waitUntil([&] { return procStat(pid).rfind("T", 0) == 0; }, seconds);
}

bool waitUntilGone(pid_t pid, double seconds) {
  return waitUntil(
      [&] {
        const std::string stat = procStat(pid);
        // A process that has ended but was not yet reaped by its parent still has a stat file,
        // with state Z, and counts as gone.
        return stat.empty() || stat[0] == 'Z' || stat[0] == 'X';
      },
      seconds);
}
