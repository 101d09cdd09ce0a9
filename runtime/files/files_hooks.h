// What the files layer calls in the layers above it and in its sibling, the
// screen layer. The shell fills the record once at start-up
// (install_layer_hooks); an empty entry leaves its step out.
//
// The database, data-integration and Calbrix layers of the packages are
// offered every channel operation first. Their entries start as the answers
// of an absent layer, so that the files layer calls them unconditionally:
// the database forms answer kErrNotDatabaseChannel (not a database channel), the
// data-integration reports do nothing, and every channel may be parked.
#pragma once

#include <cstdint>

#include "base/error_numbers.h"

constexpr int kPrinterSequenceMax = 512;

struct FilesHooks {
  // Reads the terminal definition file at path for channel 16, then the
  // printer definitions (a failure ends the job) and the console map: 0, or
  // -1 when the terminal definition cannot be read (the channel start-up
  // then ends the job).
  int (*read_terminal_definition)(const char* path) = nullptr;
  // The terminal's input state from the definition: the interrupt key, the
  // terminators, then the keyboard in raw mode.
  void (*terminal_input_setup)() = nullptr;
  // The entry name of the shared-library call that program level level
  // runs, into buffer (20 bytes); false for a level of a program.
  bool (*library_level)(int level, char* buffer) = nullptr;

  // --- the Calbrix layer ---
  // 1 when the pool may close the channel's descriptor, 0 otherwise.
  int (*CanDeactivateChan)(int chan) = [](int) { return 1; };
  // Record placement: 1 when the channel's file starts with a 512-byte
  // control block; the byte offset of record 1 of a data file.
  int (*uCXnew_fcb)(int chan) = [](int) { return 0; };
  int (*uCXfcb_off)(int chan) = [](int) { return 0; };
  // The dialect's error variable: -1 when the program has none; 1 while
  // errors are stored rather than raised; the error exit (does not return
  // when filled).
  int (*uCXseterr)(int code) = [](int) { return -1; };
  int (*uCXno_err)() = [] { return 0; };
  void (*uCXerror)(int code) = nullptr;
  // The dialect's variables are looked up again (the tables were rebuilt).
  void (*uCLR_cx_fields)() = [] {};

  // --- the database layer: 0 done, kErrNotDatabaseChannel not its channel (or
  // the layer is off), any other value a run-time error number ---
  // A keyed operation (1-5) on channel chan, or with chan -1 on logical file
  // n's channel; the key in and the found key out through key (key_length
  // bytes), the record number in and out through *record.
  int (*DTV_Kroutine)(int operation, int chan, int n, unsigned char* key, int key_length, int64_t* record) =
      [](int, int, int, unsigned char*, int, int64_t*) { return kErrNotDatabaseChannel; };
  // Opens a database file on the channel, filling *fd.
  int (*DTV_Open_File)(int chan, const char* name, int32_t* fd) = [](int, const char*, int32_t*) {
    return kErrNotDatabaseChannel;
  };
  int (*DTV_Close_File)(int chan) = [](int) { return kErrNotDatabaseChannel; };
  // Also kErrDatabaseReadDone.
  int (*DTV_Read_File)(int chan) = [](int) { return kErrNotDatabaseChannel; };
  int (*DTV_Read_File_Into_Var)(int chan, char* area, int length) = [](int, char*, int) {
    return kErrNotDatabaseChannel;
  };
  int (*DTV_Write_File_Prepare)(int chan) = [](int) { return kErrNotDatabaseChannel; };
  int (*DTV_Write_File_From_Var)(int chan, const char* data, int length, int full_length) =
      [](int, const char*, int, int) { return kErrNotDatabaseChannel; };
  int (*DTV_Position_File)(int chan, int64_t position) = [](int, int64_t) { return kErrNotDatabaseChannel; };
  // The logical-file forms, by logical file number n.
  int (*DTV_LOpen)(int n, const char* name) = [](int, const char*) { return kErrNotDatabaseChannel; };
  int (*DTV_LOpen2)(int n, int chan) = [](int, int) { return kErrNotDatabaseChannel; };
  int (*DTV_Getrec)(int n, int64_t* record) = [](int, int64_t*) { return kErrNotDatabaseChannel; };
  int (*DTV_Delrec)(int n, int64_t record) = [](int, int64_t) { return kErrNotDatabaseChannel; };
  // *delivered receives the bytes put into area.
  int (*DTV_LRead)(int n, int64_t record, char* area, int length, int* delivered) =
      [](int, int64_t, char*, int, int*) { return kErrNotDatabaseChannel; };
  int (*DTV_LWrite)(int n, int64_t record, const char* data, int length) =
      [](int, int64_t, const char*, int) { return kErrNotDatabaseChannel; };
  // Closes every database logical file.
  void (*DTV_LClose_All)() = [] {};
  // The built-in routines' forms on a channel: a new record number, a
  // delete, a file option and the alternative queries.
  int (*DTV_Getrec_File)(int chan, int64_t* record) = [](int, int64_t*) { return kErrNotDatabaseChannel; };
  int (*DTV_Delrec_File)(int chan, int64_t record) = [](int, int64_t) { return kErrNotDatabaseChannel; };
  int (*DTV_Set_File_Opt)(int chan, const char* option) = [](int, const char*) { return kErrNotDatabaseChannel; };
  int (*DTV_Use_AltQuery)(int chan, const char* name) = [](int, const char*) { return kErrNotDatabaseChannel; };
  int (*DTV_Disuse_AltQuery)(int chan, const char* name) = [](int, const char*) { return kErrNotDatabaseChannel; };

  // --- the data-manager package: 0 handled, -1 not available ---
  int (*uQDMkroutine)(int operation, int n, int64_t* record) = [](int, int, int64_t*) { return -1; };
  int (*uQDMlopen)(int n, const char* name) = [](int, const char*) { return -1; };
  int (*uQDMgetrec)(int n, int64_t* record) = [](int, int64_t*) { return -1; };
  int (*uQDMdelrec)(int n, int64_t record) = [](int, int64_t) { return -1; };
  int (*uQDMlread)(int n, int64_t record, char* area, int length) = [](int, int64_t, char*, int) { return -1; };
  int (*uQDMlwrite)(int n, int64_t record, const char* data, int length) = [](int, int64_t, const char*, int) {
    return -1;
  };
  // Checks a queue file's header, head and tail records: 0 good, 81 damaged.
  int (*M47_QCheck)(int fd, int64_t start, int record_length) = [](int, int64_t, int) { return 0; };

  // --- the data-integration layer: told of writes, changes nothing ---
  void (*LKV_Write)(int chan, const char* data, int length) = [](int, const char*, int) {};
  void (*LKV_GetRec)(int n, int64_t record) = [](int, int64_t) {};
  void (*LKV_DelRecP1)(int64_t record, int chan, int start, int record_length) = [](int64_t, int, int, int) {};
  void (*LKV_DelRecP2)(int n, int64_t record, int record_length) = [](int, int64_t, int) {};
  void (*LKV_LWrite)(int n, int64_t record, const char* data, int length) = [](int, int64_t, const char*, int) {};
  void (*LKV_CloseAll)() = [] {};
  // Printer definitions: the sequence of printer type's code (what 0), its
  // init (1) or term (2) sequence into buffer; the length, 0 when the type
  // has none, -1 when the type has no definition.
  // The buffer holds kPrinterSequenceMax bytes: a type's sequences share a
  // store of 500.
  int (*printer_sequence)(int type, int code, unsigned char* buffer, int what) = nullptr;
  // Printer character maps: a printer channel was opened on device (its map
  // becomes the one in force), a channel closes, and the byte that goes to
  // the printer for c printed on channel.
  void (*printer_map_open)(int channel, const char* device) = nullptr;
  void (*printer_map_close)(int channel) = nullptr;
  int (*printer_map_char)(int channel, int c) = nullptr;
  // Appends lines to the consolidated log (the job table's log lines).
  void (*consolidated_log)(const char* text) = nullptr;
  // The graphical client's host name and address text as its start
  // exchange gave them, into buffer (at most length bytes).
  int (*gui_host)(char* buffer, int length) = nullptr;
  int (*gui_ip)(char* buffer, int length) = nullptr;
};

FilesHooks& files_hooks();
