// Hostile input through pipes: whatever arrives, the run ends by itself with
// status 0, having written the notice, in bounded memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "process.h"

namespace {

// Peak resident memory allowed for any input, and for an ordinary session.
constexpr long kAnyInputKiB = 8 * 1024;
constexpr long kOrdinaryKiB = 4 * 1024;

// A prefix, then count copies of a byte pattern, then a suffix, generated
// as it is written.
InputSource repeated(std::string prefix, std::string pattern, std::size_t count,
                     std::string suffix) {
  struct State {
    std::string prefix, pattern, suffix;
    std::size_t left;       // bytes of the repeated part still to give
    std::size_t phase = 0;  // offset into the pattern
    std::size_t stage = 0;  // 0 prefix, 1 repeated, 2 suffix, 3 done
    std::size_t pos = 0;
  };
  auto st = std::make_shared<State>();
  st->prefix = std::move(prefix);
  st->pattern = std::move(pattern);
  st->suffix = std::move(suffix);
  st->left = count * st->pattern.size();
  return [st](char* buffer, std::size_t size) -> std::size_t {
    std::size_t n = 0;
    while (n < size && st->stage < 3) {
      if (st->stage == 0 || st->stage == 2) {
        const std::string& s = st->stage == 0 ? st->prefix : st->suffix;
        const std::size_t k = std::min(size - n, s.size() - st->pos);
        std::memcpy(buffer + n, s.data() + st->pos, k);
        n += k;
        st->pos += k;
        if (st->pos == s.size()) {
          st->pos = 0;
          ++st->stage;
        }
      } else {
        while (n < size && st->left > 0) {
          buffer[n++] = st->pattern[st->phase];
          st->phase = (st->phase + 1) % st->pattern.size();
          --st->left;
        }
        if (st->left == 0) ++st->stage;
      }
    }
    return n;
  };
}

// Under the sanitizers the memory is not the program's own, and
// LeakSanitizer cannot run under ptrace: the bound is checked without them.
#ifdef NORVELTA_SANITIZED
constexpr bool kMeasured = false;
#else
constexpr bool kMeasured = true;
#endif

// Runs the binary on source and reads its own peak resident memory.
PipedRun runMeasured(const InputSource& source, double timeoutSeconds = 20,
                     std::size_t keep = 1 << 20) {
  PipeOptions options;
  options.measureMemory = kMeasured;
  options.timeoutSeconds = timeoutSeconds;
  options.keep = keep;
  return runPiped(source, options);
}

// Whether the program must read its input to the end: input left after the
// farewell key may stay unread, and whether the writer is done by then is
// only a matter of timing.
enum class Consumed { all, uptoTheKey };

void expectSound(const PipedRun& run, long limitKiB,
                 Consumed consumed = Consumed::all) {
  EXPECT_TRUE(exitedWithZero(run))
      << "status " << run.status << (run.timedOut ? " (timed out)" : "");
  if (consumed == Consumed::all) {
    EXPECT_FALSE(run.inputClosedEarly);
  }
  EXPECT_EQ(run.output.rfind("QUEX NORVELTA\n\n", 0), 0u);
  if (kMeasured) {
    EXPECT_GT(run.maxRssKiB, 0) << "no peak memory read";
    EXPECT_LT(run.maxRssKiB, limitKiB);
  }
}

// 64 MiB lines: eight times the memory allowed, so any buffer that grew with
// a line or a word would show.
constexpr std::size_t kLongLine = 64u << 20;

TEST(Hostile, LongLinesAtTheEntryScreen) {
  // In the mixed case the long line answers every question up to the
  // farewell, which skips the rest of it and takes the 3 as its key; the
  // answers after it are never read.
  const struct {
    const char* name;
    std::string pattern;
    Consumed consumed;
  } cases[] = {
      {"digits", "7", Consumed::all},
      {"letters", "q", Consumed::all},
      {"blanks", " ", Consumed::all},
      {"nul bytes", std::string(1, '\0'), Consumed::all},
      {"digits with a point", "12.5", Consumed::all},
      {"mixed", "-1e+9x\t", Consumed::uptoTheKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PipedRun run = runMeasured(
        repeated("y\n", c.pattern, kLongLine / c.pattern.size(), "\n3\nn\nn\n"),
        60);
    expectSound(run, kAnyInputKiB, c.consumed);
    EXPECT_NE(run.output.find("Press any key to exit...\a"), std::string::npos);
  }
}

TEST(Hostile, LongNumbersAtEveryRead) {
  // Digits at the installment read, then at the continue question.
  const PipedRun run = runMeasured(
      repeated("y\n1 12 5 m 1\n", "9", kLongLine, " y 2\nn\nn\n"), 60);
  expectSound(run, kAnyInputKiB);
  EXPECT_NE(run.output.find("Account as per Installment Number 5\n"),
            std::string::npos);
  EXPECT_NE(run.output.find("Account as per Installment Number 2\n"),
            std::string::npos);
}

TEST(Hostile, AMillionYesAnswers) {
  const PipedRun run =
      runMeasured(repeated("", "y\n", 1000000, ""), 120, 1 << 16);
  expectSound(run, kAnyInputKiB);
  EXPECT_GT(run.outputSize, 1000000u);
}

// The bound is the program's own: a test that holds much more memory itself
// when it starts the program must not count.
TEST(Hostile, OrdinarySessionStaysSmall) {
  std::vector<char> ballast(32u << 20);
  for (std::size_t i = 0; i < ballast.size(); i += 4096) ballast[i] = 1;
  const PipedRun run =
      runMeasured(textInput("y\n100000 12 12 m 8884.88\n12\nn\nn\n"));
  expectSound(run, kOrdinaryKiB);
  EXPECT_NE(ballast[4096], 0);
}

}  // namespace
