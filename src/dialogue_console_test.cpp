// The reads, the key, the clearing and the formatting of the console, over
// a terminal held in memory.
#include "dialogue_console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "dialogue_console_state.h"
#include "memory_terminal.h"

namespace {

// Starts a fresh run of the console over text, off a terminal; output goes
// to *out when given.
void feed(const std::string& text, std::string* out = nullptr) {
  startMemoryTerminal(text, out);
}

// The number itself is the decimal reader's (dialogue_decimal_test.cpp);
// the console skips white space before it, across lines, and an input of
// white space alone holds no number.
TEST(ScanFloat, SkipsWhiteSpaceFirst) {
  const struct {
    const char* input;
    bool stored;
    const char* left;
  } cases[] = {
      {"  \t\n 42\n", true, "\n"},
      {"\v\f\r-1x", true, "x"},
      {"   ", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    feed(c.input);
    float v = 0;
    EXPECT_EQ(scanFloat(v), c.stored);
    EXPECT_EQ(unreadInput(), c.left);
  }
}

struct ShortCase {
  const char* input;
  bool stored;
  std::int16_t value;
  const char* left;
};

TEST(ScanShort, ReadsSignAndDigitsAndSaturates) {
  const ShortCase cases[] = {
      {"12", true, 12, ""},
      {" -4\n", true, -4, "\n"},
      {"+9", true, 9, ""},
      {"12.5", true, 12, ".5"},
      {"99abc", true, 99, "abc"},
      {"40000", true, 32767, ""},
      {"-99999", true, -32768, ""},
      {"32767", true, 32767, ""},
      {"-32768", true, -32768, ""},
      {"000000000000000000000000007", true, 7, ""},
      {"99999999999999999999999999", true, 32767, ""},
      {"-", false, 0, "-"},
      {"- 5", false, 0, "- 5"},
      {"x1", false, 0, "x1"},
      {".5", false, 0, ".5"},
      {"", false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    feed(c.input);
    std::int16_t v = -77;
    EXPECT_EQ(scanShort(v), c.stored);
    EXPECT_EQ(v, c.stored ? c.value : -77);
    EXPECT_EQ(unreadInput(), c.left);
  }
}

TEST(ScanWord, KeepsTheFirstByteAndConsumesTheWord) {
  const struct {
    std::string input;
    bool stored;
    signed char first;
    std::string left;
  } cases[] = {
      {"yes please", true, 'y', " please"},
      {"\n\n  N\n", true, 'N', "\n"},
      {".5 x", true, '.', " x"},
      {std::string("\0\0\0 z", 5), true, '\0', " z"},
      {"\xff\xfe", true, static_cast<signed char>(-1), ""},
      {"   \n\t", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const auto& c : cases) {
    feed(c.input);
    signed char a = 0;
    EXPECT_EQ(scanWord(a), c.stored) << c.input;
    EXPECT_EQ(a, c.first) << c.input;
    EXPECT_EQ(unreadInput(), c.left) << c.input;
  }
}

// The end of the input is final once met: no read waits again and nothing
// after it is read, at a terminal the farewell's key neither. An input that
// cannot be read is its end too, said once on standard error, and where the
// output is a terminal the line the cursor is on is ended first, so that the
// diagnostic starts at the left margin.
TEST(InputEnd, IsFinalAndAFailureIsSaidOnceOnAFreshLine) {
  const struct {
    const char* name;
    int failure;
    bool screen;          // the output is a terminal
    const char* written;  // before the reads that meet the end
    const char* out;      // then written
    bool keys = false;    // the input is a terminal that gives single keys
  } cases[] = {
      {"end", 0, true, "Q?", "Q?"},
      {"failure, piped output", EIO, false, "Q?", "Q?"},
      {"failure at a terminal", EIO, true, "Q?", "Q?\n"},
      {"failure at a terminal, line ended", EIO, true, "Q?\n", "Q?\n"},
      {"end at a terminal: no key is waited for", 0, true, "Q?", "Q?", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTerminalOptions terminal;
    terminal.failure = c.failure;
    terminal.afterTheEnd = "y\n";
    terminal.claims.screen = c.screen;
    terminal.claims.keys = c.keys;
    std::string out;
    startMemoryTerminal("7 ", &out, terminal);
    std::int16_t v = 0;
    EXPECT_TRUE(scanShort(v));
    EXPECT_FALSE(runFailed());
    cprintf("%s", c.written);
    signed char a = 'x';
    EXPECT_FALSE(scanWord(a));
    EXPECT_FALSE(scanWord(a));
    EXPECT_EQ(a, 'x');
    flushOutput();
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(getch(), -1);
    EXPECT_EQ(runFailed(), c.failure != 0);
    EXPECT_EQ(unreadInput(), "y\n");
    EXPECT_EQ(memoryTerminalErrors(),
              c.failure == 0
                  ? std::string()
                  : std::string("norvelta: cannot read the input: ") +
                        std::strerror(c.failure) + "\n");
  }
}

// An output that cannot be written, or modes that cannot be put back, is
// said once on standard error and fails the run, and the console's calls
// return: after a lost output nothing more is read or waited for, and what
// is written is dropped.
TEST(Failures, AreSaidOnceAndTheCallsReturn) {
  const struct {
    const char* name;
    int writeFailure;
    int modesFailure;
    const char* said;    // before the errno value's text
    const char* unread;  // after the reads and the key
  } cases[] = {
      {"none", 0, 0, "", "\nk\nn\n"},
      {"output lost", ENOSPC, 0,
       "norvelta: cannot write the output: ", "y\nyk\nn\n"},
      {"modes lost", 0, EIO,
       "norvelta: cannot restore the terminal modes: ", "\nk\nn\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTerminalOptions terminal;
    terminal.claims.keys = true;
    terminal.byLine = true;
    terminal.writeFailure = c.writeFailure;
    terminal.modesFailure = c.modesFailure;
    startMemoryTerminal("y\nyk\nn\n", nullptr, terminal);
    cprintf("Q?");
    signed char a = 'x';
    EXPECT_EQ(scanWord(a), c.writeFailure == 0);
    cprintf("Q?");
    const int key = getch();
    EXPECT_EQ(key, c.writeFailure == 0 && c.modesFailure == 0 ? 'y' : -1);
    cprintf("the end");
    endOutput();
    EXPECT_EQ(unreadInput(), c.unread);
    const int error = c.writeFailure + c.modesFailure;
    EXPECT_EQ(memoryTerminalErrors(),
              error == 0 ? std::string()
                         : c.said + std::string(std::strerror(error)) + "\n");
    EXPECT_EQ(runFailed(), error != 0);
  }
}

// At a terminal a line not ended yet (handed over by Ctrl-D, or a key at a
// time without canonical input) is held back from the reads until its line
// end comes, and a stop that drops the typed part of the line drops it from
// the console too: what is read after the prompt is written again is what
// is typed then. Without a stop the line goes on, and at the end of the input
// what is held is read.
TEST(InputAtATerminal, AStopDropsTheLineNotEndedYet) {
  const struct {
    const char* name;
    const char* input;
    std::size_t stopAt;  // the read after this many bytes was stopped
    float number;        // the first number read
    signed char word;    // the word read after it
  } cases[] = {
      {"a number, then a stop", "1000100000 y\n", 4, 100000.0f, 'y'},
      {"a number, no stop", "1000100000 y\n", std::string::npos, 1000100000.0f,
       'y'},
      {"a number and a blank, then a stop", "1000 100000 y\n", 5, 100000.0f,
       'y'},
      {"a number at the end", "1000", std::string::npos, 1000.0f, 'x'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTerminalOptions terminal;
    terminal.claims.keys = true;
    terminal.byLine = true;
    terminal.stopAt = c.stopAt;
    startMemoryTerminal(c.input, nullptr, terminal);
    float v = 0;
    ASSERT_TRUE(scanFloat(v));
    EXPECT_EQ(v, c.number);
    signed char a = 'x';
    scanWord(a);
    EXPECT_EQ(a, c.word);
  }
  // A line longer than the chunk, typed a key at a time, is handed over as
  // the chunk fills: it is read whole, and the next word after it.
  {
    MemoryTerminalOptions terminal;
    terminal.claims.keys = true;
    startMemoryTerminal(std::string(10000, 'w') + " n\n", nullptr, terminal);
    signed char first = 'x';
    ASSERT_TRUE(scanWord(first));
    EXPECT_EQ(first, 'w');
    signed char next = 'x';
    ASSERT_TRUE(scanWord(next));
    EXPECT_EQ(next, 'n');
  }
  // A word held back is dropped by a stop the same way.
  MemoryTerminalOptions terminal;
  terminal.claims.keys = true;
  terminal.stopAt = 1;
  startMemoryTerminal("yn\n", nullptr, terminal);
  signed char a = 'x';
  ASSERT_TRUE(scanWord(a));
  EXPECT_EQ(a, 'n');
}

// At a terminal, reads cut anywhere, a key at a time without canonical
// input among them, give the answers of a whole session as one read gives
// them: the part of a line held back survives the compaction of the chunk
// that each new read makes room with, across the chunk's end too, and a
// stop drops only what it held.
TEST(InputAtATerminal, ReadsCutAnywhereGiveTheSameAnswers) {
  const std::string session = "y\n100000 12 12 m 8884.88\n12\nn\nn\n";
  const struct {
    const char* name;
    std::string input;
    std::size_t cut;
    bool byLine;
    std::size_t stopAt;
  } cases[] = {
      {"-icanon: a key at a time", session, 1, false, std::string::npos},
      {"two at a time", session, 2, false, std::string::npos},
      {"three at a time", session, 3, false, std::string::npos},
      {"y and 100000, then the rest", session, 8, false, std::string::npos},
      {"seven at a time", session, 7, false, std::string::npos},
      {"canonical, lines read in parts", session, 5, true, std::string::npos},
      {"a line longer than the chunk, in parts",
       "y\n" + std::string(5000, ' ') + session.substr(2), 1000, false,
       std::string::npos},
      {"1000 typed, a stop, then the answer", "y\n1000" + session.substr(2), 3,
       false, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTerminalOptions terminal;
    terminal.claims.keys = true;
    terminal.cut = c.cut;
    terminal.byLine = c.byLine;
    terminal.stopAt = c.stopAt;
    startMemoryTerminal(c.input, nullptr, terminal);
    signed char agree = 0, mode = 0, more = 0, other = 0;
    float principal = 0, rate = 0, emi = 0;
    std::int16_t count = 0, number = 0;
    EXPECT_TRUE(scanWord(agree) && scanFloat(principal) && scanFloat(rate) &&
                scanShort(count) && scanWord(mode) && scanFloat(emi) &&
                scanShort(number) && scanWord(more) && scanWord(other));
    EXPECT_EQ(agree, 'y');
    EXPECT_EQ(principal, 100000.0f);
    EXPECT_EQ(rate, 12.0f);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(mode, 'm');
    EXPECT_EQ(emi, 8884.88f);
    EXPECT_EQ(number, 12);
    EXPECT_EQ(more, 'n');
    EXPECT_EQ(other, 'n');
    EXPECT_FALSE(scanWord(other));
  }
}

TEST(Getch, OffTerminalSkipsTheRestOfTheAnsweredLine) {
  feed("n rest of line\nkey");
  signed char a = 0;
  ASSERT_TRUE(scanWord(a));
  EXPECT_EQ(getch(), 'k');
  EXPECT_EQ(unreadInput(), "ey");
}

// At a terminal the key comes from the terminal: text the line reads have
// taken in never answers it, and where the output is a terminal too the
// cursor then goes to a fresh line, and the key read is handed the line the
// cursor was on, to write again after a stop. A terminal that gives no key
// is the end of the input, and one that failed is not asked again.
TEST(Getch, AtATerminalTakesANewKey) {
  const struct {
    const char* name;
    const char* input;
    bool byLine;  // else the line read takes in all of the input at once
    bool screen;  // the output is a terminal
    int failure;  // how the input ends
    const char* afterTheEnd;
    int key;
    const char* shown;  // after the prompt
    const char* again;  // what the key read may write again after a stop
  } cases[] = {
      {"typed after the line", "n\nk", true, true, 0, "", 'k', "?\n", "a\a?"},
      {"output piped", "n\nk", true, false, 0, "", 'k', "?", "a\a?"},
      {"taken in by the line read", "n\nk", false, true, 0, "", -1, "?\n",
       "a\a?"},
      {"failed before the key", "n", true, true, EIO, "k", -1, "?\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTerminalOptions terminal;
    terminal.claims.keys = true;
    terminal.claims.screen = c.screen;
    terminal.byLine = c.byLine;
    terminal.failure = c.failure;
    terminal.afterTheEnd = c.afterTheEnd;
    std::string out;
    startMemoryTerminal(c.input, &out, terminal);
    signed char a = 0;
    ASSERT_TRUE(scanWord(a));
    // The line the cursor is on starts after the last line break, across
    // writes.
    cprintf("done\na\a");
    cprintf("?");
    EXPECT_EQ(getch(), c.key);
    EXPECT_EQ(out, std::string("done\na\a") + c.shown);
    EXPECT_EQ(runFailed(), c.failure != 0);
    const auto& again = memoryTerminalKeyPrompt();
    EXPECT_EQ(again.has_value(), c.again != nullptr);
    if (again && c.again) {
      EXPECT_EQ(*again, c.again);
    }
  }
}

// After a clear the cursor's line starts at the top: what the key read is
// handed to write again holds neither what came before nor the clearing.
TEST(Getch, PromptAfterAClearIsOnlyTheTextAfterIt) {
  for (const bool byCall : {false, true}) {
    SCOPED_TRACE(byCall ? "cleared by a call" : "cleared by a sequence");
    MemoryTerminalOptions terminal;
    terminal.claims.keys = true;
    terminal.claims.screen = true;
    terminal.claims.clears = true;
    terminal.clearsByCall = byCall;
    startMemoryTerminal("k", nullptr, terminal);
    cprintf("before");
    clrscr();
    cprintf("Press?");
    EXPECT_EQ(getch(), 'k');
    const auto& again = memoryTerminalKeyPrompt();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, "Press?");
  }
}

// The screen is cleared only where the terminal said it can be; where that
// takes a call, what was written before goes out first. A sequence that
// does not fit in what is left of the output buffer (screens written with
// no read between them, as when a whole session is pasted) goes out in two
// writes, whole.
TEST(Clrscr, ClearsOnlyATerminalThatCanBeCleared) {
  const std::string nearlyFull(kOutputChunk - 3, 'a');
  const struct {
    const char* name;
    bool clears;
    bool byCall;
    std::string before;
    std::string shown;
  } cases[] = {
      {"not a terminal", false, false, "a", "ab"},
      {"not a terminal, by call", false, true, "a", "ab"},
      {"escape sequence", true, false, "a",
       std::string("a") + kClearSequence + "b"},
      {"by call", true, true, "a", std::string("a") + kClearedByCall + "b"},
      {"escape sequence across the buffer's end", true, false, nearlyFull,
       nearlyFull + kClearSequence + "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTerminalOptions terminal;
    terminal.claims.clears = c.clears;
    terminal.claims.screen = c.clears;
    terminal.clearsByCall = c.byCall;
    std::string out;
    startMemoryTerminal("", &out, terminal);
    cprintf("%s", c.before.c_str());
    clrscr();
    cprintf("b");
    flushOutput();
    EXPECT_EQ(out, c.shown);
  }
}

std::string formatted(double v) {
  std::string out;
  feed("", &out);
  cprintf("%15.2f", v);
  flushOutput();
  return out;
}

TEST(Cprintf, FixedPointIsExactWithTiesToEven) {
  const struct {
    double value;
    const char* shown;
  } cases[] = {
      {100000.0, "      100000.00"},
      {-0.01, "          -0.01"},
      {0.125, "           0.12"},
      {0.375, "           0.38"},
      {2.675, "           2.67"},  // the double lies just below 2.675
      {-0.0, "          -0.00"},
      {double(3.4028235e38f), "340282346638528859811704183484516925440.00"},
      {INFINITY, "            inf"},
      {-INFINITY, "           -inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatted(c.value), c.shown) << c.value;
}

TEST(Cprintf, IntegersStringsAndLiterals) {
  std::string out;
  feed("", &out);
  cprintf("[%d|%15d|%s|\a]\n", -32768, 12, "Monthly");
  flushOutput();
  EXPECT_EQ(out, "[-32768|             12|Monthly|\a]\n");
}

// A text that does not fit in what is left of the output buffer is made
// again after the buffer is written out; one as long as the whole buffer
// would be cut, so the output counts as lost: said once, and nothing more
// is written or read.
TEST(Cprintf, TextsUpToTheBufferAreWrittenWholeLongerOnesLoseTheOutput) {
  const std::string text(kOutputChunk - 1, 'x');
  std::string out;
  feed("7 8", &out);
  cprintf("ab");
  cprintf("%s", text.c_str());
  cprintf("%s|", text.c_str() + 100);
  flushOutput();
  EXPECT_EQ(out, "ab" + text + text.substr(100) + "|");
  EXPECT_FALSE(runFailed());
  out.clear();
  cprintf("before");
  cprintf("%sx", text.c_str());
  cprintf("after");
  std::int16_t v = 0;
  EXPECT_FALSE(scanShort(v));
  flushOutput();
  EXPECT_EQ(out, "before");
  EXPECT_TRUE(runFailed());
  EXPECT_EQ(memoryTerminalErrors(),
            std::string("norvelta: cannot write the output: ") +
                std::strerror(EOVERFLOW) + "\n");
}

// A text exactly as long as the room left in the output buffer does not fit
// (the formatter needs a byte for its NUL after it): it is made again once
// the buffer is written out, whole, and so is one exactly as long as the
// room less one.
TEST(Cprintf, ATextAsLongAsTheRoomLeftIsWrittenWhole) {
  for (const std::size_t before :
       {std::size_t{0}, std::size_t{2}, kOutputChunk - 1}) {
    for (const std::size_t less : {std::size_t{0}, std::size_t{1}}) {
      const std::size_t room = kOutputChunk - before;
      if (room - less == 0 || room - less == kOutputChunk) continue;
      SCOPED_TRACE(std::to_string(before) + " written, room less " +
                   std::to_string(less));
      const std::string first(before, 'a');
      const std::string text(room - less, 'x');
      std::string out;
      feed("", &out);
      cprintf("%s", first.c_str());
      cprintf("%s", text.c_str());
      cprintf("|");
      flushOutput();
      EXPECT_EQ(out, first + text + "|");
      EXPECT_FALSE(runFailed());
    }
  }
}

}  // namespace
