// The dot-command editor of the command loop: a command line that begins
// with "." edits a 256-byte edit buffer holding the last listed, loaded or
// erroneous line, and can re-enter it or have it edited as the next line.
#pragma once

constexpr int kEditBufSize = 256;

// Start-up: the edit buffer, empty. Fatal 14 when it cannot be had.
void uDOTinit();
// The edit buffer's text, NUL-terminated.
const char* uGET_edit_buf();
// Stores text up to its first newline, at most 256 bytes, replacing the whole
// previous text.
void uSET_edit_buf(const char* text);
// Copies up to 256 bytes of text (to its NUL) into the edit buffer.
void uDOTsetup(const char* text);

// Offers a command line to the dot editor. Returns 1 when it was a dot
// command that is done, 0 when the line (possibly replaced by the edit
// buffer's text) goes on to the translator. line holds at least 257 bytes.
int uDOTeditor(char* line);

// The lister records the node of the last listed line (-1 none).
void uSEsetListed(int node);
int uSElisted();
// The line being entered replaces the last listed line: uSEreplaceLine gives
// its node while that is so (else -1); the translator resets it after use,
// an interrupt resets it too.
int uSEreplaceLine();
void uSEReplaceReset();
void uSEsetReplace();
// A new line is to be inserted after node uSEDotInsertNode.
int uSEDotNew();
void uSEResetDotNew();
int uSEDotInsertNode();
void uSESetInsertNode(int node);
