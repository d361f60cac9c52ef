// The mode table and the entry screen's reads into the account.
#include "account.h"

#include <gtest/gtest.h>

#include <string>

#include "dialogue_console.h"
#include "memory_terminal.h"

namespace {

TEST(Mode, FirstCharacterChoosesTheMode) {
  const struct {
    signed char answer;
    InstallmentMode mode;
  } cases[] = {
      {'q', Quarterly}, {'Q', Quarterly}, {'h', HalfYearly}, {'H', HalfYearly},
      {'y', Yearly},    {'Y', Yearly},    {'m', Monthly},    {'M', Monthly},
      {'x', Monthly},   {'5', Monthly},   {0, Monthly},      {-3, Monthly},
  };
  for (const auto& c : cases)
    EXPECT_EQ(modeFromAnswer(c.answer), c.mode) << int{c.answer};
}

// Runs the entry screen over text, starting from the given account.
Account enter(const std::string& text, Account before,
              std::string* left = nullptr) {
  account = before;
  startMemoryTerminal(text);
  getUserInput();
  flushOutput();
  if (left != nullptr) *left = unreadInput();
  return account;
}

void expectAccount(const Account& a, float P, float I, std::int16_t N,
                   std::int16_t M, float E) {
  EXPECT_EQ(a.P, P);
  EXPECT_EQ(a.I, I);
  EXPECT_EQ(a.N, N);
  EXPECT_EQ(a.M, M);
  EXPECT_EQ(a.E, E);
}

TEST(Entry, OneLineAnswersEveryPrompt) {
  expectAccount(enter("50000 10.5 24 h 3000\n", Account{}), 50000, 10.5f, 24,
                HalfYearly, 3000);
}

TEST(Entry, ModeWordsAndFractionalInstallments) {
  const Account start{1, 2, 3, Yearly, 4, 0};
  const struct {
    const char* text;
    std::int16_t N, M;
    float E;
  } cases[] = {
      {"1 2 3 quarterly 4", 3, Quarterly, 4},
      {"1 2 3 Half 4", 3, HalfYearly, 4},
      {"1 2 3 yearly 4", 3, Yearly, 4},
      {"1 2 3 monthly 4", 3, Monthly, 4},
      {"1 2 3 5 4", 3, Monthly, 4},
      // 12.5 stores 12; the mode read then takes .5 and gives Monthly.
      {"1 2 12.5 7", 12, Monthly, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    expectAccount(enter(c.text, start), 1, 2, c.N, c.M, c.E);
  }
}

TEST(Entry, FailedReadsKeepThePreviousValues) {
  const Account before{100000, 12, 12, Quarterly, 8884.88f, 0.01f};
  std::string left;
  // abc fails the three number reads, is taken as the mode, and the EMI read
  // meets the next line.
  expectAccount(enter("abc\n777\n", before, &left), 100000, 12, 12, Monthly,
                777);
  EXPECT_EQ(left, "\n");
  // 12abc stores 12 and leaves abc for the following reads.
  expectAccount(enter("12abc 5", before), 12, 12, 12, Monthly, 5);
  // Nothing to read at all: only the mode changes, to Monthly.
  expectAccount(enter("", before), 100000, 12, 12, Monthly, 8884.88f);
}

}  // namespace
