// Runs the real norvelta binary under test: through pipes, with input that is
// generated as it is written so that huge inputs need no memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Fills buffer with up to size bytes of input; returns 0 when there is no more.
using InputSource = std::function<std::size_t(char* buffer, std::size_t size)>;

// The input source that gives text once.
InputSource textInput(std::string text);

struct PipedRun {
  std::string output;          // the first bytes of the output, up to the cap
  std::size_t outputSize = 0;  // all the bytes written
  int status = -1;             // raw wait status
  long maxRssKiB = 0;          // peak resident memory of the program alone,
                               // when measureMemory asked for it
  bool timedOut = false;
  bool inputClosedEarly = false;  // the child stopped reading before the end
};

// What a file holds.
std::string readFile(const std::string& path);

// Seconds on the monotonic clock, for the deadlines of bounded waits.
double now();

// Path of the binary under test: $NORVELTA_BINARY when set (a wrapper that
// runs another build, say the Windows one under Wine), else this build's.
const char* norveltaBinary();

// The input source that gives the lines one at a time, pausing before each
// after the first, so that the reader meets an empty pipe in between.
InputSource pacedInput(std::string text, double pauseSeconds);

// How the pipes of a piped run are set up.
struct PipeOptions {
  bool nonBlockingInput = false;   // the child's input end set O_NONBLOCK
  bool nonBlockingOutput = false;  // the child's output end set O_NONBLOCK
  double outputDelay = 0;        // seconds before the output is first read, so
                                 // that a fast writer finds the pipe full
  bool drainEachPiece = false;   // each piece the source gives is written
                                 // only once the child has read all before
                                 // it, so no read returns more than a piece
  bool measureMemory = false;    // the program's peak resident memory is
                                 // read as it exits (it runs under ptrace)
  double timeoutSeconds = 20;    // the child is killed after this
  std::size_t keep = 1 << 20;    // at most this much output is kept
  const char* binary = nullptr;  // the program to run, norveltaBinary() if null
};

// Runs the binary with its standard input fed from source and its standard
// output captured, as the options say.
PipedRun runPiped(const InputSource& source, const PipeOptions& options = {});

// A run whose standard streams the test sets up itself.
struct StreamRun {
  std::string output;  // standard output, when the run captured it
  std::string errors;  // standard error
  int status = -1;     // raw wait status
  bool timedOut = false;
};

// Standard output captured through a pipe, for runWithStreams.
constexpr int kCaptureOutput = -2;

// Runs the binary with standard input on inputFd and standard output on
// outputFd (-1 for a closed stream, kCaptureOutput for a pipe the run reads),
// SIGPIPE at its default action or ignored, and standard error captured;
// the child is killed after timeoutSeconds.
StreamRun runWithStreams(int inputFd, int outputFd, bool ignoreSigpipe = false,
                         double timeoutSeconds = 20);

// True when the run ended normally with status 0.
bool exitedWithZero(const PipedRun& run);
