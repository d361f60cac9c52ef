// A stand-in for tcsetattr, preloaded into the real program by the pty
// tests: it notes every change to key mode and every restore in a log, and
// can make a restore or the switch to key mode fail, the way a terminal
// that cannot take the change would. NORVELTA_TEST_MODES picks the failure
// ("fail-restore", "ignore-restore": success reported, nothing done,
// "drop-echo": a restore made without echo, success reported, "fail-key",
// "stop-after-key": the first switch to key mode made, then SIGSTOP, as if
// sent just then, "term-after-key" and "term-after-restore": the first
// switch made, then SIGTERM, "background-at-restore": the terminal handed
// to the parent's process group just before the first restore, as a shell
// takes it back when another process of the job stops);
// NORVELTA_TEST_MODES_LOG names the log, which gets "k" for a switch to
// non-canonical input and "r" for one back to canonical input.
// It stands in for tcflush too: where NORVELTA_TEST_FLUSH_GATE names the
// FIFOs (its value, then ".1" and ".2"), each of the first two flushes of
// the input is made and then waits until the test has opened its FIFO and
// written a byte to it, so that what the
// test types meanwhile comes after that flush, as the rest of a paste does
// that reaches the terminal in parts; NORVELTA_TEST_FLUSH_GATE_SKIP lets
// that many flushes through first.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

namespace {

using TcsetattrFunction = int (*)(int, int, const struct termios*);

// Appends one byte to the log, if there is one.
void note(char what) {
  const char* path = getenv("NORVELTA_TEST_MODES_LOG");
  if (path == nullptr) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  if (write(fd, &what, 1) != 1) {
    // Nothing to do: the test then finds the log short.
  }
  close(fd);
}

// True when the failure asked for is the one named.
bool asked(const char* failure) {
  const char* mode = getenv("NORVELTA_TEST_MODES");
  return mode != nullptr && strcmp(mode, failure) == 0;
}

}  // namespace

extern "C" int tcsetattr(int fd, int when, const struct termios* t) {
  static TcsetattrFunction real = nullptr;
  if (real == nullptr)
    real = reinterpret_cast<TcsetattrFunction>(dlsym(RTLD_NEXT, "tcsetattr"));
  const bool keyMode = (t->c_lflag & ICANON) == 0;
  note(keyMode ? 'k' : 'r');
  if ((keyMode && asked("fail-key")) || (!keyMode && asked("fail-restore"))) {
    errno = EIO;
    return -1;
  }
  const int after = keyMode && asked("stop-after-key")        ? SIGSTOP
                    : keyMode && asked("term-after-key")      ? SIGTERM
                    : !keyMode && asked("term-after-restore") ? SIGTERM
                                                              : 0;
  if (after != 0) {
    static bool sent = false;
    const int r = real(fd, when, t);
    if (!sent) {
      sent = true;
      raise(after);
    }
    return r;
  }
  if (!keyMode && asked("background-at-restore")) {
    static bool handed = false;
    if (!handed) {
      handed = true;
      tcsetpgrp(fd, getpgid(getppid()));
    }
  }
  if (!keyMode && asked("ignore-restore")) return 0;
  if (!keyMode && asked("drop-echo")) {
    struct termios partly = *t;
    partly.c_lflag &= static_cast<tcflag_t>(~ECHO);
    return real(fd, when, &partly);
  }
  return real(fd, when, t);
}

extern "C" int tcflush(int fd, int queue) {
  using TcflushFunction = int (*)(int, int);
  static TcflushFunction real = nullptr;
  if (real == nullptr)
    real = reinterpret_cast<TcflushFunction>(dlsym(RTLD_NEXT, "tcflush"));
  const int r = real(fd, queue);
  static int gated = 0;
  static int passed = 0;
  const char* gate = getenv("NORVELTA_TEST_FLUSH_GATE");
  const char* skip = getenv("NORVELTA_TEST_FLUSH_GATE_SKIP");
  if (queue != TCOFLUSH && skip != nullptr && passed < atoi(skip)) {
    ++passed;
  } else if (gate != nullptr && gated < 2 && queue != TCOFLUSH) {
    ++gated;
    const int saved = errno;
    char name[4096];
    snprintf(name, sizeof name, "%s.%d", gate, gated);
    // Open at once, with no writer yet; a test that never comes lets the
    // program go on after a while.
    const int fifo = open(name, O_RDONLY | O_NONBLOCK);
    struct pollfd ready = {fifo, POLLIN, 0};
    char byte;
    if (fifo >= 0 && poll(&ready, 1, 20000) > 0 && read(fifo, &byte, 1) != 1) {
      // The test gave up: the flush goes on all the same.
    }
    if (fifo >= 0) close(fifo);
    errno = saved;
  }
  return r;
}
