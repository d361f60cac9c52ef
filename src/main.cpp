// The entry point: runs the dialogue and ends with status 0 on both of its
// ways out, the declined agreement and the farewell key.
#include "dialogue.h"
#include "dialogue_console.h"

int main() {
  runDialogue();
  endProgram(0);
}
