// The account summary screen and the installment statement.
#pragma once

#include <cstdint>

// The state of an account at one installment, with the totals collected from
// the first installment through it.
struct Statement {
  std::int16_t insN = 0;  // installment shown, after clamping
  float OpPri = 0;        // principal outstanding before it
  float IntAmt = 0;       // interest for its period
  float PriAmt = 0;       // principal part of the EMI
  float ClPri = 0;        // principal left after it
  float TIC = 0;          // total interest collected
  float TPC = 0;          // total principal collected
  float TEC = 0;          // total EMI collected
  float OpPriPlusInt =
      0;  // opening principal plus interest, owed before the EMI
};

// Clamps an asked-for installment number to 1..N, testing the lower bound
// first, so that N itself is the answer when N is below 1.
std::int16_t clampInstallment(std::int16_t asked, std::int16_t N);

// Works out the schedule from the first installment through insN in single
// precision. With insN below 1 nothing is worked out and the account is shown
// untouched: opening and closing principal P, interest and principal part 0.
Statement workOutStatement(float P, float E, float IR, std::int16_t insN);

// Returns the interest rate per period for a yearly percentage I in mode M:
// I divided by the mode's divisor, rounded once to single precision.
float ratePerPeriod(float I, std::int16_t M);

// Runs the summary screen: shows the account and sets its rate per period IR.
void displayUserInput();

// Runs the statement: asks for an installment number and shows the account at
// that installment below the summary.
void Installment();
