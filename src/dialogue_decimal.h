// The decimal reader: a number of any length, read byte by byte from a
// stream into bounded storage and correctly rounded to single precision.
// The console reads its input through it; the grammar is a template over
// the stream, so that every byte it asks for is a direct call (a read that
// waits must never be reached through a function pointer in the
// WebAssembly build).
#pragma once

#include <cstddef>

// A decimal significand of any length held in bounded storage: the leading
// significant digits, the power of ten they are scaled by, and whether any
// digit dropped beyond them was not zero. A binary32 rounding boundary has
// at most 113 significant digits, so keeping 128 and a sticky digit after
// them rounds every input exactly.
class Decimal {
 public:
  // Takes the next digit before the decimal point.
  void addIntegerDigit(int d);

  // Takes the next digit after the decimal point.
  void addFractionDigit(int d);

  // Scales the value by ten to the power e.
  void addExponent(long long e);

  // Returns the value correctly rounded to single precision, or an infinity
  // when it lies beyond single range.
  float toFloat(bool negative) const;

 private:
  static constexpr int kKept = 128;

  bool keep(int d);
  float magnitude() const;

  char digits_[kKept];
  int count_ = 0;
  long long scale_ = 0;
  bool sticky_ = false;
};

// A decimal digit, whatever the locale.
inline bool isDecimalDigit(int c) { return c >= '0' && c <= '9'; }

// Reads an optional sign, digits with an optional point and fraction, and an
// exponent that is taken only where a digit follows its sign, from in, whose
// peek(k) returns the byte k places ahead of the next unread one (-1 past the
// end) and advance(n) consumes n of them. Returns false and consumes nothing
// when the bytes begin no number; it looks at most two bytes past what it
// takes.
template <typename Stream>
bool readDecimal(Stream& in, float& value) {
  std::size_t k = 0;
  const int sign = in.peek(0);
  if (sign == '+' || sign == '-') k = 1;
  const int first = in.peek(k);
  if (!isDecimalDigit(first) &&
      !(first == '.' && isDecimalDigit(in.peek(k + 1))))
    return false;
  in.advance(k);
  Decimal number;
  int c;
  while (isDecimalDigit(c = in.peek(0))) {
    number.addIntegerDigit(c - '0');
    in.advance(1);
  }
  if (c == '.') {
    in.advance(1);
    while (isDecimalDigit(c = in.peek(0))) {
      number.addFractionDigit(c - '0');
      in.advance(1);
    }
  }
  if (c == 'e' || c == 'E') {
    const int esign = in.peek(1);
    const std::size_t j = (esign == '+' || esign == '-') ? 2 : 1;
    if (isDecimalDigit(in.peek(j))) {
      in.advance(j);
      long long e = 0;
      while (isDecimalDigit(c = in.peek(0))) {
        if (e < 100000000000LL) e = e * 10 + (c - '0');
        in.advance(1);
      }
      number.addExponent(esign == '-' ? -e : e);
    }
  }
  value = number.toFloat(sign == '-');
  return true;
}
