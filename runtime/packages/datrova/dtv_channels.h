// The Datrova channel layer: channels served by the Datrova ISAM library.
//
// The library is bound by name once per process. The channel table holds
// entries 0 to max_channel (32 at first): an OPEN FILE takes the entry of the
// program's own channel number, a logical open a free entry above
// max_user_channel (16 at first), searching down from the top. Every stored
// record ends in four bytes that the layer fills with the CRAM punctuation
// characters before each write, start or read; the program sees the record
// size less four as its record length.
//
// Each operation returns 0, a library error number (the usual ISAM numbering, 100
// up) or one of the layer's own (2001 a read into a zero-length buffer, 2002
// a record number below 1, 2004 the record to be read whole is missing), and
// -1 for a channel outside the table or not open, which the run-time side
// reads as "not a Datrova channel". The library's answers are outside input:
// sizes and lengths are checked against the layer's buffers.
#pragma once

#include <cstdint>

// Binds the library, reads the settings and creates the table (once): 0, or
// -1 when the library or one of its entry points cannot be found.
int dtv_bb_initialise();
// Frees the table without closing the channels still open.
void dtv_bb_release();
// The highest free channel above the user range, -1 when none is free.
int dtv_bb_get_avail_chan_for_lopen();
int dtv_bb_open(int chan, const char* name, int32_t* fd);
int dtv_bb_close(int chan);
// Reads record r; with a buffer, min(record length, length) bytes go into it
// and *delivered (when given) receives that count.
int dtv_bb_read(int chan, int64_t r, char* buffer, int length, int* delivered);
int dtv_bb_write(int chan, int64_t r, const char* data, int length);
int dtv_bb_getrec(int chan, int64_t* r);
int dtv_bb_delrec(int chan, int64_t r);
// Keyed call 1 KADD, 2 KDEL, 3 KFIND, 4 KNEXT, 5 KPREV; the found key goes
// back into key.
int dtv_bb_kroutine(int operation, int chan, unsigned char* key, int key_length, int64_t* r);
int dtv_bb_pos_file(int chan, int64_t position);
int dtv_bb_read_file(int chan);
// Copies the next field; *got (when given) the bytes copied.
int dtv_bb_read_file_into_var(int chan, char* destination, int length, int* got);
int dtv_bb_write_file_prepare(int chan);
int dtv_bb_write_file_from_var(int chan, const char* data, int data_length, int field_length);
int dtv_bb_chan_in_use(int chan);
int dtv_bb_set_file_opt(int chan, const char* option);
int dtv_bb_use_altquery(int chan, const char* name);
int dtv_bb_disuse_altquery(int chan, const char* name);

// The program's record length of an open channel, -1 when none.
int dtv_bb_record_length(int chan);
