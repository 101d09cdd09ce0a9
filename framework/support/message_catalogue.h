// The numbered messages of the framework (codes 1000 to 1197) and the user
// texts that go into error replies. A message file (the setting MessageFile)
// may give other texts: its lines read "NNNN text", "#" starts a comment and
// the last line of a code wins. A text of the file is used only when its
// conversions are those of the built-in text, in the same order, so that a
// file can never make LogInfo read an argument it does not pass.
#pragma once

#include <string>

constexpr int kFirstMessage = 1000;
constexpr int kLastMessage = 1197;
constexpr int kMessageTextMax = 256;  // GetText's buffer, with its NUL

extern "C" {
// The text of the code into buffer (256 bytes). A code without a text gives
// "Could not find text for message %d\nString = %%s" formatted with the code.
void GetText(int code, char* buffer);
// The user text of an index from 0 to 24; any other gives
// "UserText: message not found".
const char* UserText(int index);
}

// The conversions of a format text in order, one letter each ("sd" for
// "%s ... %d"); "%%" counts for nothing and any other conversion gives "?".
std::string format_conversions(const char* format);
