// The entry point: runs the dialogue and ends with status 0 on both of its
// ways out, the declined agreement and the farewell key, or with status 1
// when the input could not be read (said on standard error; the dialogue
// took it as the end of the input).
#include "dialogue.h"
#include "dialogue_console.h"

int main() {
  runDialogue();
  endProgram(inputFailed() ? 1 : 0);
}
