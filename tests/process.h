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
  long maxRssKiB = 0;          // peak resident memory of the child
  bool timedOut = false;
  bool inputClosedEarly = false;  // the child stopped reading before the end
};

// Path of the binary under test: $NORVELTA_BINARY when set (a wrapper that
// runs another build, say the Windows one under Wine), else this build's.
const char* norveltaBinary();

// Runs the binary with its standard input fed from source and its standard
// output captured (at most keep bytes of it); the child is killed after
// timeoutSeconds.
PipedRun runPiped(const InputSource& source, double timeoutSeconds = 20,
                  std::size_t keep = 1 << 20,
                  const char* binary = norveltaBinary());

// True when the run ended normally with status 0.
bool exitedWithZero(const PipedRun& run);
