// The decimal reader over a text in memory: which bytes make the number,
// and its value correctly rounded to single precision from any number of
// digits.
#include "dialogue_decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>

namespace {

// A text read as the console's input is, with what is left after the read.
class Text {
 public:
  explicit Text(std::string text) : text_(std::move(text)) {}
  int peek(std::size_t k) const {
    return pos_ + k < text_.size() ? static_cast<unsigned char>(text_[pos_ + k])
                                   : -1;
  }
  void advance(std::size_t n) { pos_ += n; }
  std::string rest() const { return text_.substr(pos_); }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

std::string bits(float f) {
  char b[64];
  std::snprintf(b, sizeof b, "%a", static_cast<double>(f));
  return b;
}

struct FloatCase {
  const char* input;
  bool stored;
  float value;       // when stored
  const char* left;  // what the next read meets
};

TEST(ReadDecimal, StoresTheLongestNumberAndLeavesTheRest) {
  const float inf = INFINITY;
  const FloatCase cases[] = {
      {"1.5e3", true, 1500.0f, ""},
      {"-7", true, -7.0f, ""},
      {"42\n", true, 42.0f, "\n"},
      {" 42", false, 0, " 42"},
      {"12abc", true, 12.0f, "abc"},
      {"abc", false, 0, "abc"},
      {"1e", true, 1.0f, "e"},
      {"1e+", true, 1.0f, "e+"},
      {"1E-2x", true, 0.01f, "x"},
      {"1e+x", true, 1.0f, "e+x"},
      {"1e+5 12", true, 100000.0f, " 12"},
      {"2.5E+2x", true, 250.0f, "x"},
      {"-", false, 0, "-"},
      {"+x", false, 0, "+x"},
      {".", false, 0, "."},
      {"-.", false, 0, "-."},
      {"-.5", true, -0.5f, ""},
      {"-0", true, -0.0f, ""},
      {".5.5", true, 0.5f, ".5"},
      {"5.", true, 5.0f, ""},
      {"+3.25 9", true, 3.25f, " 9"},
      {"inf", false, 0, "inf"},
      {"nan", false, 0, "nan"},
      {"0x10", true, 0.0f, "x10"},
      {"1e39", true, inf, ""},
      {"-1e39", true, -inf, ""},
      {"1e-50", true, 0.0f, ""},
      {"3.4028235e38", true, 3.4028235e38f, ""},
      {"3.4028236e38", true, inf, ""},
      {"1e999999999999999999999", true, inf, ""},
      {"1e-999999999999999999999", true, 0.0f, ""},
      {"0.7006492321624085354618647916449580656401e-45", true, 0.0f, ""},
      {"0.7006492321624085354618647916449580656402e-45", true, 1.4e-45f, ""},
      {"1e-40", true, 1e-40f, ""},
      {"7.1e-46", true, 1.4e-45f, ""},
      {"16777217", true, 16777216.0f, ""},
      {"16777219", true, 16777220.0f, ""},
      {"0.0099999998", true, 0.0099999998f, ""},
      {"", false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Text in(c.input);
    float v = -123.0f;
    EXPECT_EQ(readDecimal(in, v), c.stored);
    EXPECT_EQ(bits(v), bits(c.stored ? c.value : -123.0f));
    EXPECT_EQ(in.rest(), c.left);
  }
}

// Long inputs are held in bounded storage; the sticky digit must still decide
// halfway cases the way the exact value does.
TEST(ReadDecimal, LongNumbersRoundAsTheirExactValue) {
  const std::string zeros(400, '0');
  const struct {
    std::string input;
    float value;
  } cases[] = {
      {"16777217." + zeros, 16777216.0f},
      {"16777217." + zeros + "1", 16777218.0f},
      {"1677721" + zeros.substr(0, 200) + "e-200" + "", 1677721.0f},
      {"0." + zeros + "1e401", 1.0f},
      {"000" + zeros + "25", 25.0f},
      {"16777217" + zeros.substr(0, 120) + "1e-121", 16777218.0f},
      {"16777217" + zeros.substr(0, 120) + "0e-121", 16777216.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    Text in(c.input);
    float v = 0;
    ASSERT_TRUE(readDecimal(in, v));
    EXPECT_EQ(bits(v), bits(c.value));
    EXPECT_EQ(in.rest(), "");
  }
}

// The C library's strtof rounds correctly; random decimals of every length
// and exponent must agree with it.
TEST(ReadDecimal, AgreesWithStrtofOnRandomDecimals) {
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<int> digit(0, 9), len(1, 160), exp(-60, 45);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int n = len(rng);
    for (int k = 0; k < n; ++k) text += static_cast<char>('0' + digit(rng));
    if (i % 3 == 0) text.insert(static_cast<std::size_t>(n / 2), ".");
    text += "e" + std::to_string(exp(rng) - n / 2);
    Text in(text);
    float v = 0;
    ASSERT_TRUE(readDecimal(in, v)) << text;
    ASSERT_EQ(bits(v), bits(std::strtof(text.c_str(), nullptr))) << text;
  }
}

}  // namespace
