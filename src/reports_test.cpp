// The schedule, the clamping of installment numbers and the rate per period.
#include "reports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "account.h"
#include "dialogue_console.h"
#include "memory_terminal.h"

namespace {

std::string cents(float v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.2f", static_cast<double>(v));
  return b;
}

// The statement's figures in printed order: opening, interest, their sum,
// principal part, closing, then the three totals.
std::string figures(const Statement& s) {
  return cents(s.OpPri) + " " + cents(s.IntAmt) + " " + cents(s.OpPriPlusInt) +
         " " + cents(s.PriAmt) + " " + cents(s.ClPri) + " | " + cents(s.TIC) +
         " " + cents(s.TPC) + " " + cents(s.TEC);
}

TEST(Schedule, WorkedExamples) {
  const struct {
    float P, I, E;
    InstallmentMode mode;
    std::int16_t insN;
    const char* expected;
  } cases[] = {
      {100000, 12, 8884.88f, Monthly, 1,
       "100000.00 1000.00 101000.00 7884.88 92115.12 | 1000.00 7884.88 "
       "8884.88"},
      {100000, 12, 8884.88f, Monthly, 2,
       "92115.12 921.15 93036.27 7963.73 84151.39 | 1921.15 15848.61 17769.76"},
      // Double precision would give 6618.55, 100000.01 and 106618.56.
      {100000, 12, 8884.88f, Monthly, 12,
       "8796.90 87.97 8884.87 8796.91 -0.01 | 6618.54 100000.02 106618.57"},
      {50000, 10.5f, 3000, HalfYearly, 1,
       "50000.00 2625.00 52625.00 375.00 49625.00 | 2625.00 375.00 3000.00"},
      {50000, 10.5f, 3000, HalfYearly, 24,
       "33969.96 1783.42 35753.38 1216.58 32753.38 | 54753.37 17246.62 "
       "72000.00"},
      {1000, 12, 5, Monthly, 3,
       "1010.05 10.10 1020.15 -5.10 1015.15 | 30.15 -15.15 15.00"},
      {100000, 0, 10000, Yearly, 3,
       "80000.00 0.00 80000.00 10000.00 70000.00 | 0.00 30000.00 30000.00"},
      // An EMI of 0: the principal part is minus the interest.
      {1000, 12, 0, Monthly, 1,
       "1000.00 10.00 1010.00 -10.00 1010.00 | 10.00 -10.00 0.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.P << " " << c.I << " " << c.insN);
    const Statement s =
        workOutStatement(c.P, c.E, ratePerPeriod(c.I, c.mode), c.insN);
    EXPECT_EQ(s.insN, c.insN);
    EXPECT_EQ(figures(s), c.expected);
  }
}

TEST(Schedule, BelowOneInstallmentShowsTheAccountUntouched) {
  for (const std::int16_t insN : {std::int16_t{0}, std::int16_t{-5}}) {
    const Statement s = workOutStatement(2500, 100, 0.01f, insN);
    EXPECT_EQ(figures(s), "2500.00 0.00 2500.00 0.00 2500.00 | 0.00 0.00 0.00");
  }
}

TEST(Clamp, LowerBoundFirstThenN) {
  const struct {
    std::int16_t asked, N, shown;
  } cases[] = {
      {0, 12, 1},  {-4, 12, 1},        {99, 12, 12},
      {5, 12, 5},  {12, 12, 12},       {1, 0, 0},
      {7, -3, -3}, {-32768, 32767, 1}, {32767, 32767, 32767},
  };
  for (const auto& c : cases)
    EXPECT_EQ(clampInstallment(c.asked, c.N), c.shown)
        << c.asked << " of " << c.N;
}

// Runs a screen in memory and returns what it wrote.
template <typename Screen>
std::string screenOutput(const std::string& input, Screen screen) {
  std::string out;
  startMemoryTerminal(input, &out);
  screen();
  flushOutput();
  return out;
}

// How far q times d lies from I. Exact in double: q has 24 significant bits
// and d at most 11, so q * d has at most 35, and for q near I / d the
// difference of the two close terms is exact too.
double missBy(float q, double d, float I) {
  return std::fabs(double{q} * d - double{I});
}

// True when q is the float nearest to the exact quotient I / d, ties to
// even: no neighbour of q lies closer.
testing::AssertionResult nearestToQuotient(float q, float I, double d) {
  if (I == 0) {
    if (q == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "0 / " << d << " gave " << q;
  }
  const double here = missBy(q, d, I);
  std::uint32_t qb;
  std::memcpy(&qb, &q, sizeof qb);
  const bool even = (qb & 1u) == 0;
  for (const float next :
       {std::nextafter(q, INFINITY), std::nextafter(q, -INFINITY)}) {
    const double there = missBy(next, d, I);
    if (there < here || (there == here && !even))
      return testing::AssertionFailure()
             << std::hexfloat << I << " / " << d << " gave " << q << ", but "
             << next << " is nearer";
  }
  return testing::AssertionSuccess();
}

// The rate per period is the float nearest to I / divisor, checked against
// both neighbours with exact arithmetic on every rate typed with two
// decimals from -20 to 200 and on random floats, in every mode. The
// divisors are written out here, not taken from the mode table.
TEST(Rate, NearestFloatToTheExactQuotient) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::uint32_t> bits(0x3A800000u, 0x4A000000u);
  std::vector<float> rates;
  for (int k = -2000; k <= 20000; ++k)
    rates.push_back(static_cast<float>(k) / 100.0f);
  for (int k = 0; k < 20000; ++k) {
    const std::uint32_t b = bits(rng);
    float I;
    std::memcpy(&I, &b, sizeof I);
    rates.push_back(I);
  }
  const struct {
    InstallmentMode mode;
    double divisor;
  } modes[] = {
      {Monthly, 1200}, {Quarterly, 400}, {HalfYearly, 200}, {Yearly, 100}};
  for (const auto& m : modes)
    for (const float I : rates)
      ASSERT_TRUE(nearestToQuotient(ratePerPeriod(I, m.mode), I, m.divisor));
}

// The summary screen fixes IR for the account's mode with the rate per
// period.
TEST(Summary, SetsTheRateForTheAccountsMode) {
  const struct {
    InstallmentMode mode;
    float IR;
  } cases[] = {{Monthly, 0.0099999998f},
               {Quarterly, 0.0299999993f},
               {HalfYearly, 0.0599999987f},
               {Yearly, 0.119999997f}};
  for (const auto& c : cases) {
    account = Account{100000, 12, 12, c.mode, 8884.88f, -1};
    screenOutput("", displayUserInput);
    EXPECT_EQ(account.IR, c.IR) << c.mode;
  }
}

TEST(Summary, ShowsTheAccountAndSetsTheRate) {
  account = Account{100000, 12, 12, Monthly, 8884.88f, 0};
  const std::string expected =
      "DETAILS OF ACCOUNT\n"
      "Principal             Rs.:       100000.00\n"
      "Interest Rate            :           12.00\n"
      "No. of Installments      :              12\n"
      "Mode of Installment      : Monthly\n"
      "EMI Amount            Rs.:         8884.88\n"
      "*********************************\n";
  EXPECT_EQ(screenOutput("", displayUserInput), expected);
  EXPECT_EQ(account.IR, 0.0099999998f);
  // A second query shows the same screen and leaves the rate as it was.
  EXPECT_EQ(screenOutput("", displayUserInput), expected);
  EXPECT_EQ(account.IR, 0.0099999998f);
}

// A NaN's sign bit depends on the processor that made it, so every figure
// shows a NaN as nan whatever that bit.
TEST(Figures, NanShowsWithoutItsSign) {
  for (const double sign : {1.0, -1.0}) {
    const auto nan = static_cast<float>(std::copysign(std::nan(""), sign));
    account = Account{nan, nan, 12, Monthly, nan, 0};
    const std::string shown =
        screenOutput("", displayUserInput) + screenOutput("3\n", Installment);
    EXPECT_EQ(shown.find("-nan"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Principal             Rs.:             nan\n"),
              std::string::npos);
    EXPECT_NE(shown.find("Tot EMI Col       Rs.:            nan\n"),
              std::string::npos);
  }
}

TEST(Statement, HeadingShowsTheClampedNumber) {
  account = Account{100000, 12, 12, Monthly, 8884.88f, 0.0099999998f};
  const std::string out = screenOutput("99\n", Installment);
  EXPECT_NE(out.find("Account as per Installment Number 12\n"),
            std::string::npos);
  EXPECT_NE(out.find("Closing Principal Rs.:          -0.01\n"),
            std::string::npos);
  // An unreadable answer counts as 0 and so shows installment 1.
  const std::string first = screenOutput("x\n", Installment);
  EXPECT_NE(first.find("Account as per Installment Number 1\n"),
            std::string::npos);
}

}  // namespace
