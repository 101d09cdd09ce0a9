// CLOSE: one channel, or every channel but the terminal (CLOSE without a
// channel, CLOSE FILE(16), NEW and the end of the job). A printer channel
// gets its close string; a spooled printer's file goes to the spooler; the
// file control entry and the channel's inode entry end; a file deleted
// while the channel had it open loses its side link. The database layer is
// offered every channel first.
#pragma once

// one 0: every channel but 16. one 1: channel chan (27 out of range, 44
// closed); channel 16 means every channel but 16 unless BBCLOSEALL is "N".
// release_locks also releases every lock of the job.
void uCLOSEit(int one, int chan, int release_locks);
// Every channel but 16 closed as CLOSE closes them, for NEW and the end of
// the job: a printer string that cannot be written, or another error of a
// close, is not raised, and the channels are closed all the same.
void close_all_channels(int release_locks);
