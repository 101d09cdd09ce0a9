// DG path names and host paths. Programs name files the AOS way: ":" between
// components, a leading ":" for the root of the job's file tree (BBROOT),
// "=" for the current directory and "^" for its parent. The host has "/"
// paths. This module turns one form into the other, cleans names (dot
// components, parent steps, blanks), applies the BBCASE rule to file names,
// and tells which names are host paths that pass unchanged (a leading "!" or
// "/"). A channel keeps the canonical DG form of its file's name.
//
// Every buffer that a function changes in place holds kDgPathBytes bytes (a
// name of at most kDgPathMax characters and its terminator); results longer
// than that are cut, or refused with -1 where the function says so.
#pragma once

#include <cstddef>

constexpr std::size_t kDgPathMax = 334;
constexpr std::size_t kDgPathBytes = kDgPathMax + 1;

// --- pieces ---
// ":", "/" and "\" separate components.
int uISsep(int c);
// 1 when the name begins "/", "!", "=" or "^", or holds a ":".
int uISabsolute(const char* name);
// The position after the last separator, 0 when there is none.
int uISpath(const char* name);
// Separator conversion in place: every ":" to "/"; "/" and "\" to ":" with a
// ":" in front when the result does not begin with one; ":" to "/".
void uCHANGEcolons(char* path);
void uUXtoDG(char* path);
void uDGtoUX(char* path);
// Strips the root prefix when the path begins with the root at a component
// boundary; an empty rest becomes ":". 1 when stripped.
int uREMroot(char* path);
// 1 when the path begins with the root at a component boundary.
int uCHKroot(const char* path);
// The current directory in DG form (root removed): at most n bytes with the
// terminator; returns the length copied.
int uCWD(char* buffer, std::size_t n);

// --- canonical names ---
// Canonical DG form of a name typed by the program.
void uDGconv(char* path);
// The BBCASE rule for a file name (names beginning "!", "/" or "." never
// change): O none, U whole name upper, L whole name lower, D the last
// component upper (DL lower), anything else or unset the last component upper.
void uCHGCASE(char* name);
// Canonical form and case rule.
void uDGpath1(char* path);

// --- for OPEN ---
// Cleaning of a name for OPEN: 0, -1 (empty, malformed or too long) or -43
// (a "^" step above the root). Host paths come out as "!" and the absolute
// path without dot components.
int uCleanDGpath(char* path, int printer_class);
// Removes "./" components and folds "../" into the component before it; a
// leading "!" is kept, every ":" becomes "/".
void uRemoveDots(char* path);
// The host path of a cleaned name into host (kDgPathBytes): 0, or -1 when
// it would reach kDgPathBytes characters.
int uDGtoHOST(const char* dg, char* host);
// Whether a host path fits an open: the whole path at most kHostPathMax
// characters; with BBLONGFNAME the whole path kDgPathMax and its last
// component kHostPathMax.
constexpr std::size_t kHostPathMax = 257;
bool host_path_fits(const char* host);
// The name a channel keeps, rebuilt from the host path it opened: the DG
// form under the root, else "!" and the host path.
void uCONV_dgname(char* name, const char* host);

// --- host paths of names ---
// Host path of a canonical DG name or a "!" name, in place.
void uHOSTpath(char* path);
// Canonical form, link resolution and host path in place; 1 when a link
// replaced the name.
int uDpath1(char* path);
// Canonical form and link resolution, no host conversion; 1 when a link
// replaced the name.
int uDpath2(char* path);

// Host paths of program and source names for SAVE, REPLACE, LOAD, RUN,
// CHAIN, SWAP (programs) and ENTER, LIST (sources), in place. A "^" step
// of a program name above the root raises -43.
void uDGprog_path(char* name);
void uDGsrc_path(char* name);

// DIR: writes the current directory in DG form and a new line on the
// console.
void uDIR();
// Makes path (canonical form, BBCASE U or L for the whole path) the current
// directory inside the job's root: 1, or on failure 0, or error -10 raised
// when raise is set.
int uDIRit(const char* path, int raise);

// When the name is not accessible (access mode as for access()), its last
// component is looked up on the program search path and the name becomes
// "!" and the found path: 0 found or accessible, -1 not found.
int uSRCHpath(char* name, int mode);
// 1 when the name (blanks trimmed) exists here or on the search path.
int uFexist(char* name);
