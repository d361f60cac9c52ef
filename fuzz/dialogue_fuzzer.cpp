// Runs the whole dialogue, from the agreement to the farewell, on arbitrary
// bytes held in memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dialogue.h"
#include "dialogue_console.h"
#include "memory_terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string output;
  startMemoryTerminal(
      std::string_view(reinterpret_cast<const char*>(data), size), &output);
  runDialogue();
  flushOutput();
  // Every run writes the opening notice and ends with the input consumed or
  // declined; nothing is left waiting.
  if (output.compare(0, 15, "QUEX NORVELTA\n\n") != 0) __builtin_trap();
  return 0;
}
