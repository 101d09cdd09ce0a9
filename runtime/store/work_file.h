// The job's work file: a scratch stream through which a table is compacted
// (written out live, read back in). It exists only while it is open and has
// no name in the directory once opened.
#pragma once

// Creates the file in BBTMP (else the current directory). Fatal 9133 when it
// cannot be created.
void uWRKopen();
// Positions the file at offset 0.
void uWRKstart();
// Write or read exactly n bytes at the current position; fatal 9133 on a
// short transfer. Both return 0.
int uWRKwrite(const void* buffer, int n);
int uWRKread(void* buffer, int n);
void uWRKclose();
