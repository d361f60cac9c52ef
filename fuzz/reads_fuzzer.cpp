// Runs the number and word reads over arbitrary bytes and checks every number
// read against the C library's strtof on exactly the text it consumed.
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

void checkFloat(const std::string& before) {
  float v = 0;
  const bool stored = scanFloat(v);
  const std::string after = unreadInput();
  if (!stored) {
    // A failed read consumes only white space.
    for (char c :
         std::string_view(before).substr(0, before.size() - after.size()))
      if (!isSpace(c)) __builtin_trap();
    return;
  }
  const std::string text = consumed(before, after);
  char* end = nullptr;
  const float expected = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size()) __builtin_trap();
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
