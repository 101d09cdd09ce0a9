// Program verbs that the engine's own escape table leaves to this module:
// ENTER run at the prompt or by a program, CON, and the STOP that records
// where CON goes on.
#pragma once

#include <functional>

// Puts ENTER, CON and the recording STOP into the escape table; called once
// at start-up.
void program_verbs_init();

// The line a program saved with its values goes on at when CON runs after
// the load: the current line, or the next one when the program stands
// behind the last statement of its line (a STOP there, or the saving
// statement itself); 0 for none.
int con_line_to_save();
// Notes the running position as the point CON goes on at, as STOP does (a
// watch point that fired behind its store).
void note_stop_point();
// Forgets where the last STOP stopped (a program loaded in its place).
void forget_stop_point();

// Runs store, which stores or erases lines in the code store (and may
// compact or move it). A running program goes on behind its statement in
// its line's code wherever that code now lies; when the stored lines
// replaced or erased the running line, it goes on with the next line. An
// immediate line's code is kept by the shell's entry itself. A throw from
// store leaves the place to whoever catches it.
void keep_running_place(const std::function<void()>& store);
