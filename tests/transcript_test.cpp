// The real binary fed whole sessions through pipes; its whole output must
// match the golden transcript byte for byte and it must end with status 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "process.h"
#include "sessions.h"

namespace {

class Transcript : public testing::TestWithParam<const char*> {};

TEST_P(Transcript, MatchesGoldenOutput) {
  const std::string base = std::string(NORVELTA_GOLDEN_DIR) + "/" + GetParam();
  const std::string input = readFile(base + ".in");
  const std::string expected = readFile(base + ".out");
  ASSERT_FALSE(expected.empty()) << base;
  const PipedRun run = runPiped(textInput(input));
  EXPECT_TRUE(exitedWithZero(run)) << "status " << run.status;
  EXPECT_EQ(run.output, expected);
}

// The same sessions with CR LF line ends, as Windows pipes and files give
// them: the CR is white space like any other, and the output is the same.
TEST_P(Transcript, SameOutputWithCrLfLineEnds) {
  const std::string base = std::string(NORVELTA_GOLDEN_DIR) + "/" + GetParam();
  std::string input;
  for (char c : readFile(base + ".in")) {
    if (c == '\n') input += '\r';
    input += c;
  }
  const PipedRun run = runPiped(textInput(input));
  EXPECT_TRUE(exitedWithZero(run)) << "status " << run.status;
  EXPECT_EQ(run.output, readFile(base + ".out"));
}

// typical: the account of the worked example at installment 12.
// second_query: the same account asked again after a continue of "Yes".
// two_accounts: a failed installment-count read carries 12 over to the second
//   account, whose answer of 99 is clamped to 12.
// declined: "no" at the agreement ends at once, notice only.
// input_ends: the input stops in the middle of the entry screen; every later
//   question counts as declined.
// half_yearly: "N" accepts; installment 24 and then 0 (shown as 1).
// no_installments: 0 installments shows the account untouched.
// beyond_range: infinite amounts, the NaNs they lead to, and negative zero.
// nonfinite: infinities of both signs and NaNs in every figure of the
//   statement, and a finite principal that overflows part way through; a NaN
//   prints as nan whatever sign the hardware gave it.
// exact_numbers: amounts that only an exact conversion reads and prints
//   right: just above a halfway point between two floats (rounding through
//   double would land on it and go to even), a deciding digit past the
//   128th, the ends of single range, subnormals, and values printed on a
//   halfway hundredth (ties to even).
INSTANTIATE_TEST_SUITE_P(Golden, Transcript,
                         testing::Values("typical", "second_query",
                                         "two_accounts", "declined",
                                         "input_ends", "half_yearly",
                                         "no_installments", "beyond_range",
                                         "nonfinite", "exact_numbers"));

// Sessions that must give the same output as another one.
TEST(Piped, EquivalentSessions) {
  const struct {
    const char* a;
    const char* b;
  } cases[] = {
      // Lower-case n and any word starting with it decline alike.
      {"n\n", "no thanks\n"},
      // No input at all is a declined agreement.
      {"", "n\n"},
      // A line of only blanks answers nothing.
      {"y\n100000 12 12 m 8884.88\n12\nn\nn\n",
       "  \n\ny\n \t \n100000\n12\n12\nm\n8884.88\n\n12\nn\nn\n"},
      // A word beginning with y continues, as y does.
      {"y\n1 2 3 m 4\n1\ny\n2\nn\nn\n", "y\n1 2 3 m 4\n1\nyes\n2\nn\nn\n"},
  };
  for (const auto& c : cases) {
    const PipedRun a = runPiped(textInput(c.a));
    const PipedRun b = runPiped(textInput(c.b));
    EXPECT_TRUE(exitedWithZero(a));
    EXPECT_TRUE(exitedWithZero(b));
    EXPECT_EQ(a.output, b.output) << c.a << " vs " << c.b;
  }
}

TEST(Piped, EndsAtEveryPointWhereTheInputStops) {
  const std::string full =
      "y\n100000 12 12 m 8884.88\n12\ny\n3\nn\ny\n1 1 1 y 1\n1\nn\nn\n";
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    PipeOptions options;
    options.timeoutSeconds = 10;
    const PipedRun run = runPiped(textInput(full.substr(0, cut)), options);
    ASSERT_TRUE(exitedWithZero(run)) << "cut at " << cut;
    if (cut > 0) {
      EXPECT_NE(run.output.find("Press any key to exit...\a"),
                std::string::npos)
          << "cut at " << cut;
    }
  }
}

// Where two outputs part, with some context, instead of two whole transcripts.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const std::size_t from = i < 80 ? 0 : i - 80;
  return "at byte " + std::to_string(i) + ":\n" + a.substr(from, 160) +
         "\n---- versus ----\n" + b.substr(from, 160);
}

// Runs generated sessions on the program and on another binary and requires
// the same bytes from both.
void expectSameAs(const char* other, std::uint32_t sessions) {
  for (std::uint32_t seed = 1; seed <= sessions; ++seed) {
    const std::string input = randomSession(seed);
    const PipedRun mine = runPiped(textInput(input));
    PipeOptions theirOptions;
    theirOptions.binary = other;
    const PipedRun theirs = runPiped(textInput(input), theirOptions);
    ASSERT_TRUE(exitedWithZero(mine))
        << "session " << seed << ", wait status " << mine.status
        << (mine.timedOut ? " (timed out)" : "") << ":\n"
        << input;
    ASSERT_TRUE(exitedWithZero(theirs))
        << "session " << seed << ", wait status " << theirs.status
        << (theirs.timedOut ? " (timed out)" : "") << ":\n"
        << input;
    ASSERT_TRUE(mine.output == theirs.output)
        << "session " << seed << ":\n"
        << input << firstDifference(mine.output, theirs.output);
  }
}

TEST(Differential, GeneratedSessionsMatchThePlainCRendering) {
  expectSameAs(NORVELTA_REFERENCE, 400);
}

// With $NORVELTA_COMPARE_WITH naming another build's norvelta (the default
// build, when $NORVELTA_BINARY is one made with other flags or for another
// architecture), that binary must give the same bytes.
TEST(Differential, GeneratedSessionsMatchAnotherBuild) {
  const char* other = std::getenv("NORVELTA_COMPARE_WITH");
  if (other == nullptr || *other == '\0')
    GTEST_SKIP() << "skipped, as expected: NORVELTA_COMPARE_WITH names no "
                    "other build to compare with; the web tests (ctest -L "
                    "web) set it, and HACKING.md says how for another build";
  expectSameAs(other, 400);
}

// With $NORVELTA_SESSION_RUNNER naming a program that runs many sessions in
// one process (the WebAssembly build's, under Node), the generated sessions
// are given to it at once, each as "<length>\n<bytes>", and each must come
// back as "0 <length>\n<bytes>" with this build's bytes.
TEST(Differential, GeneratedSessionsMatchInOneProcess) {
  const char* runner = std::getenv("NORVELTA_SESSION_RUNNER");
  if (runner == nullptr || *runner == '\0')
    GTEST_SKIP() << "skipped, as expected: NORVELTA_SESSION_RUNNER names no "
                    "runner; the web tests (ctest -L web) set it";
  constexpr std::uint32_t kSessions = 400;
  std::vector<std::string> inputs;
  std::string frames;
  for (std::uint32_t seed = 1; seed <= kSessions; ++seed) {
    inputs.push_back(randomSession(seed));
    frames += std::to_string(inputs.back().size()) + "\n" + inputs.back();
  }
  PipeOptions options;
  options.binary = runner;
  options.timeoutSeconds = 600;
  options.keep = std::size_t{1} << 30;
  const PipedRun all = runPiped(textInput(frames), options);
  ASSERT_TRUE(exitedWithZero(all)) << "the runner's wait status " << all.status
                                   << (all.timedOut ? " (timed out)" : "");
  std::size_t at = 0;
  for (std::uint32_t seed = 1; seed <= kSessions; ++seed) {
    const std::size_t end = all.output.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "no result for session " << seed;
    const std::string head = all.output.substr(at, end - at);
    const std::size_t blank = head.find(' ');
    ASSERT_NE(blank, std::string::npos) << "session " << seed << ": " << head;
    const std::size_t length = std::stoul(head.substr(blank + 1));
    ASSERT_LE(end + 1 + length, all.output.size()) << "session " << seed;
    const std::string theirs = all.output.substr(end + 1, length);
    at = end + 1 + length;
    const std::string& input = inputs[seed - 1];
    const PipedRun mine = runPiped(textInput(input));
    ASSERT_TRUE(exitedWithZero(mine)) << "session " << seed;
    ASSERT_EQ(head.substr(0, blank), "0") << "session " << seed << ":\n"
                                          << input;
    ASSERT_TRUE(mine.output == theirs)
        << "session " << seed << ":\n"
        << input << firstDifference(mine.output, theirs);
  }
  EXPECT_EQ(at, all.output.size()) << "more results than sessions";
}

}  // namespace
