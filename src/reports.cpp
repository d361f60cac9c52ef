// The summary screen, which fixes the rate per period, and the statement.
#include "reports.h"

#include <cfloat>
#include <cmath>

#include "account.h"
#include "dialogue_console.h"

// Every float operation must round to single precision as it is stored; a
// target that evaluates in a wider format would print other figures, unless
// the build forces every stored value through memory (NORVELTA_FLOAT_STORE,
// set by CMake where it adds -ffloat-store).
#ifndef NORVELTA_FLOAT_STORE
#define NORVELTA_FLOAT_STORE 0
#endif
static_assert(FLT_EVAL_METHOD == 0 ||
                  (FLT_EVAL_METHOD == 2 && NORVELTA_FLOAT_STORE),
              "single-precision evaluation required");

namespace {

// A figure as printed: a NaN without its sign bit, which the processor that
// made the NaN decides and printf would show as -nan.
double figure(float v) {
  return std::isnan(v) ? std::fabs(double{v}) : double{v};
}

}  // namespace

float ratePerPeriod(float I, std::int16_t M) {
  // Divided in double and stored as a double, then rounded to single: the
  // stored quotient is rounded to double even where the division is worked
  // in a wider format, and a 24-bit quotient rounded first to 53 bits and
  // then to 24 is the one rounded once.
  const double rate = double{I} / modeDivisor(M);
  return static_cast<float>(rate);
}

void displayUserInput() {
  clrscr();
  account.IR = ratePerPeriod(account.I, account.M);
  // One text for the whole screen: each call of the formatter costs more
  // than the lines it writes.
  cprintf(
      "DETAILS OF ACCOUNT\n"
      "Principal             Rs.: %15.2f\n"
      "Interest Rate            : %15.2f\n"
      "No. of Installments      : %15d\n"
      "Mode of Installment      : %s"
      "EMI Amount            Rs.: %15.2f\n"
      "*********************************\n",
      figure(account.P), figure(account.I), int{account.N},
      modeLabel(account.M), figure(account.E));
}

std::int16_t clampInstallment(std::int16_t asked, std::int16_t N) {
  std::int16_t insN = asked;
  if (insN < 1) insN = 1;
  if (insN > N) insN = N;
  return insN;
}

Statement workOutStatement(float P, float E, float IR, std::int16_t insN) {
  Statement s;
  s.insN = insN;
  float curP = P;
  float TIC = 0, TPC = 0, TEC = 0;
  float OpPri = P, IntAmt = 0, PriAmt = 0, ClPri = P;
  // Every step is a separate single-precision operation rounded when stored;
  // the build forbids fusing or reordering them.
  for (int k = 1; k <= insN; ++k) {
    OpPri = curP;
    IntAmt = curP * IR;
    PriAmt = E - IntAmt;
    ClPri = curP - PriAmt;
    TIC = TIC + IntAmt;
    TPC = TPC + PriAmt;
    TEC = TEC + E;
    curP = ClPri;
  }
  s.OpPri = OpPri;
  s.IntAmt = IntAmt;
  s.PriAmt = PriAmt;
  s.ClPri = ClPri;
  s.TIC = TIC;
  s.TPC = TPC;
  s.TEC = TEC;
  s.OpPriPlusInt = OpPri + IntAmt;
  return s;
}

void Installment() {
  cprintf("Enter the installment number (1 to %d) : \a", int{account.N});
  // A number that cannot be read counts as 0, so installment 1 is shown.
  std::int16_t insN = 0;
  scanShort(insN);
  insN = clampInstallment(insN, account.N);
  const Statement s = workOutStatement(account.P, account.E, account.IR, insN);
  cprintf(
      "Account as per Installment Number %d\n"
      "______________________________________\n"
      "Opening Principal Rs.:%15.2f\n"
      "(+)Interest       Rs.:%15.2f\n"
      "TOTAL_____________Rs.:%15.2f\n"
      "(-)EMI\n"
      "(1)Interest       Rs.:%15.2f\n"
      "(2)Principal      Rs.:%15.2f\n"
      "TOTAL_____________Rs.:%15.2f\n"
      "=====================================\n"
      "Closing Principal Rs.:%15.2f\n"
      "_____________________________________\n\n"
      "Tot Interest Col  Rs.:%15.2f\n"
      "Tot Principal Col Rs.:%15.2f\n"
      "Tot EMI Col       Rs.:%15.2f\n"
      "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n",
      int{s.insN}, figure(s.OpPri), figure(s.IntAmt), figure(s.OpPriPlusInt),
      figure(s.IntAmt), figure(s.PriAmt), figure(account.E), figure(s.ClPri),
      figure(s.TIC), figure(s.TPC), figure(s.TEC));
}
