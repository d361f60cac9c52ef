// How the single-key read tells that the bytes it has make one whole key
// press: terminals send a key as one byte, an escape sequence or a UTF-8
// character, and its bytes may arrive apart.
#pragma once

#include <cstddef>

// True when the n bytes so far (n at least 1) hold a whole key press: one
// byte, an escape sequence (CSI up to its final byte, SS3 and one byte, or
// ESC and a key as Alt sends it), or one UTF-8 character, a malformed one
// ending where its next byte cannot continue it.
bool wholeKey(const unsigned char* key, std::size_t n);
