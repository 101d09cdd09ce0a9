// PRINT USING on the PRINT channel: uPUSE starts the format in string
// register A, the PRINT items hand their values to it while it is active,
// and the end of the statement writes its line through the PRINT character
// path. The format and field rules are the screen layer's UsingFormat.
#pragma once

#include <cstdint>
#include <string>

// PRINT USING keeps fill characters (set by STMA 6 and 7 with selector 7).
extern int stma6_7;

// The format is active (the first word of the PRINT work record).
bool using_active();
// Starts the format in string register A; m47 non-zero (or the M47 mode)
// selects the M47 rules. BBGROUP, BBFSIGN and BBCLBXPUFILL are read here.
void uPUSEmain(int m47);
// The PRINT USING opcode.
void uPUSE();
// A numeric item: the integer in A.
void uPUEXP();
// A string item: string register A; an L10 field writes the line into the
// variable behind it.
void uPUSTR();
// Ends the statement: writes the line and its ending on the current PRINT
// channel; true when the line ends with nothing (Z), so that the channel
// stays on it.
bool uPUEND();
// Makes the format inactive without writing (a PRINT statement starts).
void using_stop();
// Ends the format and gives the line it built, writing nothing (the M47
// $FORMAT into a string).
std::string using_take_text();
// The current column of the line being built.
int uPUlen();
