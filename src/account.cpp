// The account record, the installment mode table and the entry screen.
#include "account.h"

#include "dialogue_console.h"

Account account;

InstallmentMode modeFromAnswer(signed char answer) {
  switch (answer) {
    case 'H':
    case 'h':
      return HalfYearly;
    case 'Q':
    case 'q':
      return Quarterly;
    case 'Y':
    case 'y':
      return Yearly;
    default:
      return Monthly;
  }
}

const char* modeLabel(std::int16_t mode) {
  switch (mode) {
    case Quarterly:
      return "Quarterly\n";
    case HalfYearly:
      return "Half Yearly\n";
    case Yearly:
      return "Yearly\n";
    default:
      return "Monthly\n";
  }
}

double modeDivisor(std::int16_t mode) {
  switch (mode) {
    case Quarterly:
      return 400.0;
    case HalfYearly:
      return 200.0;
    case Yearly:
      return 100.0;
    default:
      return 1200.0;
  }
}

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
  cprintf("    M - Monthly\n");
  cprintf("    Q - Quarterly\n");
  cprintf("    H - Half Yearly\n");
  cprintf("    Y - Yearl\n");
  cprintf("____________________: \a");
  // An answer that cannot be read leaves mode at 0, which maps to Monthly.
  signed char mode = 0;
  scanWord(mode);
  account.M = modeFromAnswer(mode);
  cprintf("EMI Amount       Rs.: \a");
  scanFloat(account.E);
}
