// Help windows: context help from a plain-text help file, shown in the window
// "HELP" and, when the program's section has topics, chosen from the menu of
// the window "HELP_INDEX". Asked for by the HELP key, the HELP built-in
// routine, or the debugger with its own file (QRBHELP.TXT).
//
// The help file is divided into sections (". names" lines) per program; ':'
// lines are directives (:REM, :WRAP, :NOWRAP, :TAB n, :INDENT n, :INCLUDE f,
// :WINDOW and :MENU with row, column, rows, columns and flags); "!" lines are
// topics, optionally ending with "@(row,col[,len][,window])", the screen
// field they belong to. Every failure rings the bell; its "HELP ERROR" text
// shows under trace flag 16.
#pragma once

// The HELP key: help for the words of the last USER_HelpSet (file 1 the
// debugger's help file, 0 the BBHELP file).
void uHelp(int file);
// The HELP routine: help for item and sub-item.
void USER_Help(const char* item, const char* subitem);
// HELP_SET: the words of later HELP key presses.
void USER_HelpSet(const char* major, const char* minor);
// The debugger's help.
void uDBGHelp(int file);
// Help is answered only while allowed.
void uHallow(int flag);
// Bytes of help memory in use: the topic menu's texts as counted strings,
// 26 a topic, and 2; and of the help text buffer: each laid-out line with
// its two length bytes, and the end byte.
int uHMEMused();
int uHtextUsed();
