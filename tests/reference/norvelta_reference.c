/* A plain C rendering of the NORVELTA dialogue over the C library's scanf and
 * printf, for piped use only: it clears nothing and reads the farewell key
 * with getchar. The tests compare the real program with it on well-formed
 * sessions, and the benchmark times both on the same session. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

/* The steps of the dialogue share this one record, and each scanf writes straight into it. A read
   that fails leaves its field as it was, so a second account inherits the figure of the first. */
static struct {
  float P, I;
  short N, M;
  float E, IR;
} acct;

static char word[256];

/* An amount as printed: a NaN without its sign, which printf would show and
 * which depends on the hardware that made the NaN. */
static double amount(float v) { return v != v ? fabs(v) : v; }

/* The width 255 leaves room for the closing zero. A longer word is split, and its rest is what the
   next read gets. At the end of the input the result is false and word keeps its old text. */
static int readWord(void) { return scanf("%255s", word) == 1; }

static void credits(void) {
  printf("Written by the NORVELTA developers\n");
  printf(
      "Questions and reports: see the README in share/doc/norvelta or "
      "beside norvelta.exe\n\n\n");
}

static void getUserInput(void) {
  printf("Please Enter the details of the new Account\n");
  printf("===========================================\n");
  printf("Principal        Rs.: \a ");
  scanf("%f", &acct.P);
  printf("Interest Rate       : \a");
  scanf("%f", &acct.I);
  printf("No. of Installments : \a");
  scanf("%hd", &acct.N);
  printf("Mode of Installment  \n");
  printf("    M - Monthly\n");
  printf("    Q - Quarterly\n");
  printf("    H - Half Yearly\n");
  printf("    Y - Yearl\n");
  printf("____________________: \a");
  /* Without this, an input that ends here would leave the previous answer in word and the switch
     would act on it. An empty word falls to the monthly default. */
  word[0] = 0;
  readWord();
  /* Only the first letter counts, so "Half" gives 3, while "5" or "x" gives 1. */
  switch (word[0]) {
    case 'H':
    case 'h':
      acct.M = 3;
      break;
    case 'Q':
    case 'q':
      acct.M = 2;
      break;
    case 'Y':
    case 'y':
      acct.M = 4;
      break;
    default:
      acct.M = 1;
      break;
  }
  printf("EMI Amount       Rs.: \a");
  scanf("%f", &acct.E);
}

static void displayUserInput(void) {
  printf("DETAILS OF ACCOUNT\n");
  printf("Principal             Rs.: %15.2f\n", amount(acct.P));
  printf("Interest Rate            : %15.2f\n", amount(acct.I));
  printf("No. of Installments      : %15d\n", acct.N);
  printf("Mode of Installment      : ");
  /* Besides naming the mode, this sets the rate that Installment uses, so it must run first. A
     yearly 12 becomes 0.01 a month, 0.03 a quarter, 0.06 a half year or 0.12 a year, divided in
     double and then rounded to float. */
  switch (acct.M) {
    case 2:
      printf("Quarterly\n");
      acct.IR = (float)(acct.I / 400.0);
      break;
    case 3:
      printf("Half Yearly\n");
      acct.IR = (float)(acct.I / 200.0);
      break;
    case 4:
      printf("Yearly\n");
      acct.IR = (float)(acct.I / 100.0);
      break;
    default:
      printf("Monthly\n");
      acct.IR = (float)(acct.I / 1200.0);
      break;
  }
  printf("EMI Amount            Rs.: %15.2f\n", amount(acct.E));
  printf("*********************************\n");
}

static void Installment(void) {
  /* Starting from 0 makes a failed read count as installment 1. */
  short insN = 0;
  int k;
  float curP, OpPri, IntAmt = 0, PriAmt = 0, ClPri, TIC = 0, TPC = 0, TEC = 0,
                     pi;
  printf("Enter the installment number (1 to %d) : \a", acct.N);
  scanf("%hd", &insN);
  if (insN < 1) insN = 1;
  /* The upper limit comes last and wins: with N 12, 99 becomes 12, but with N 0 even 1 becomes 0
     and the loop below does not run. */
  if (insN > acct.N) insN = acct.N;
  /* These starting values are what the statement shows when no installment is worked: opening and
     closing principal both equal P, and the totals stay 0. */
  curP = OpPri = ClPri = acct.P;
  /* Each pass takes interest on the running principal, and the rest of the EMI repays it. For
     100000 at 0.01 with an EMI of 8884.88, the first pass gives interest 1000, principal 7884.88
     and closing 92115.12, which opens the second. An EMI below the interest makes PriAmt negative,
     so the debt grows. */
  for (k = 1; k <= insN; k++) {
    OpPri = curP;
    IntAmt = curP * acct.IR;
    PriAmt = acct.E - IntAmt;
    ClPri = curP - PriAmt;
    TIC = TIC + IntAmt;
    TPC = TPC + PriAmt;
    TEC = TEC + acct.E;
    curP = ClPri;
  }
  pi = OpPri + IntAmt;
  printf("Account as per Installment Number %d\n", insN);
  printf("______________________________________\n");
  printf("Opening Principal Rs.:%15.2f\n", amount(OpPri));
  printf("(+)Interest       Rs.:%15.2f\n", amount(IntAmt));
  printf("TOTAL_____________Rs.:%15.2f\n", amount(pi));
  printf("(-)EMI\n");
  printf("(1)Interest       Rs.:%15.2f\n", amount(IntAmt));
  printf("(2)Principal      Rs.:%15.2f\n", amount(PriAmt));
  printf("TOTAL_____________Rs.:%15.2f\n", amount(acct.E));
  printf("=====================================\n");
  printf("Closing Principal Rs.:%15.2f\n", amount(ClPri));
  printf("_____________________________________\n\n");
  printf("Tot Interest Col  Rs.:%15.2f\n", amount(TIC));
  printf("Tot Principal Col Rs.:%15.2f\n", amount(TPC));
  printf("Tot EMI Col       Rs.:%15.2f\n", amount(TEC));
  printf("^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n");
}

/* The end of the input counts as "n", which declines the agreement and ends both loops in main. */
static char answer(void) { return readWord() ? word[0] : 'n'; }

int main(void) {
  char p, p2;
  /* The count to fall back on if the first account's N cannot be read. */
  acct.N = 10;
  printf("QUEX NORVELTA\n\n");
  credits();
  printf(
      "This tool shows where an installment loan stands at any installment "
      "you name: the principal before and after it, that period's "
      "interest, how the EMI splits into interest and principal, and the "
      "totals collected so far. ");
  printf(
      "The EMI is your own figure, the amount you actually pay; it is never "
      "worked out for you. ");
  printf(
      "Amounts are worked in single precision, to about seven "
      "significant digits, so they drift from an exact schedule: on loans "
      "of one lakh to five crores over terms of up to 30 years, with EMIs "
      "from 10 %% below to 25 %% above the one that repays the loan over its "
      "term, by at most 2 rupees per lakh lent at yearly rates up to 12 %%, "
      "40 rupees up to 24 %% and 1,100 rupees up to 36 %%. The figures are a "
      "guide, not an offer.");
  printf("\n\n");
  printf("Agree ?(n to exit)");
  /* Only a small n declines; "N" goes on. */
  if (answer() == 'n') exit(0);
  do {
    getUserInput();
    /* The inner loop asks about further installments of the same account, and the outer one reads
       a new account. */
    do {
      displayUserInput();
      Installment();
      printf("Do you want to continue (y/n)?\a ");
      p2 = answer();
    } while (p2 == 'y' || p2 == 'Y');
    printf("Do you want to continue with new account (y/n)?\a ");
    p = answer();
  } while (p == 'y' || p == 'Y');
  printf("Thank You For Using\n");
  printf("NORVELTA\n");
  credits();
  printf("Press any key to exit...\a");
  /* This usually takes the newline left behind the last answer, so piped input does not wait here. */
  getchar();
  exit(0);
}
