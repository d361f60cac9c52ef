// The entry point: runs the dialogue and ends with status 0 on both of its
// ways out, the declined agreement and the farewell key, or with status 1
// when a failure was said on standard error: the input could not be read
// (taken as its end), the output could not be written (the dialogue then
// ran to its end unseen), or the terminal modes could not be put back.
#include <cstdlib>

#include "dialogue.h"
#include "dialogue_console.h"

int main() {
  runDialogue();
  endOutput();
  // By exit rather than a return: the WebAssembly build's runtime outlives
  // a return from main, and its status with it.
  std::exit(runFailed() ? 1 : 0);
}
