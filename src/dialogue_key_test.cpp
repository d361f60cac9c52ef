// Key assembly: a key press is whole only once its last byte is in, however
// its bytes are split, and never takes a byte of the key after it.
#include "dialogue_key.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// True when the first n bytes of text make a whole key.
bool whole(const std::string& text, std::size_t n) {
  return wholeKey(reinterpret_cast<const unsigned char*>(text.data()), n);
}

// Each key whole at its last byte and at no split point before it.
TEST(WholeKey, IsWholeOnlyAtItsLastByteWhereverItIsSplit) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"letter", "k"},
      {"control byte", "\x03"},
      {"DEL", "\x7f"},
      {"up arrow", "\033[A"},
      {"F5", "\033[15~"},
      {"ctrl-up", "\033[1;5A"},
      {"Home", "\033[H"},
      {"keypad F1", "\033OP"},
      {"Alt-x", "\033x"},
      {"Alt-Esc", "\033\033"},
      {"e acute", "\xc3\xa9"},
      {"euro sign", "\xe2\x82\xac"},
      {"emoji", "\xf0\x9f\x99\x82"},
      // The first and last characters of each length.
      {"U+0080", "\xc2\x80"},
      {"U+07FF", "\xdf\xbf"},
      {"U+0800", "\xe0\xa0\x80"},
      {"U+FFFF", "\xef\xbf\xbf"},
      {"U+10000", "\xf0\x90\x80\x80"},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf"},
      {"lone continuation byte", "\x80"},
      {"byte that starts no character", "\xf8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t n = 1; n < c.bytes.size(); ++n)
      EXPECT_FALSE(whole(c.bytes, n)) << "split after byte " << n;
    EXPECT_TRUE(whole(c.bytes, c.bytes.size()));
    // The next key's bytes are no part of it.
    EXPECT_TRUE(whole(c.bytes + "z", c.bytes.size()));
  }
}

// A character cut short by a byte that cannot continue it ends there: the
// read never waits for bytes that will not come.
TEST(WholeKey, MalformedCharacterEndsAtTheByteThatCannotContinueIt) {
  const struct {
    const char* name;
    std::string bytes;
    std::size_t wholeAt;
  } cases[] = {
      {"two-byte start, then a letter", "\xc3z", 2},
      {"three-byte start, one continuation, then a letter", "\xe2\x82z", 3},
      {"four-byte start, then ESC", "\xf0\033", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t n = 1; n < c.wholeAt; ++n) EXPECT_FALSE(whole(c.bytes, n));
    EXPECT_TRUE(whole(c.bytes, c.wholeAt));
  }
}

}  // namespace
