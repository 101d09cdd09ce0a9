// The call package "UCALL": one routine whose first argument f selects a
// function for commercial programs: 0 the 4-character text of a unit code,
// 1 the 16-character display form of a 12-character code with up to four
// separators, 2 its reverse, 3 a decimal text as an integer scaled to d
// places (with status 0, 1 when the text has more places than d, 37 when
// scaling leaves the signed 32-bit range).
//
// Each of the four separators is given as 10 x p + s: s the separator's
// number (1 "-", 2 " ", 3 "/", 4 "."), p the count of code characters
// before it; 0 is none.
#pragma once

// Registers "UCALL" unless BBUCALL begins with N or n; a registration that
// fails ends the process with exit status 1.
int UCALLinit();
// The dispatcher.
void UCALLpkg();

