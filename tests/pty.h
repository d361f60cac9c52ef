// Runs the real norvelta binary on a pseudo-terminal, as the foreground job
// of a small supervisor that plays the shell: it reports when the job stops
// and continues it on request, as fg would.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

// How the job is started, for the shells and parents that are less kind
// than the default one.
struct PtyOptions {
  bool ignoreJobSignals = false;  // SIGTSTP, SIGINT and SIGQUIT found ignored
  bool nonBlocking = false;       // the terminal's descriptors set O_NONBLOCK
  bool minZero = false;           // the terminal in -icanon min 0 time 0
  bool secondProcess = false;     // the job has one more process, as a script's
  bool continueIgnored = false;   // SIGCONT found ignored
  bool ttinIgnored = false;       // SIGTTIN found ignored
  bool continueBlocked = false;   // SIGCONT found blocked
  bool pipedInput = false;        // standard input a pipe holding input
  bool closedInput = false;       // standard input closed
  std::string input;              // what that pipe holds
  std::vector<std::string> environment;  // NAME=value, set for the program
  std::string outputFile;  // standard output written to this file, if set
};

class PtySession {
 public:
  // Starts the program with the given TERM on a fresh terminal in its
  // default cooked mode.
  explicit PtySession(const char* term = "xterm",
                      const PtyOptions& options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types bytes at the keyboard.
  void type(const std::string& keys);

  // Waits until the screen shows text (with \n as the terminal writes it,
  // \r\n); true when it did within the time.
  bool waitFor(const std::string& text, double seconds = 10);

  // Waits until everything written so far satisfies pred.
  bool waitForOutput(const std::function<bool(const std::string&)>& pred,
                     double seconds = 10);

  // Everything the program and the terminal's echo have written so far.
  const std::string& output() const { return output_; }

  // The terminal's current modes.
  termios modes() const;

  // Waits until the modes satisfy pred.
  bool waitForModes(const std::function<bool(const termios&)>& pred,
                    double seconds = 10);

  // Sets the terminal's modes, as a shell repairs them when a job stops.
  void setModes(const termios& t);

  // Waits for the job to stop; true when it did, with the signal that
  // stopped it in *sig when given. The supervisor then holds the terminal.
  bool waitStopped(double seconds = 10, int* sig = nullptr);

  // Continues the job in the foreground, as fg does.
  void resume();

  // Continues the job in the background, as bg does.
  void resumeInBackground();

  // Takes the terminal away from the job, as a shell does once it sees the
  // job's first process stop; returns once that is done.
  bool takeTerminal(double seconds = 10);

  // Stops reading what the program writes, as a slow reader does, so that
  // its writes block once the terminal's buffers are full; false reads on.
  void holdOutput(bool hold) { held_ = hold; }

  // While output is held, waits until more than size bytes of it wait
  // unread (as far as the terminal tells: it counts up to a few KiB).
  bool waitHeldOutput(std::size_t size, double seconds = 10);

  // Waits until the terminal's output is stopped (Ctrl-S typed and taken):
  // a write to it would wait.
  bool waitOutputStopped(double seconds = 10);

  // Types Enter and returns the line the terminal then holds for the next
  // reader, the shell, without its line end.
  std::string lineLeftForTheShell(double seconds = 10);

  // Waits for the job to end and stores its wait status.
  bool waitEnded(int* status, double seconds = 10);

  // True when the job has not ended within the given time.
  bool stillRunningAfter(double seconds);

  // Sends a signal to the program.
  void signalJob(int sig);

  // Sends a signal to the job's whole process group, as kill %1 does.
  void signalGroup(int sig);

  // The program's process id.
  pid_t pid() const { return job_; }

 private:
  void pump(double seconds);
  bool readEvent(char* kind, int* value, double seconds);

  int master_ = -1;
  int slave_ = -1;
  int reports_ = -1;
  int control_ = -1;
  pid_t supervisor_ = -1;
  pid_t job_ = -1;
  std::string output_;
  bool held_ = false;
};

// A terminal whose session leader is a real program, as a terminal emulator
// starts one: an interactive shell, or norvelta itself as the terminal's only
// program, whose process group is then orphaned (nothing can stop it).
class TerminalSession {
 public:
  // Starts argv[0], found on PATH, with argv, in an environment of only
  // TERM=xterm, PATH and the NAME=value settings given, on a fresh terminal
  // in its default cooked mode.
  explicit TerminalSession(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment = {});
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Types bytes at the keyboard.
  void type(const std::string& keys);

  // Waits until the screen shows text (\n as \r\n) at or after offset from
  // of the output; true when it did within the time.
  bool waitFor(const std::string& text, std::size_t from = 0,
               double seconds = 10);

  // Everything written to the terminal so far.
  const std::string& output() const { return output_; }

  // The terminal's current modes.
  termios modes() const;

  // Waits for the session leader to end and stores its wait status.
  bool waitEnded(int* status, double seconds = 10);

  // Takes in what the terminal writes, for up to the time given.
  void readOutput(double seconds) { pump(seconds); }

  // Closes the terminal's master side, as a terminal emulator does when its
  // window is closed: the terminal hangs up.
  void hangUp();

  // The session leader's process id.
  pid_t leader() const { return leader_; }

 private:
  void pump(double seconds);

  int master_ = -1;
  int slave_ = -1;
  pid_t leader_ = -1;
  std::string output_;
};

// Where /proc tells it (Linux), waits until the process sits in its wait
// for input, pselect, with no signal pending, so that everything sent to it
// before has been acted on; true when it did (or /proc cannot tell).
bool waitUntilWaitingForInput(pid_t pid, double seconds = 10);

// Where /proc tells it (Linux), waits until a shell sits waiting for its
// next command line (bash in pselect, dash and mksh in read, fish in poll)
// with no signal pending, so that all it had to say is written; true when
// it did (or /proc cannot tell).
bool waitUntilAtPrompt(pid_t pid, double seconds = 10);

// Where /proc tells it (Linux), waits until the process sits in the system
// call numbered (SYS_write, say); true when it did (or /proc cannot tell).
bool waitUntilInSystemCall(pid_t pid, long number, double seconds = 10);

// The bytes the process has read so far, as /proc tells (Linux), or 0.
std::size_t bytesRead(pid_t pid);

// Where /proc tells it, waits until the process has read n bytes in all
// (see bytesRead) and sits in its wait for input again; true when it did
// (or /proc cannot tell).
bool waitUntilRead(pid_t pid, std::size_t n, double seconds = 10);

// Waits until the process is stopped (state T in /proc).
bool waitUntilStopped(pid_t pid, double seconds = 10);

// Waits until the process has ended (gone, or a zombie not reaped yet).
bool waitUntilGone(pid_t pid, double seconds = 10);

// True when the modes are the single-key ones: no canonical input, no echo.
bool inKeyMode(const termios& t);

// True when the modes are the cooked ones the terminal started with.
bool inCookedMode(const termios& t);
