// File subroutines of the system's own files: for every FROM file from line
// 55000 its initialisation, zero-record, open, block-read, unpack, key pack
// and read subroutines, with the channel-close lines collected from 59020;
// the names and open lines of its data and key files (disk-name
// substitution, locations from the parameter file, the site code); the
// reopen of logical-table files and the caller's LFTABL$ given back.
//
// The generated names are those of FROM file n: KQC(10n) its data channel,
// KQC(10n+1) its key channel, KQINn$ and KQBn$ its key descriptor and key
// block, KQR1n its record number, KQERNXn the read result kept between calls,
// KQSTn% its status, KQBOFFn and KQRLENn a location found at run time.
#pragma once

#include <string>

// Generates every file's subroutines (query error 373 with no FROM file).
void qSQLfile();

// The internal file type of FROM file rec as the generated code reads it:
// file 1 of type 1 read without its index counts as type 3.
int qSQLreadtype(int rec);

// Whether the site code of a file can be used: a regular file owned by the
// job's user or root, writable by nobody else, of at most 4096 bytes; its
// lines, each numbered from 50000 to 59998. Query error 167 otherwise.
std::string qSQLsitecode();
