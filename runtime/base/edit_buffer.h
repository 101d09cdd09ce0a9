// The edit buffer of the dot editor: 256 bytes holding the last listed,
// loaded or erroneous line, which the translator fills, the line editor
// offers for editing and the dot commands change; and the mark that the
// line being entered replaces the last listed line.
#pragma once

constexpr int kEditBufSize = 256;

// The edit buffer's text, NUL-terminated.
const char* uGET_edit_buf();
// The buffer itself (kEditBufSize + 1 bytes), for the dot commands.
char* edit_buffer();
// Stores text up to its first newline, at most 256 bytes, replacing the whole
// previous text.
void uSET_edit_buf(const char* text);
// Copies up to 256 bytes of text (to its NUL) into the edit buffer.
void uDOTsetup(const char* text);

// The lister records the node of the last listed line (-1 none).
void set_listed_node(int node);
int listed_node();
// The line being entered replaces the last listed line: uSEreplaceLine gives
// its node while that is so (else -1); the translator resets it after use,
// an interrupt resets it too.
int uSEreplaceLine();
void uSEReplaceReset();
void mark_replace_line();
