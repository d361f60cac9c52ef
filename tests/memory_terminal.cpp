// The terminal interface over memory, linked into the unit tests and fuzzers
// in place of the POSIX or Windows terminal.
#include "memory_terminal.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "dialogue_console_state.h"

namespace {

struct Memory {
  std::string input;
  std::size_t given = 0;  // bytes of input handed to the console
  std::string* output = nullptr;
  std::string errors;
  MemoryTerminalOptions options;
  int failure = 0;
  bool endMet = false;
  bool dropped = false;  // the last read was the one after the stop
  std::optional<std::string> keyPrompt;  // what the last key read was given
};

Memory memory;

// Ends the input the way the options say, once, then goes on with the bytes
// after the end; returns 0, the count of a read that meets the end.
std::size_t endOfInput() {
  memory.failure = memory.options.failure;
  if (!memory.endMet) memory.input += memory.options.afterTheEnd;
  memory.endMet = true;
  return 0;
}

}  // namespace

void startMemoryTerminal(std::string_view input, std::string* output,
                         const MemoryTerminalOptions& options) {
  memory.input.assign(input.data(), input.size());
  memory.given = 0;
  memory.output = output;
  memory.errors.clear();
  memory.options = options;
  memory.failure = 0;
  memory.endMet = false;
  memory.dropped = false;
  memory.keyPrompt.reset();
  console = ConsoleState{};
}

std::string unreadInput() {
  const ConsoleInput& in = console.in;
  std::string rest(reinterpret_cast<const char*>(in.chunk + in.pos),
                   in.end + in.held - in.pos);
  rest.append(memory.input, memory.given, std::string::npos);
  return rest;
}

const std::string& memoryTerminalErrors() { return memory.errors; }

const std::optional<std::string>& memoryTerminalKeyPrompt() {
  return memory.keyPrompt;
}

TerminalInfo detectTerminal() { return memory.options.claims; }

std::size_t terminalRead(unsigned char* buffer, std::size_t size, const char*,
                         std::size_t) {
  const std::size_t stop = memory.options.stopAt;
  memory.dropped = memory.given == stop;
  if (memory.given == memory.input.size()) return endOfInput();
  std::size_t n = std::min(size, memory.input.size() - memory.given);
  if (memory.given < stop) n = std::min(n, stop - memory.given);
  if (memory.options.cut != 0) n = std::min(n, memory.options.cut);
  if (memory.options.byLine) {
    const std::size_t line = memory.input.find('\n', memory.given);
    if (line != std::string::npos) n = std::min(n, line + 1 - memory.given);
  }
  std::memcpy(buffer, memory.input.data() + memory.given, n);
  memory.given += n;
  return n;
}

bool terminalDroppedLine() { return memory.dropped; }

bool terminalWrite(const char* data, std::size_t size) {
  memory.failure = memory.options.writeFailure;
  if (memory.failure != 0) return false;
  if (memory.output != nullptr) memory.output->append(data, size);
  return true;
}

int terminalReadKey(const char* prompt, std::size_t size) {
  memory.keyPrompt.emplace(prompt, size);
  if (memory.given == memory.input.size()) {
    endOfInput();
    return -1;
  }
  const int key = static_cast<unsigned char>(memory.input[memory.given++]);
  memory.failure = memory.options.modesFailure;
  return memory.failure != 0 ? kTerminalModesLost : key;
}

int terminalFailure() { return memory.failure; }

void terminalReportFailure(const char* text, std::size_t size) {
  memory.errors.append(text, size);
}

const char* terminalClearScreen(void (*flush)()) {
  if (!memory.options.clearsByCall) return kClearSequence;
  flush();
  if (memory.output != nullptr) memory.output->append(kClearedByCall);
  return nullptr;
}
