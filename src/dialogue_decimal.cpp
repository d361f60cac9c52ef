// The decimal reader's rounding: the digits kept, handed to the C library's
// strtof.
#include "dialogue_decimal.h"

#include <charconv>  // integers only: templates compiled into the program
#include <cstdlib>
#include <cstring>
#include <limits>

// The two conversions between binary and decimal text, the C library's
// strtof (here) and vsnprintf (the console's cprintf) on every build. Both
// must be exact, so that every build prints the same bytes: a float is read
// as the nearest binary32 to its decimal value, and a double is printed from
// its exact binary value, rounding to nearest with ties to even. Each C
// library the program is built with does both: glibc (every Debian
// architecture) and musl (the WebAssembly build) round strtof correctly from
// any number of digits and convert the exact value in printf with
// multiple-precision arithmetic; MinGW-w64 does so in its own strtof and
// printf, which its C++ headers choose over the Windows runtime's (libstdc++
// needs C99's). The Windows runtime's are not exact: they round a halfway
// 0.125 up to 0.13, and read 16777217.0000000001 through a double to
// 16777216 (as Wine has them). The exact_numbers transcript holds cases like
// these. The program never calls setlocale, so the C locale holds
// throughout: the decimal point is '.', whatever the environment says.
// Neither conversion is in the C++ runtime library, so the program does not
// load it.
#if defined(__MINGW32__) && !__USE_MINGW_ANSI_STDIO
#error "MinGW-w64's own printf and strtof are needed: the runtime's are inexact"
#endif

namespace {

constexpr long long kScaleLimit = 1000000000000LL;

// Holds a power of ten within bounds no input can matter beyond.
long long saturated(long long s) {
  if (s > kScaleLimit) return kScaleLimit;
  if (s < -kScaleLimit) return -kScaleLimit;
  return s;
}

// Converts text, nonzero significant digits followed by "e", a power of ten
// and a NUL, to the nearest float: an infinity beyond the largest float, a
// zero below half the smallest.
float nearestFloat(const char* text) { return std::strtof(text, nullptr); }

}  // namespace

void Decimal::addIntegerDigit(int d) {
  if (count_ == 0 && d == 0) return;
  if (!keep(d)) scale_ = saturated(scale_ + 1);
}

void Decimal::addFractionDigit(int d) {
  if (count_ == 0 && d == 0) {
    scale_ = saturated(scale_ - 1);
    return;
  }
  if (keep(d)) scale_ = saturated(scale_ - 1);
}

void Decimal::addExponent(long long e) { scale_ = saturated(scale_ + e); }

float Decimal::toFloat(bool negative) const {
  float v = magnitude();
  return negative ? -v : v;
}

// Stores a significant digit; false when it is past the kept ones.
bool Decimal::keep(int d) {
  if (count_ < kKept) {
    digits_[count_++] = static_cast<char>('0' + d);
    return true;
  }
  if (d != 0) sticky_ = true;
  return false;
}

// The value without its sign, rounded to the nearest float.
float Decimal::magnitude() const {
  if (count_ == 0) return 0.0f;
  char text[kKept + 32];
  std::memcpy(text, digits_, static_cast<std::size_t>(count_));
  int len = count_;
  long long scale = scale_;
  if (sticky_) {
    text[len++] = '1';
    scale -= 1;
  }
  // The power of ten of the leading digit decides values far outside the
  // single range without asking the converter.
  const long long lead = scale + len - 1;
  if (lead > 39) return std::numeric_limits<float>::infinity();
  if (lead < -46) return 0.0f;
  text[len++] = 'e';
  const auto exp = std::to_chars(text + len, text + sizeof text - 1, scale);
  *exp.ptr = '\0';
  return nearestFloat(text);
}
