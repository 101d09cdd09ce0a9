// Printer and console character maps: single output bytes replaced by
// others, so that national or special characters print right on a given
// printer or console.
//
// All maps are in one text file named by BBMAPFILE. A line equal to a map's
// name (without regard to case) starts the map; each following line holds
// two hexadecimal numbers separated by a comma, the byte to replace and the
// byte to send; a line beginning with "/", or the end of the file, ends it.
// Lines are read up to 79 characters, leading blanks and tabs and anything
// from ":" on dropped, empty ones skipped. A map line that is not such a
// pair, a byte outside 1 to 255 or a 128th pair makes the whole map
// unusable. The console map is named by BBCONMAP; one printer map is in
// force at a time, that of the printer channel opened last.
#pragma once

#include <string>

constexpr int kMapMaxLine = 79;
constexpr int kMapMaxPairs = 127;

// Reads the map called name from the BBMAPFILE file into pairs (from, to
// byte after byte): 0, or -1 when there is no BBMAPFILE, the file cannot be
// opened, the name is not in it or the map is unusable.
int find_map(const char* name, std::string& pairs);
// Loads the console map named by BBCONMAP; none when unset or unusable.
void console_map();
// A printer channel was opened on device: the printer map is the map named
// by the device's last path component (after the last "/" or ":"), for this
// channel, or none.
void new_prt_map(int channel, const char* device);
// The channel closes: its printer map is dropped.
void map_close(int channel);
// The console map's replacement for c, or c.
int map_conch(int c);
// The printer map's replacement for c when the map belongs to channel, or c.
int map_prtch(int channel, int c);
