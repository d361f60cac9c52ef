// The session generator.
#include "sessions.h"

#include <random>

namespace {

// All choices come from one engine in sequence, so adding or removing a draw changes everything
// generated after it. The distribution's method is left to the standard library, so another
// library may build other sessions from the same seed.
class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}

  // Both ends are included, and lo must not exceed hi.
  int between(int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
  }

  bool chance(int percent) { return between(1, 100) <= percent; }

  // A decimal amount: digits, sometimes a fraction, sometimes a sign or an
  // exponent.
  std::string amount(int maxDigits) {
    std::string s;
    if (chance(5)) s += '-';
    const int digits = between(1, maxDigits);
    // The first digit is drawn from 1 to 9, so the number has no leading zero.
    for (int i = 0; i < digits; ++i)
      s += static_cast<char>('0' + between(i == 0 ? 1 : 0, 9));
    if (chance(60)) {
      s += '.';
      const int decimals = between(1, 4);
      for (int i = 0; i < decimals; ++i)
        s += static_cast<char>('0' + between(0, 9));
    }
    if (chance(5)) s += "e" + std::to_string(between(-3, 3));
    return s;
  }

  // An amount that is hard to convert exactly: many digits, a power of ten
  // near the ends of single range, or a value on or near a halfway point
  // between two floats or two printed hundredths.
  std::string hardAmount() {
    switch (between(0, 3)) {
      case 0: {
        std::string s = amount(9);
        const int more = between(20, 140);
        if (s.find('.') == std::string::npos) s += '.';
        for (int i = 0; i < more; ++i)
          s += static_cast<char>('0' + between(0, 9));
        return s;
      }
      // The exponents run past both ends of single range: 5.0e-50 reads as zero and 5.0e40 as
      // infinity.
      case 1:
        return std::to_string(between(1, 9)) + "." +
               std::to_string(between(0, 99999)) + "e" +
               std::to_string(between(-50, 40));
      case 2:
        // For example, 16777217 lies halfway between the floats 16777216 and 16777218 and goes to
        // the even one, 16777216. 3.4028235e38 still reads as the largest float, while
        // 3.4028236e38 overflows.
        return pick({"0.125", "2.675", "1.005", "100000.125", "16777217",
                     "16777219", "0.015", "8884.885", "3.4028235e38",
                     "3.4028236e38", "1e-45", "7e-46", "7.006492321624086e-46",
                     "1.1754943e-38", ".5e-40"});
      default:
        return "0." +
               std::string(static_cast<std::size_t>(between(1, 60)), '0') +
               std::to_string(between(1, 999999));
    }
  }

  // The list must not be empty, or between would get an upper end of -1.
  std::string pick(std::initializer_list<const char*> words) {
    auto it = words.begin();
    std::advance(it, between(0, static_cast<int>(words.size()) - 1));
    return *it;
  }

 private:
  std::mt19937 rng_;
};

}  // namespace

std::string randomSession(std::uint32_t seed) {
  Gen g(seed);
  // No word here starts with a small n, which would end the session at the agreement.
  std::string s = g.pick({"y", "Y", "ok", "N", "yes"}) + "\n";
  const int accounts = g.between(1, 3);
  int N = 10;
  for (int a = 0; a < accounts; ++a) {
    const std::string sep = g.chance(50) ? " " : "\n";
    // About 70% of accounts get an ordinary count, 9% get zero or less, and 21% get a long one, up
    // to the largest 16-bit short.
    if (g.chance(70))
      N = g.between(1, 480);
    else if (g.chance(30))
      N = g.between(-3, 0);
    else
      N = g.between(481, 32767);
    const bool hard = g.chance(15);
    // The fields follow the order of the prompts: principal, rate, count, mode, EMI.
    s += (hard && g.chance(50) ? g.hardAmount() : g.amount(7)) + sep +
         (hard && g.chance(30) ? g.hardAmount() : g.amount(2)) + sep +
         std::to_string(N) + sep +
         g.pick({"m", "M", "q", "Q", "h", "H", "y", "Y", "x", "monthly", "Half",
                 "5"}) +
         sep + (hard && g.chance(50) ? g.hardAmount() : g.amount(6)) + "\n";
    const int queries = g.between(1, 4);
    for (int q = 0; q < queries; ++q) {
      // Keeps the range for the query valid when N is zero or negative.
      const int hi = N > 0 ? N : 1;
      s += std::to_string(g.chance(10)   ? g.between(-5, 0)
                          : g.chance(10) ? g.between(hi, hi + 50)
                                         : g.between(1, hi)) +
           "\n";
      // Every query but the last is followed by a yes, so three queries give two yeses and then a
      // word that leaves the loop.
      s += (q + 1 < queries ? g.pick({"y", "Y", "yes"})
                            : g.pick({"n", "N", "x", "no"})) +
           "\n";
    }
    // The same pattern for accounts, so the last answer leads to the farewell.
    s += (a + 1 < accounts ? g.pick({"y", "Y"}) : g.pick({"n", "x"})) + "\n";
  }
  return s;
}
