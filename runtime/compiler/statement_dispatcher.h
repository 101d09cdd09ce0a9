// The statement dispatcher: picks a statement's recogniser by its first
// token. Recognisers start at the statement word, build statement nodes and
// leave the token after the statement current.
#pragma once

// A recogniser returns the first cell of the node it built, or -1.
using Recogniser = int (*)();

int uRstmt();
// Whether the current symbol is the name word (a word that is not reserved
// in the dialect in force, such as the loop words).
bool current_word_is(const char* word);
void uCHKrem();
int uSOURCE(int sub_kind);
int uRsingle();

// Puts the recogniser of the statements that begin with token kind into
// the dispatch table (the modules of the remaining statements do so).
void register_recogniser(int kind, Recogniser recogniser);
// Back to the dispatcher's own recognisers, as before any was registered.
void reset_recognisers();
