// The frame of the dialogue: opening notice and agreement, account cycles
// with their continue questions, and the farewell.
#pragma once

// Runs the whole dialogue from the opening notice to the farewell key; it
// returns early when the agreement is declined.
void runDialogue();
