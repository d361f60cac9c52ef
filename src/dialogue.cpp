// The dialogue flow that drives the three screens over the shared account.
#include "dialogue.h"

#include "account.h"
#include "dialogue_console.h"
#include "reports.h"

namespace {

// Writes the credit and contact lines shared by the notice and the farewell.
void writeCredits() {
  cprintf("Written by the NORVELTA developers\n");
  cprintf(
      "Questions and reports: see the README in share/doc/norvelta or "
      "beside norvelta.exe\n\n\n");
}

// Writes the title, credits, the notice paragraph and the agreement question.
void writeOpeningNotice() {
  cprintf("QUEX NORVELTA\n\n");
  writeCredits();
  cprintf(
      "This tool shows where an installment loan stands at any "
      "installment you name: the principal before and after it, that "
      "period's interest, how the EMI splits into interest and principal, "
      "and the totals collected so far. ");
  cprintf(
      "The EMI is your own figure, the amount you actually pay; it is "
      "never worked out for you. ");
  cprintf(
      "Amounts are worked in single precision, to about seven "
      "significant digits, so they drift from an exact schedule: on loans "
      "of one lakh to five crores over terms of up to 30 years, with EMIs "
      "from 10 %% below to 25 %% above the one that repays the loan over its "
      "term, by at most 2 rupees per lakh lent at yearly rates up to 12 %%, "
      "40 rupees up to 24 %% and 1,100 rupees up to 36 %%. The figures are a "
      "guide, not an offer.");
  cprintf("\n\n");
  cprintf("Agree ?(n to exit)");
}

// Reads a yes/no answer; a question that can no longer be answered, because
// the input has ended, counts as declined.
signed char readAnswer() {
  signed char answer = 0;
  if (!scanWord(answer)) return 'n';
  return answer;
}

// True for an answer that asks to go on.
bool isYes(signed char answer) { return answer == 'y' || answer == 'Y'; }

// Clears the screen and writes the farewell with its key prompt.
void writeFarewell() {
  clrscr();
  cprintf("Thank You For Using\n");
  cprintf("NORVELTA\n");
  writeCredits();
  cprintf("Press any key to exit...\a");
}

}  // namespace

void runDialogue() {
  account = Account{};
  account.N = 10;
  writeOpeningNotice();
  signed char p2 = readAnswer();
  if (p2 == 'n') return;
  signed char p = 0;
  do {
    getUserInput();
    do {
      displayUserInput();
      Installment();
      cprintf("Do you want to continue (y/n)?\a ");
      p2 = readAnswer();
    } while (isYes(p2));
    cprintf("Do you want to continue with new account (y/n)?\a ");
    p = readAnswer();
  } while (isYes(p));
  writeFarewell();
  getch();
}
