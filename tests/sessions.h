// Random but well-formed sessions: every answer is a plain token that any
// scanf-like reader takes the same way, and every session runs to its end.
#pragma once

#include <cstdint>
#include <string>

// Returns the input of one session, the same for the same seed.
std::string randomSession(std::uint32_t seed);
