// Screen panes for the graphical client. The client draws its windows
// itself; the screen manager keeps one pane a window (name-table entry + 1)
// beside the base screen (pane 0), so that screen reads, SSTORE and
// redraws still see what the current window holds. Switching panes swaps
// the screen memory, the size, the scroll region and the wanted position of
// the manager's record; the record and the table live in sm_rec.
//
// Panes shown over others are chained by their previous pane: hiding the
// current pane makes its previous one current again. While a client pane
// is current the manager writes by cell method 2 with roll state 2 and
// wrap mode 0; the base pane's own roll state and wrap mode come back with
// it.
#pragma once

// Every pane emptied, the base pane holding the current planes.
void SMQGXInitScreenPanes();
// Back to the base pane; every client pane's planes freed.
void SMQGXFreeScreenPanes();
// Makes pane p current (nothing when it is); a pane used for the first time
// gets planes and its client window's size. With push, p is linked over
// the pane that was current.
void SMQGXChangePane(int p, int push);
void SMQGXResizePane(int p, int rows, int cols);
// Frees p's planes; when they are the live ones, the pane the client names
// (GetSMQGXPane; the base pane when it names none) becomes current first.
void SMQGXFreePane(int p);
// Both planes of p zeroed and its cursor home.
void SMQGXClearPane(int p);
// The current pane gives way to its previous one; another pane is only
// unlinked.
void SMQGXHidePane(int p);
void SMQGXHideAll();
// p goes beneath the lowest pane of the current chain.
void SMQGXAddToBot(int p);
void SMQGXRelinkPane(int p, int prev);
// The manager's roll state and wrap mode for entering (to_pane) or leaving
// a client pane.
void SMQGXAdjustSMSettings(int to_pane);
// WOFF: the base pane current, the pane left remembered (once); WON: back.
void SMQGXWoff();
void SMQGXWon();
void SMQGXGetScreenSize(int p, int* rows, int* cols);
void SMQGXSetSize(int p, int rows, int cols);
int SMQGXGetCurrPane();
// The client window-roll flag (@(-65) on, @(-66) off).
void SMQGXSetQgxWinRoll(int on);
int SMQGXGetQgxWinRoll();
// The client's base terminal panel came back on top (restore) or left it
// (store): with BBGUISTOREBACKPANEL the base pane's screen is stored as it
// leaves and restored as it comes back.
void SMQGXWindowChanged(int restore, int store);
// A cell of the base pane's stored copy: its character or its attribute,
// -1 when no copy is stored.
int pane_stored_cell(int row, int col, bool characters);
