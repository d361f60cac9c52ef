// The loan account record and the screen on which a new account is entered.
#pragma once

#include <cstdint>

// Installment modes with their codes 1 to 4.
enum InstallmentMode : std::int16_t {
  Monthly = 1,
  Quarterly = 2,
  HalfYearly = 3,
  Yearly = 4,
};

// The one loan account the program works on; every screen reads and writes it
// directly and a new account is entered over the old one.
struct Account {
  float P = 0;         // principal lent, in rupees
  float I = 0;         // yearly interest rate, in percent
  std::int16_t N = 0;  // number of installments
  std::int16_t M = 0;  // InstallmentMode code, 0 until the first entry
  float E = 0;         // EMI paid at every installment, as the user typed it
  float IR = 0;        // interest per period as a fraction of the principal
};

extern Account account;

// Maps the first character of a mode answer to its mode; anything not listed
// is Monthly.
InstallmentMode modeFromAnswer(signed char answer);

// Returns the summary screen's label line for a mode code.
const char* modeLabel(std::int16_t mode);

// Returns 100 times the number of periods a year for a mode code, the divisor
// that turns the yearly percentage into the rate per period.
double modeDivisor(std::int16_t mode);

// Runs the entry screen: takes P, I, N, the mode and E from the user; a field
// whose read fails keeps its value.
void getUserInput();
