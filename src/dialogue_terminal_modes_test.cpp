// The POSIX terminal's logic over termios values: what counts as key mode,
// and what is put back of the modes found over those the terminal holds.
#include "dialogue_terminal_modes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A terminal's usual modes: line editing, echo, signals, flow control, and
// the control characters of a Linux console.
struct termios cooked() {
  struct termios t;
  std::memset(&t, 0, sizeof t);
  t.c_iflag = ICRNL | IXON;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD;
  t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  t.c_cc[VINTR] = 3;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// The modes with the given local flags turned off.
struct termios without(struct termios t, tcflag_t lflags) {
  t.c_lflag &= static_cast<tcflag_t>(~lflags);
  return t;
}

// The modes with a control character set to a value.
struct termios withCc(struct termios t, int index, cc_t value) {
  t.c_cc[index] = value;
  return t;
}

TEST(TerminalModes, SameModesComparesEveryFlagAndControlCharacter) {
  const struct termios base = cooked();
  struct termios iflag = base, oflag = base, cflag = base;
  iflag.c_iflag ^= IXON;
  oflag.c_oflag ^= ONLCR;
  cflag.c_cflag ^= CREAD;
  const struct {
    const char* name;
    struct termios other;
    bool same;
  } cases[] = {
      {"the same", base, true},
      {"an input flag", iflag, false},
      {"an output flag", oflag, false},
      {"a control flag", cflag, false},
      {"a local flag", without(base, ISIG), false},
      {"the first control character", withCc(base, 0, 4), false},
      {"the last control character", withCc(base, NCCS - 1, 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sameModes(base, c.other), c.same);
    EXPECT_EQ(sameModes(c.other, base), c.same);
  }
}

TEST(TerminalModes, KeyModeIsNoLineEditingNoEchoAndEachByteAtOnce) {
  const struct termios keys = without(cooked(), ICANON | ECHO);
  const struct {
    const char* name;
    struct termios t;
    bool key;
  } cases[] = {
      {"cooked", cooked(), false},
      {"line editing only off", without(cooked(), ICANON), false},
      {"echo only off", without(cooked(), ECHO), false},
      {"both off", keys, true},
      {"both off, signals off too", without(keys, ISIG), true},
      {"reads that may give nothing", withCc(keys, VMIN, 0), false},
      {"reads that wait for two bytes", withCc(keys, VMIN, 2), false},
      {"reads with a timer", withCc(keys, VTIME, 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isKeyMode(c.t), c.key);
  }
}

// Taking key mode changes only what key mode is, whatever the modes were.
TEST(TerminalModes, TakingKeyModeChangesNothingElse) {
  struct termios odd = withCc(withCc(cooked(), VMIN, 0), VTIME, 5);
  odd.c_lflag &= static_cast<tcflag_t>(~ISIG);
  odd.c_iflag &= static_cast<tcflag_t>(~IXON);
  for (const struct termios& t : {cooked(), odd}) {
    const struct termios keys = withKeyMode(t);
    EXPECT_TRUE(isKeyMode(keys));
    EXPECT_EQ(keys.c_iflag, t.c_iflag);
    EXPECT_EQ(keys.c_oflag, t.c_oflag);
    EXPECT_EQ(keys.c_cflag, t.c_cflag);
    EXPECT_EQ(keys.c_lflag, without(t, ICANON | ECHO).c_lflag);
    EXPECT_EQ(keys.c_cc[VINTR], t.c_cc[VINTR]);
  }
}

// Leaving key mode puts back what it changed as found, over whatever the
// terminal holds now: a change somebody else made meanwhile, to a flag or
// a control character key mode leaves alone, stays; one to what key mode
// changed does not.
TEST(TerminalModes, LeavingKeyModePutsBackOnlyWhatItChanged) {
  const struct termios noEcho = without(cooked(), ECHO);
  const struct termios timed = withCc(withCc(cooked(), VMIN, 0), VTIME, 7);
  struct termios flowToggled = withKeyMode(cooked());
  flowToggled.c_iflag ^= IXON;
  const struct {
    const char* name;
    struct termios found;
    struct termios now;
    struct termios expected;
  } cases[] = {
      {"nothing else changed", cooked(), withKeyMode(cooked()), cooked()},
      {"found without echo", noEcho, withKeyMode(noEcho), noEcho},
      {"found with a timer", timed, withKeyMode(timed), timed},
      {"flow control changed meanwhile", cooked(), flowToggled,
       [] {
         struct termios t = cooked();
         t.c_iflag ^= IXON;
         return t;
       }()},
      {"signals turned off meanwhile", cooked(),
       without(withKeyMode(cooked()), ISIG), without(cooked(), ISIG)},
      {"the interrupt key changed meanwhile", cooked(),
       withCc(withKeyMode(cooked()), VINTR, 7), withCc(cooked(), VINTR, 7)},
      {"echo put back meanwhile, the found modes had none", noEcho,
       [] {
         struct termios t = withKeyMode(without(cooked(), ECHO));
         t.c_lflag |= ECHO;
         return t;
       }(),
       noEcho},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const struct termios back = withKeyModeUndone(c.now, c.found);
    EXPECT_TRUE(sameModes(back, c.expected));
    EXPECT_TRUE(keyModeUndone(back, c.found));
  }
}

// The modes read back after leaving key mode count as put back only where
// each thing key mode changed is as found; anything else may differ.
TEST(TerminalModes, ModesReadBackAreCheckedOnlyForWhatKeyModeChanged) {
  const struct termios found = cooked();
  struct termios flow = found;
  flow.c_iflag ^= IXON;
  const struct {
    const char* name;
    struct termios back;
    bool undone;
  } cases[] = {
      {"as found", found, true},
      {"another flag differs", flow, true},
      {"another control character differs", withCc(found, VINTR, 9), true},
      {"still no line editing", without(found, ICANON), false},
      {"still no echo", without(found, ECHO), false},
      {"a different VMIN", withCc(found, VMIN, 0), false},
      {"a different VTIME", withCc(found, VTIME, 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keyModeUndone(c.back, found), c.undone);
  }
}

}  // namespace
