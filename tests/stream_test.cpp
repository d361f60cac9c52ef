// The real binary on odd standard streams: an output that cannot be written,
// an input that cannot be read, a reader that goes away, and non-blocking
// pipes. A failure is said on standard error and never ends with status 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "process.h"

namespace {

const char kSession[] = "y\n100000 12 12 m 8884.88\n12\nn\nn\n";

// The descriptors a case hands to the program, closed again afterwards.
struct Fds {
  int input = -1;
  int output = -1;
  int keep = -1;      // the other end of a pipe, held open by the test
  pid_t writer = -1;  // the process that writes the input, if any
  ~Fds() {
    for (int fd : {input, output, keep})
      if (fd >= 0) close(fd);
    if (writer > 0) {
      kill(writer, SIGKILL);
      waitpid(writer, nullptr, 0);
    }
  }
};

// A pipe whose write end the test holds open and never writes: an input
// that neither ends nor gives anything, as `tail -f /dev/null`.
void silentInput(Fds& fds) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fds.input = p[0];
  fds.keep = p[1];
}

// A pipe that a process of its own fills with "y" answers for as long as it
// is read, as `yes y`: an input that would keep the dialogue going forever.
void endlessAnswers(Fds& fds) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(p[0]);
    static const char answers[] = "y\ny\ny\ny\ny\ny\ny\ny\n";
    while (write(p[1], answers, sizeof answers - 1) > 0) {
    }
    _exit(0);
  }
  close(p[1]);
  fds.input = p[0];
  fds.writer = pid;
}

// Whether the program is the WebAssembly build under Node (the web tests
// say so). Node reopens a closed standard stream on /dev/null before the
// program starts, so a closed stream is no case there, and its C library
// names EIO "I/O error".
bool underNode() { return std::getenv("NORVELTA_UNDER_NODE") != nullptr; }

testing::AssertionResult exitedWith(const StreamRun& run, int code) {
  if (run.timedOut) return testing::AssertionFailure() << "timed out";
  if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == code)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "wait status " << run.status;
}

// An output that cannot be written ends the run at once, even while the
// input stays open and silent: no read, no wait, one line, status 1.
TEST(Streams, LostOutputEndsAtOnceWithStatusOne) {
  const struct {
    const char* name;
    bool closed;  // else /dev/full
    const char* line;
  } cases[] = {
      {"/dev/full", false,
       "norvelta: cannot write the output: No space left on device\n"},
      {"closed", true,
       "norvelta: cannot write the output: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.closed && underNode()) continue;
    Fds fds;
    silentInput(fds);
    if (!c.closed) fds.output = open("/dev/full", O_WRONLY);
    const StreamRun run = runWithStreams(fds.input, c.closed ? -1 : fds.output);
    EXPECT_TRUE(exitedWith(run, 1));
    EXPECT_EQ(run.errors, c.line);
  }
}

// A reader that goes away ends the program silently by SIGPIPE, as any
// filter, instead of leaving it answering questions nobody can see; where
// the parent ignores SIGPIPE it is an ordinary write failure, as it always
// is under Node, which ignores SIGPIPE itself. The input either gives
// nothing or answers y for ever.
TEST(Streams, ReaderGoneIsSigpipeOrAFailure) {
  for (const bool endless : {false, true})
    for (const bool ignored : {false, true}) {
      SCOPED_TRACE(endless ? "endless answers" : "silent input");
      SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
      Fds fds;
      if (endless)
        endlessAnswers(fds);
      else
        silentInput(fds);
      int p[2];
      ASSERT_EQ(pipe(p), 0);
      close(p[0]);
      fds.output = p[1];
      const StreamRun run = runWithStreams(fds.input, fds.output, ignored);
      ASSERT_FALSE(run.timedOut);
      if (ignored || underNode()) {
        EXPECT_TRUE(exitedWith(run, 1));
        EXPECT_EQ(run.errors,
                  "norvelta: cannot write the output: Broken pipe\n");
      } else {
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGPIPE)
            << run.status;
        EXPECT_EQ(run.errors, "");
      }
    }
}

// An input that cannot be read is taken as its end, so the agreement ends
// the run, but it is said and the status is 1. A plain end is no failure.
TEST(Streams, UnreadableInputIsSaidAndEndsWithStatusOne) {
  const std::string notice = "Agree ?(n to exit)";
  const struct {
    const char* name;
    int kind;  // 0 a directory, 1 closed, 2 a file that fails, 3 empty
    const char* line;
    int code;
  } cases[] = {
      {"directory", 0, "norvelta: cannot read the input: Is a directory\n", 1},
      {"closed", 1, "norvelta: cannot read the input: Bad file descriptor\n",
       1},
      {"input/output error", 2,
       "norvelta: cannot read the input: Input/output error\n", 1},
      {"plain end", 3, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == 1 && underNode()) continue;
    const std::string line =
        c.kind == 2 && underNode()
            ? "norvelta: cannot read the input: I/O error\n"
            : c.line;
    Fds fds;
    if (c.kind == 0) fds.input = open("/", O_RDONLY);
    // The test's own memory, read from its start, fails with EIO on Linux
    // as long as the test lives.
    if (c.kind == 2) fds.input = open("/proc/self/mem", O_RDONLY);
    if (c.kind == 3) {
      int p[2];
      ASSERT_EQ(pipe(p), 0);
      close(p[1]);
      fds.input = p[0];
    }
    if (c.kind != 1) {
      ASSERT_GE(fds.input, 0);
    }
    const StreamRun run = runWithStreams(fds.input, kCaptureOutput);
    EXPECT_TRUE(exitedWith(run, c.code));
    EXPECT_EQ(run.errors, line);
    // The end of the input at the agreement ends the dialogue there.
    ASSERT_GE(run.output.size(), notice.size());
    EXPECT_EQ(run.output.substr(run.output.size() - notice.size()), notice);
  }
}

// Non-blocking pipes set by a parent: the program waits until they are
// ready and writes exactly what it writes to blocking ones.
TEST(Streams, NonBlockingPipesGiveTheSameBytes) {
  std::string longSession = "y\n100000 12 12 m 8884.88\n";
  for (int i = 0; i < 2000; ++i)
    longSession += std::to_string(i % 12 + 1) + "\ny\n";
  longSession += "12\nn\nn\n";
  const struct {
    const char* name;
    std::string input;
    bool paced;
    PipeOptions options;
  } cases[] = {
      // The answers come one by one, so the program meets an empty input.
      {"input", kSession, true, {true, false, 0}},
      // The reader starts late, so the program meets a full output.
      {"output", longSession, false, {false, true, 0.5}},
      {"both", longSession, false, {true, true, 0.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipeOptions plain;
    plain.timeoutSeconds = 60;
    plain.keep = 1 << 22;
    const PipedRun blocking = runPiped(textInput(c.input), plain);
    ASSERT_TRUE(exitedWithZero(blocking));
    PipeOptions options = c.options;
    options.timeoutSeconds = plain.timeoutSeconds;
    options.keep = plain.keep;
    const PipedRun run = runPiped(
        c.paced ? pacedInput(c.input, 0.05) : textInput(c.input), options);
    EXPECT_TRUE(exitedWithZero(run)) << run.status;
    EXPECT_EQ(run.outputSize, blocking.outputSize);
    EXPECT_TRUE(run.output == blocking.output);
  }
}

}  // namespace
