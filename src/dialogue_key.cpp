// Key assembly for the single-key read.
#include "dialogue_key.h"

bool wholeKey(const unsigned char* key, std::size_t n) {
  if (key[0] == 0x1b) {
    if (n < 2) return false;
    if (key[1] == '[') {
      // The scan starts past '[', which is 0x5b and would itself pass as a final byte.
      for (std::size_t i = 2; i < n; ++i)
        if (key[i] >= 0x40 && key[i] <= 0x7e) return true;
      return false;
    }
    if (key[1] == 'O') return n >= 3;
    return true;
  }
  if (key[0] >= 0xc0 && key[0] < 0xf8) {
    const std::size_t length = key[0] >= 0xf0 ? 4 : key[0] >= 0xe0 ? 3 : 2;
    // A byte that cannot continue the character ends it early: 0xe2 then 'z' is whole at two
    // bytes, not three.
    for (std::size_t i = 1; i < n && i < length; ++i)
      if ((key[i] & 0xc0) != 0x80) return true;
    return n >= length;
  }
  return true;
}
