// Keyboard map: turns what the terminal sends for a key into the codes the
// program receives, from the key pairs of the terminal definition.
//
// The map holds at most 100 entries, newest first; each is a key sequence
// (what the terminal sends) and its mapped sequence (what the program
// receives), both kept with a count byte in a store of 1000 bytes. A reader
// that has read bytes beginning a longer key waits for the rest (a partial
// match); bytes that match no key are delivered as they came, one a call.
#pragma once

#include <string>
#include <vector>

constexpr int kMaxKeyEntries = 100;
constexpr int kKeyStoreSize = 1000;
constexpr int kMaxLeadBytes = 10;
// Key codes the readers act on themselves.
constexpr int kHelpKey = 200;
constexpr int kFirstHotKey = 201;
// The external-action keys: EXTERN_ACTS and the nine codes after it.
constexpr int kExternalActions = 10;

// Empties the map and drops the bytes read for a key.
void uKBD_INIT();
// Adds the pair: what the terminal sends for a key (key, key_len bytes) and
// what the program receives for it (mapped, mapped_len bytes). A 101st entry,
// or sequences that no longer fit the store, end the job with fatal 9085.
void uKB_INIT(const char* key, int key_len, const char* mapped, int mapped_len);
// The distinct first bytes of the keys of two or more bytes, which the
// keyboard reader reads the rest of a sequence after. Of more than 10 the
// first 10 are kept, and run-time error 9179 is raised after that; the keys
// of the others are still mapped, only without the read ahead.
void uINITmap_chars();
// Entries in the map.
int kb_map_entries();

// The next mapped key (blocking). A read that gave no byte while nothing is
// pending comes back as 255, so that the caller can act on what cut it.
int uKBchar();
// The same with the one-key reader: 1 with the key in *c, 0 when nothing
// came in time; bytes waiting for the rest of a key are then delivered raw.
int uKB1char(int* c);
// uKBchar and uKB1char acting on the special keys: the external-action
// keys run their action, hot keys (201 and up) go
// to the hot-key layer, which may run them, and the HELP key (200) shows
// help; a key they took is followed by the next one.
int uKBch();
int uKB1ch(int* c);
// The external action of key index n (0 to 9): the screen attribute, the
// terminal's modes, the print buffer and an input time-out are put aside
// around it and restored after it.
void uInvokeExtern(int n);
// Drops every pending byte; uCLRpmatch only the raw ones, not a mapped
// sequence being delivered.
void uKBflush();
void uCLRpmatch();
// 1 while bytes read for a key are pending.
int IsWaitingForEsc();
// Raw keyboard: bytes are returned as read, unmapped.
void uKBset_rawkbd(int flag);
// The key sequence of the first entry whose mapped sequence is the one byte
// code, or "" when there is none.
std::string GetRawKeySeq(int code);
