// Printers: which names are printers and of which kind, the printer open
// and close strings, the spooling of a spool file to the spool command, and
// FLUSH, which spools what a channel holds so far and starts a fresh file.
//
// A spooled channel's name is "<spool file> '<printer>'": the part before
// the first blank that is followed by an apostrophe is the file, the quoted
// rest the printer name handed to the spool command.
#pragma once

#include <string>

// Printer classes of a name; the low byte holds a printer type number for
// names found in the BBPTYPE file.
constexpr int kPrnPlain = 0;
constexpr int kPrnDirect = 256;
constexpr int kPrnSpooled = 512;
constexpr int kPrnConsole = 1024;
constexpr int kPrnClassMask = 0xF00;
constexpr int kPrnTypeMask = 0xFF;

// The class of a name, judged on its last component.
int chk_prn(const char* name);
int chk_fname(const char* name);
// 1 when the BBPER file lists base_name.
int chk_per(const char* base_name);
// The class that the BBPTYPE file gives base_name (0 when it has no line).
int uReadPTYPE(const char* base_name);

// The open and close strings from the files BBPOPEN and BBPCLOSE.
void uPRNinit();
// The printer strings and the settings switched off, back to a new job's.
void printers_reset();
const std::string& printer_open_string();
const std::string& printer_close_string();

// The printer definition's open (init) sequence of a printer type written to
// a channel opened as that type, and its close (term) sequence written,
// behind the print buffer, to a channel whose type is not 0.
void uPTYPEopen(int chan, int type);
void uPTYPEclose(int chan);

// The printer name of the printer open in progress, as the spool command
// gets it: without a leading "$" or "@" unless BBNOSTRIP is "Y".
std::string printer_log_name(const char* printer);

// Splits a spool channel name into the spool file (its first word) and the
// printer name (the rest, apostrophes removed).
void uSHargs(const char* text, std::string& word, std::string& rest);

// Runs the spool command for a spool channel name: with BBSHELL set, that
// program gets BBSPOOL, the spool file and the printer as three arguments;
// otherwise the shell runs BBSPOOL followed by the two names, each quoted.
void uSPOOL(const char* name);

// FLUSH of a spooled printer channel: spools what the spool file holds and
// starts a new, empty spool file (0600) under a new name, made as OPEN makes
// one; the channel's name takes it, the printer part unchanged. The result is
// 0, 27 for a bad channel number or a channel that is no spooled printer,
// 44 for a closed channel; a spool file that cannot be made again raises -10.
int uFLUSH(int channel);
