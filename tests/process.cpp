// Pipe plumbing for the end-to-end tests.
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

InputSource textInput(std::string text) {
  auto pos = std::make_shared<std::size_t>(0);
  auto held = std::make_shared<std::string>(std::move(text));
  return [pos, held](char* buffer, std::size_t size) {
    const std::size_t n = std::min(size, held->size() - *pos);
    std::memcpy(buffer, held->data() + *pos, n);
    *pos += n;
    return n;
  };
}

InputSource pacedInput(std::string text, double pauseSeconds) {
  auto pos = std::make_shared<std::size_t>(0);
  auto held = std::make_shared<std::string>(std::move(text));
  return [pos, held, pauseSeconds](char* buffer, std::size_t size) {
    if (*pos == held->size()) return std::size_t{0};
    if (*pos > 0) {
      const long ns = static_cast<long>(pauseSeconds * 1e9);
      timespec pause{ns / 1000000000L, ns % 1000000000L};
      nanosleep(&pause, nullptr);
    }
    std::size_t end = held->find('\n', *pos);
    end = end == std::string::npos ? held->size() : end + 1;
    const std::size_t n = std::min(size, end - *pos);
    std::memcpy(buffer, held->data() + *pos, n);
    *pos += n;
    return n;
  };
}

const char* norveltaBinary() {
  const char* chosen = std::getenv("NORVELTA_BINARY");
  return chosen != nullptr && *chosen != '\0' ? chosen : NORVELTA_BINARY;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) +
         static_cast<double>(ts.tv_nsec) * 1e-9;
}

namespace {

// True when the pipe holds no byte that its reader has not taken yet.
bool pipeEmpty(int fd) {
  int pending = 0;
  return ioctl(fd, FIONREAD, &pending) != 0 || pending == 0;
}

// A child being waited for; a traced one is stopped by the kernel at every
// exec, signal and at its exit, and goes on only when told.
struct Child {
  pid_t pid = -1;
  bool traced = false;
  bool optionsSet = false;
  bool ended = false;
  int status = 0;
  long peakKiB = 0;
};

// Returns the VmHWM of a process, its peak resident memory, in KiB; -1 when
// it cannot be read.
long peakResidentKiB(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

// Takes what the child did since it was last looked at: notes its end, and
// lets a traced child go on from each stop, reading its peak memory at the
// stop before its exit, when its memory is still its own. With block, waits
// until the child has ended.
void serviceChild(Child& c, bool block) {
  while (!c.ended) {
    int st = 0;
    const pid_t r = waitpid(c.pid, &st, block ? 0 : WNOHANG);
    if (r == 0) return;
    if (r < 0) {
      if (errno == EINTR) continue;
      c.ended = true;
      return;
    }
    if (WIFEXITED(st) || WIFSIGNALED(st)) {
      c.ended = true;
      c.status = st;
      return;
    }
    if (!WIFSTOPPED(st) || !c.traced) continue;
    int sig = WSTOPSIG(st);
    const int event = st >> 16;
    if (!c.optionsSet) {
      // The stop after the first exec: from now on stop at the exit too.
      ptrace(PTRACE_SETOPTIONS, c.pid, nullptr,
             PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
      c.optionsSet = true;
      sig = 0;
    } else if (event == PTRACE_EVENT_EXIT) {
      c.peakKiB = peakResidentKiB(c.pid);
      sig = 0;
    } else if (event != 0) {
      sig = 0;
    }
    ptrace(PTRACE_CONT, c.pid, nullptr, sig);
  }
}

}  // namespace

PipedRun runPiped(const InputSource& source, const PipeOptions& options) {
  const char* binary =
      options.binary != nullptr ? options.binary : norveltaBinary();
  const std::size_t keep = options.keep;
  PipedRun run;
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return run;
  signal(SIGPIPE, SIG_IGN);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[0]);
    close(toChild[1]);
    close(fromChild[0]);
    close(fromChild[1]);
    // The child gets the ordinary disposition, not the one the test keeps.
    signal(SIGPIPE, SIG_DFL);
    if (options.nonBlockingInput)
      fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    if (options.nonBlockingOutput)
      fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    // The test's own memory is in the child until the exec and counts in
    // the child's ru_maxrss; the tracer reads the program's own peak at its
    // exit instead.
    if (options.measureMemory) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execl(binary, binary, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  Child child;
  child.pid = pid;
  child.traced = options.measureMemory;
  fcntl(toChild[1], F_SETFL, O_NONBLOCK);
  int inFd = toChild[1], outFd = fromChild[0];
  std::vector<char> pending(1 << 16);
  std::size_t pendingPos = 0, pendingEnd = 0;
  bool sourceDone = false;
  const double start = now();
  const double deadline = start + options.timeoutSeconds;
  char chunk[1 << 16];
  while (outFd >= 0) {
    if (now() > deadline) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // A traced child holds its output open at the stop before its exit.
    if (child.traced) serviceChild(child, false);
    if (inFd >= 0 && pendingPos == pendingEnd && !sourceDone &&
        (!options.drainEachPiece || pipeEmpty(inFd))) {
      pendingPos = 0;
      pendingEnd = source(pending.data(), pending.size());
      if (pendingEnd == 0) sourceDone = true;
    }
    if (inFd >= 0 && sourceDone && pendingPos == pendingEnd) {
      close(inFd);
      inFd = -1;
    }
    const bool reading = now() - start >= options.outputDelay;
    pollfd fds[2] = {
        {outFd, static_cast<short>(reading ? POLLIN : 0), 0},
        {inFd, static_cast<short>(pendingPos < pendingEnd ? POLLOUT : 0), 0}};
    poll(fds, inFd >= 0 ? 2 : 1,
         reading && !options.drainEachPiece && !child.traced ? 100 : 1);
    if (fds[0].revents != 0) {
      const ssize_t n = read(outFd, chunk, sizeof chunk);
      if (n > 0) {
        const std::size_t got = static_cast<std::size_t>(n);
        run.outputSize += got;
        if (run.output.size() < keep)
          run.output.append(chunk, std::min(got, keep - run.output.size()));
      } else if (n == 0 || errno != EINTR) {
        close(outFd);
        outFd = -1;
      }
    }
    if (inFd >= 0 && pendingPos < pendingEnd &&
        (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n =
          write(inFd, pending.data() + pendingPos, pendingEnd - pendingPos);
      if (n > 0) {
        pendingPos += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        run.inputClosedEarly = true;
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  if (outFd >= 0) close(outFd);
  serviceChild(child, true);
  run.status = child.status;
  run.maxRssKiB = child.peakKiB;
  return run;
}

bool exitedWithZero(const PipedRun& run) {
  return !run.timedOut && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}

StreamRun runWithStreams(int inputFd, int outputFd, bool ignoreSigpipe,
                         double timeoutSeconds) {
  StreamRun run;
  int errPipe[2], outPipe[2] = {-1, -1};
  if (pipe(errPipe) != 0) return run;
  if (outputFd == kCaptureOutput && pipe(outPipe) != 0) return run;
  signal(SIGPIPE, SIG_IGN);
  const pid_t pid = fork();
  if (pid == 0) {
    // Descriptors 0 to 2 are set from copies above them, so that none of
    // the sources is overwritten before it is used.
    const int in = inputFd >= 0 ? fcntl(inputFd, F_DUPFD, 10) : -1;
    const int out = outputFd == kCaptureOutput ? fcntl(outPipe[1], F_DUPFD, 10)
                    : outputFd >= 0            ? fcntl(outputFd, F_DUPFD, 10)
                                               : -1;
    const int err = fcntl(errPipe[1], F_DUPFD, 10);
    if (in >= 0)
      dup2(in, 0);
    else
      close(0);
    if (out >= 0)
      dup2(out, 1);
    else
      close(1);
    dup2(err, 2);
    for (int fd = 3; fd < 64; ++fd) close(fd);
    signal(SIGPIPE, ignoreSigpipe ? SIG_IGN : SIG_DFL);
    execl(norveltaBinary(), norveltaBinary(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(errPipe[1]);
  if (outPipe[1] >= 0) close(outPipe[1]);
  int fds[2] = {errPipe[0], outPipe[0]};
  std::string* sinks[2] = {&run.errors, &run.output};
  const double deadline = now() + timeoutSeconds;
  while (fds[0] >= 0 || fds[1] >= 0) {
    if (now() > deadline) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    poll(p, 2, 100);
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0 || p[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = read(fds[i], chunk, sizeof chunk);
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i]);
        fds[i] = -1;
      }
    }
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
  while (waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
  }
  return run;
}
