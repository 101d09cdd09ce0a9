// Data dictionary access: the record file (DICT, read by byte offset) and
// its index (KEYS, a keyed file of 58-byte keys whose values are record
// offsets), opened on the lowest free channels; the lookup primitives, the
// readers of FILE, INDF and CONN records, the current item, the type tables
// and the query message file's neighbour, the picture variables.
//
// The dictionary is outside input: every length, count and offset inside a
// record is checked against the bytes actually read (short: error 376), and
// a field read past them is blank.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kDictKeyLen = 58;
constexpr int kWorkBytes = 7168;

// Read sizes and minimum lengths of the record types.
struct DictRecordSize {
  int read;
  int minimum;
};
constexpr DictRecordSize kFileSize{149, 149}, kRecnSize{184, 84}, kFieldSize{200, 160},
    kVariSize{459, 139}, kIndfSize{478, 118}, kConnSize{923, 103};

// A record as read: its bytes (the count read, zero-filled to the size
// asked) and the count.
struct DictRecord {
  std::vector<unsigned char> bytes;
  int count = 0;
  // Text of n bytes at off, blank where the record ends.
  std::string text(int off, int n) const;
  // The same without trailing blanks and NULs.
  std::string name(int off, int n) const;
  int32_t be32(int off) const;
  int be16(int off) const;
  unsigned char byte(int off) const;
};

// Opening and header.
void qSQLopendict();
// The record file's name: the BBDICT prefix (or "QSQL") and "DICT".
std::string qSQLdictname();
void qSQLclosedict();
int qSQLddrev();
int qSQLdatfm();

// Lookup: the search key is type, key and extra, zero-filled to 58 bytes;
// the result is the value found (positive exact, negative the next greater
// key, 0 none) and becomes the current offset.
int32_t qSQLlkp(const std::string& type, const std::string& key, const std::string& extra = "");
int32_t qSQLnxt();
// One operation of the keyed file manager on the index, under its
// automatic key lock: the result as the keyed routine gives it.
int64_t qSQLkeycall(int op, unsigned char* key, int64_t recno);
// Whether the key buffer equals the target key over its first n bytes.
bool qSQLsamekey(int n);
// Lookup and read: with optional set and no exact match, the offset (0 or
// negative) is returned and nothing is read; otherwise the record at the
// offset is read into rec (error 376 place 27 when shorter than minimum).
int32_t qSQLgetdef(const std::string& type, const std::string& key, bool optional,
                   DictRecordSize size, DictRecord* rec, const std::string& extra = "");
// Next key and its record; a short record or the end gives 0.
int32_t qSQLgetnxt(DictRecordSize size, DictRecord* rec);
// Reads size bytes at offset into rec; returns the count.
int qSQLread(int size, int32_t offset, DictRecord* rec);

// Names padded to their key widths.
std::string qSQLpad(const std::string& name, int width);
std::string qSQLbe32key(int32_t value);

// Records of FROM files (1-based).
void qSQLgetfile(int file);
void qSQLftyp();
int32_t qSQLgetfiel(const std::string& file, const std::string& field, DictRecord* rec);
int32_t qSQLgetindf(const std::string& file, int index);
bool qSQLgetconn(const std::string& from, const std::string& to, DictRecord* rec);
struct ConnPair {
  std::string from, to;
};
int qSQLreadcon(int32_t offset, std::vector<ConnPair>* pairs, DictRecord* rec);

// The FILE record of FROM file n as read.
const DictRecord& qSQLfilerec();
const DictRecord& qSQLindexrec();

// Type tables.
int qSQLinttype(char letter);
bool qSQLstrtype(int type);
int qSQLfiletype(const std::string& code);
const char* qSQLfilekind(int type);
// The field record of a field-table entry, read afresh.
DictRecord qSQLfieldrec(int field);
DictRecord qSQLvarirec(int32_t offset);
