// Pipe plumbing for the end-to-end tests.
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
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

const char* norveltaBinary() {
  const char* chosen = std::getenv("NORVELTA_BINARY");
  return chosen != nullptr && *chosen != '\0' ? chosen : NORVELTA_BINARY;
}

namespace {

double now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) +
         static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

PipedRun runPiped(const InputSource& source, double timeoutSeconds,
                  std::size_t keep, const char* binary) {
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
    execl(binary, binary, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  fcntl(toChild[1], F_SETFL, O_NONBLOCK);
  int inFd = toChild[1], outFd = fromChild[0];
  std::vector<char> pending(1 << 16);
  std::size_t pendingPos = 0, pendingEnd = 0;
  bool sourceDone = false;
  const double deadline = now() + timeoutSeconds;
  char chunk[1 << 16];
  while (outFd >= 0) {
    if (now() > deadline) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    if (inFd >= 0 && pendingPos == pendingEnd && !sourceDone) {
      pendingPos = 0;
      pendingEnd = source(pending.data(), pending.size());
      if (pendingEnd == 0) sourceDone = true;
    }
    if (inFd >= 0 && sourceDone && pendingPos == pendingEnd) {
      close(inFd);
      inFd = -1;
    }
    pollfd fds[2] = {{outFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    poll(fds, inFd >= 0 ? 2 : 1, 100);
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
    if (inFd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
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
  rusage usage;
  std::memset(&usage, 0, sizeof usage);
  int status = 0;
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.status = status;
  run.maxRssKiB = usage.ru_maxrss;
  return run;
}

bool exitedWithZero(const PipedRun& run) {
  return !run.timedOut && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}
