// Runs the real norvelta binary on a pseudo-terminal, as the foreground job
// of a small supervisor that plays the shell: it reports when the job stops
// and continues it on request, as fg would.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>

class PtySession {
 public:
  // Starts the program with the given TERM on a fresh terminal in its
  // default cooked mode.
  explicit PtySession(const char* term = "xterm");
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

  // Waits for the job to stop; true when it did.
  bool waitStopped(double seconds = 10);

  // Continues a stopped job in the foreground.
  void resume();

  // Waits for the job to end and stores its wait status.
  bool waitEnded(int* status, double seconds = 10);

  // True when the job has not ended within the given time.
  bool stillRunningAfter(double seconds);

  // Sends a signal to the job.
  void signalJob(int sig);

 private:
  void pump(double seconds);
  bool readEvent(char* kind, int* status, double seconds);

  int master_ = -1;
  int slave_ = -1;
  int reports_ = -1;
  int control_ = -1;
  pid_t supervisor_ = -1;
  pid_t job_ = -1;
  std::string output_;
};

// True when the modes are the single-key ones: no canonical input, no echo.
bool inKeyMode(const termios& t);

// True when the modes are the cooked ones the terminal started with.
bool inCookedMode(const termios& t);
