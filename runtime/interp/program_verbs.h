// Program verbs that the engine's own escape table leaves to this module:
// ENTER run at the prompt or by a program, CON, and the STOP that records
// where CON goes on.
#pragma once

// Puts ENTER, CON and the recording STOP into the escape table; called once
// at start-up.
void program_verbs_init();
