// What key mode is, and how the modes found are put back over those the
// terminal holds now: the POSIX terminal's logic over termios values, with
// no call to the terminal, so that a table can hold every case.
#pragma once

#include <string.h>
#include <termios.h>

// The flags key mode turns off.
constexpr tcflag_t kKeyModeFlags = ICANON | ECHO;

// True when two sets of modes agree in every flag and control character.
inline bool sameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// True when the modes have what key mode sets.
inline bool isKeyMode(const struct termios& t) {
  return (t.c_lflag & kKeyModeFlags) == 0 && t.c_cc[VMIN] == 1 &&
         t.c_cc[VTIME] == 0;
}

// The modes now with key mode set: no line editing, no echo, and each read
// given every byte as it comes, one at least; nothing else changed.
inline struct termios withKeyMode(struct termios now) {
  now.c_lflag &= static_cast<tcflag_t>(~kKeyModeFlags);
  now.c_cc[VMIN] = 1;
  now.c_cc[VTIME] = 0;
  return now;
}

// The modes now with exactly what key mode changed put back as found, so
// that changes anybody else made meanwhile stay.
inline struct termios withKeyModeUndone(struct termios now,
                                        const struct termios& found) {
  now.c_lflag = static_cast<tcflag_t>((now.c_lflag & ~kKeyModeFlags) |
                                      (found.c_lflag & kKeyModeFlags));
  now.c_cc[VMIN] = found.c_cc[VMIN];
  now.c_cc[VTIME] = found.c_cc[VTIME];
  return now;
}

// True when the modes read back hold what key mode changed as found.
inline bool keyModeUndone(const struct termios& back,
                          const struct termios& found) {
  return (back.c_lflag & kKeyModeFlags) == (found.c_lflag & kKeyModeFlags) &&
         back.c_cc[VMIN] == found.c_cc[VMIN] &&
         back.c_cc[VTIME] == found.c_cc[VTIME];
}
