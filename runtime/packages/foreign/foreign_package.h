// The call package "ICOBOL": read-only access to keyed files of five other
// systems, each through its own reader. Routine n (0 to 29) is operation
// n mod 6 (INIT, OPEN, CLOSE, GET, START, NEXT) of reader n / 6: 0 ICOBOL V6
// (IC), 1 C-ISAM (CI), 2 Thoroughbred (TB), 3 BBx (BBX), 4 AcuCOBOL Vision
// (ACU); routine 30, ICSTOP, does nothing. The package checks the BASIC
// arguments and builds the path; formats, positions and buffers belong to
// the readers, whose handles mean nothing to one another.
//
//   XXINIT                      closes every file of the reader (ICINIT also
//                               reads the trace switch ICDEBUG)
//   XXOPEN name$,mode,h         IC and CI; the others name$,mode,format$,h:
//                               h receives a handle or a negative error
//   XXCLOSE h[,st]
//   XXGET h,k,key$,rec$[,st]    the record whose key equals key$
//   XXSTART h,k,key$[,st]       key k at the first entry not below key$
//   XXNEXT h,k,rec$[,st]        the next record in the order of key k
//
// A key$ shorter than the key, or a rec$ that cannot hold the record, gives
// status -10 and leaves rec$ as it was (an ICOBOL START takes a key$ one
// byte short of the key when its own length is odd, the missing byte
// counting as 0). A record read (status 0, or 3 for a deleted record with
// its data) sets rec$'s length to the record length. A status other than 0
// goes into st, or, with no st given, fails the CALL (CALL error 37).
#pragma once

// Registers the package; called from the package table at job start.
int IC_Init();
// The dispatcher.
void icobol();
// Closes the open files of every reader.
void foreign_close_all();
