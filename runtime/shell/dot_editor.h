// The dot-command editor of the command loop: a command line that begins
// with "." edits a 256-byte edit buffer holding the last listed, loaded or
// erroneous line, and can re-enter it or have it edited as the next line.
#pragma once

#include "base/edit_buffer.h"

// Start-up: the edit buffer, empty. Fatal 14 when it cannot be had.
void uDOTinit();

// Offers a command line to the dot editor. Returns 1 when it was a dot
// command that is done, 0 when the line (possibly replaced by the edit
// buffer's text) goes on to the translator. line holds at least 257 bytes.
int uDOTeditor(char* line);

// A new line is to be inserted after node uSEDotInsertNode.
int uSEDotNew();
void uSEResetDotNew();
int uSEDotInsertNode();
void uSESetInsertNode(int node);
