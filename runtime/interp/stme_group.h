// The STME statement (escape 65): what a program asks the host about itself
// and its files. The sub-operation byte after the escape selects the
// operation; operands and results are the engine's registers (numeric
// arguments 1 to 3, string registers A, 2 and 3, numeric results 1 to 5),
// and numeric result 1 is the status: -1 done, else an error code. A
// string result goes into the variable behind its register, its length set.
//
//   0 directory search      1 user name       2 process id   3 arguments
//   4 full DG name          5-7 status blocks (error 10)     8, 9 STMC 0, 6
//   10 channel's file name  11 link target    16 console message to a line
//   17, 18 delimiter table  19 host command   20-26 message ports
//   27 pre-load of the next INPUT             12-15, above 27: nothing
#pragma once

// Runs STME operation n on the registers.
void stme_run(int n);
int uSTME();
void install_stme_escapes();

// Directory search forgets the channel it reads (CHFREEZE closes them all):
// the next search opens its directory afresh.
void stme_forget_search_channel();

// 1 when directory search skips the name: BBSTMEHIDDEN is set and the name
// begins with ".".
int FileIsHidden(const char* directory, const char* name);
