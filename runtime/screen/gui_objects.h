// The graphical client's objects, reached through the WINDOWS package:
// message boxes, hot spots, buttons, check and radio buttons, text, list,
// edit, combo and rich-edit boxes, list views, their texts and numbers, the
// client's options and colours. Each routine checks its CALL against its
// argument template, sends one client command and returns the client's
// status: 0, 12 when the client is absent or too old for the command, 1 for
// a reply of the wrong shape. The client's replies are outside input: every
// field lands in a bounded slot, every length it announces is checked
// against the room that receives it.
#pragma once

#include <string>

#include "screen/window_routines.h"

// The handler of a client-object or ActiveX routine's slot, or nullptr.
WindowHandler gui_object_handler(int slot);

// Sets client option n to text (option 51 switches the character-map
// translation here and is not sent): the status, or -1 for a bad item of
// option 51.
int W_SetGUIOpt(int option, const std::string& text);
// Reads client option n into text (at most room characters): the client's
// result, 1 for a bad reply, 12 without a client; answered tells whether a
// reply of the right shape came.
int W_GetGUIOpt(int option, std::string& text, int room, bool* answered = nullptr);

// A grid window on a client from 302: command 136 with the six numbers and
// its status, then the count of hexadecimal digits on the wire as eight
// raw characters, the data as a block and two statuses (the second only
// after a first 0). 12 for an older client, else the first status not 0.
int W_GridWnd(const int (&numbers)[6], const char* data, int n);

// Shows (1) or hides (0) a client object, -1 all of them: command 128, no
// reply. 12 without GUI objects, else 0.
int W_ShowWO(int object, int state);

// A message box on the client (command 95): the text and title as given,
// the style; the pressed button into *button when given. 0, 1 for a reply
// of the wrong shape.
int W_MessageBox(const std::string& text, const std::string& title, int style, int* button = nullptr);

// The status of a setter that user mode does not wait for.
int gui_setter_status();
// The text of string argument n, at most max characters, translated outward.
std::string gui_text_out(int n, int max);
// Stores text into string argument n, cut to room (what usr::sout gave for
// it): the count stored.
int gui_store_text(int n, int room, const std::string& text);
