// The account record, the installment mode table and the entry screen.
#include "account.h"

#include "dialogue_console.h"

Account account;

namespace {

// One row of the mode table: the answer letter that chooses the mode (its
// lower case does too), its line in the entry screen's menu, its label on
// the summary screen and the divisor of its rate per period.
struct ModeRow {
  InstallmentMode mode;
  char letter;
  const char* menuLine;
  const char* label;
  double divisor;
};

// Every mode, in code order; Monthly is also every answer not listed.
constexpr ModeRow kModes[] = {
    {Monthly, 'M', "    M - Monthly\n", "Monthly\n", 1200.0},
    {Quarterly, 'Q', "    Q - Quarterly\n", "Quarterly\n", 400.0},
    {HalfYearly, 'H', "    H - Half Yearly\n", "Half Yearly\n", 200.0},
    {Yearly, 'Y', "    Y - Yearl\n", "Yearly\n", 100.0},
};

// The row of a mode code; Monthly's for a code that is none, such as the 0
// held before the first entry.
const ModeRow& modeRow(std::int16_t mode) {
  return mode >= Monthly && mode <= Yearly ? kModes[mode - Monthly] : kModes[0];
}

}  // namespace

InstallmentMode modeFromAnswer(signed char answer) {
  for (const ModeRow& row : kModes)
    if (answer == row.letter || answer == row.letter - 'A' + 'a')
      return row.mode;
  return Monthly;
}

const char* modeLabel(std::int16_t mode) { return modeRow(mode).label; }

double modeDivisor(std::int16_t mode) { return modeRow(mode).divisor; }

void getUserInput() {
  clrscr();
  cprintf("Please Enter the details of the new Account\n");
  cprintf("===========================================\n");
  cprintf("Principal        Rs.: \a ");
  scanFloat(account.P);
  cprintf("Interest Rate       : \a");
  scanFloat(account.I);
  cprintf("No. of Installments : \a");
  scanShort(account.N);
  cprintf("Mode of Installment  \n");
  for (const ModeRow& row : kModes) cprintf("%s", row.menuLine);
  cprintf("____________________: \a");
  // An answer that cannot be read leaves mode at 0, which maps to Monthly.
  signed char mode = 0;
  scanWord(mode);
  account.M = modeFromAnswer(mode);
  cprintf("EMI Amount       Rs.: \a");
  scanFloat(account.E);
}
