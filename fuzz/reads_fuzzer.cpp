// Runs the number and word reads over arbitrary bytes and checks every number
// read against the C library's strtof: on decimal text the read must take
// exactly the text strtof takes, and store the value strtof gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "dialogue_console.h"
#include "memory_terminal.h"

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// The text a successful read consumed, without the white space it skipped.
std::string consumed(std::string_view before, std::string_view after) {
  std::string_view taken = before.substr(0, before.size() - after.size());
  while (!taken.empty() && isSpace(taken.front())) taken.remove_prefix(1);
  return std::string(taken);
}

// The byte of text at k, or NUL past its end, where strtof stops too.
char at(const std::string& text, std::size_t k) {
  return k < text.size() ? text[k] : '\0';
}

// A decimal digit, as strtof and the read take one.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

void checkFloat(const std::string& before) {
  float v = 0;
  const bool stored = scanFloat(v);
  const std::string after = unreadInput();
  const std::size_t taken = before.size() - after.size();
  std::size_t i = 0;
  while (isSpace(at(before, i))) ++i;
  if (at(before, i) == '+' || at(before, i) == '-') ++i;
  // A number starts with a digit, or with a point and a digit.
  const bool number = isDigit(at(before, i)) ||
                      (at(before, i) == '.' && isDigit(at(before, i + 1)));
  if (stored != number) __builtin_trap();
  if (!stored) {
    // A failed read consumes only white space.
    for (char c : std::string_view(before).substr(0, taken))
      if (!isSpace(c)) __builtin_trap();
    return;
  }
  // strtof takes 0x as the start of a hexadecimal number, the read as 0.
  if (at(before, i) == '0' &&
      (at(before, i + 1) == 'x' || at(before, i + 1) == 'X'))
    return;
  // On decimal text the read ends where strtof ends, with strtof's value.
  char* end = nullptr;
  const float expected = std::strtof(before.c_str(), &end);
  if (static_cast<std::size_t>(end - before.c_str()) != taken) __builtin_trap();
  if (std::memcmp(&v, &expected, sizeof v) != 0) __builtin_trap();
}

void checkShort(const std::string& before) {
  std::int16_t v = 0;
  if (!scanShort(v)) return;
  const std::string text = consumed(before, unreadInput());
  const long long wide = std::strtoll(text.c_str(), nullptr, 10);
  const long long expected = wide > 32767    ? 32767
                             : wide < -32768 ? -32768
                                             : wide;
  if (v != expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  startMemoryTerminal(
      std::string_view(reinterpret_cast<const char*>(data), size));
  // Each round ends with a word read, which consumes at least one byte, or
  // all that is left when only white space is, so the loop always finishes.
  while (!unreadInput().empty()) {
    checkFloat(unreadInput());
    checkShort(unreadInput());
    signed char word = 0;
    const std::size_t left = unreadInput().size();
    if (scanWord(word) && unreadInput().size() >= left) __builtin_trap();
  }
  return 0;
}
