// The session generator.
#include "sessions.h"

#include <random>

namespace {

class Gen {
 public:
  explicit Gen(std::uint32_t seed) : rng_(seed) {}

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
  std::string s = g.pick({"y", "Y", "ok", "N", "yes"}) + "\n";
  const int accounts = g.between(1, 3);
  int N = 10;
  for (int a = 0; a < accounts; ++a) {
    const std::string sep = g.chance(50) ? " " : "\n";
    if (g.chance(70))
      N = g.between(1, 480);
    else if (g.chance(30))
      N = g.between(-3, 0);
    else
      N = g.between(481, 32767);
    s += g.amount(7) + sep + g.amount(2) + sep + std::to_string(N) + sep +
         g.pick({"m", "M", "q", "Q", "h", "H", "y", "Y", "x", "monthly", "Half",
                 "5"}) +
         sep + g.amount(6) + "\n";
    const int queries = g.between(1, 4);
    for (int q = 0; q < queries; ++q) {
      const int hi = N > 0 ? N : 1;
      s += std::to_string(g.chance(10)   ? g.between(-5, 0)
                          : g.chance(10) ? g.between(hi, hi + 50)
                                         : g.between(1, hi)) +
           "\n";
      s += (q + 1 < queries ? g.pick({"y", "Y", "yes"})
                            : g.pick({"n", "N", "x", "no"})) +
           "\n";
    }
    s += (a + 1 < accounts ? g.pick({"y", "Y"}) : g.pick({"n", "x"})) + "\n";
  }
  return s;
}
