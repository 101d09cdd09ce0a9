// A second set of writers of the five foreign keyed-file layouts, made apart
// from the package's readers and from tests/support/foreign, so that a file
// of these writers checks a reader against another reading of the same
// tables. Each writer turns a list of rows into the file's bytes; nothing is
// kept between calls.
//
// Integers are big-endian. Bytes the layouts give no meaning are written as
// the layout's open_fill (0 unless set: another value shows a reader that
// takes meaning from them) unless a writer says otherwise below. Where a layout leaves a choice
// (where nodes and records lie, pad bytes, unused description bytes) the
// choice is written beside the writer.
#pragma once

#include <string>
#include <vector>

namespace foreign_check {

// A key is the concatenation of its parts, each a run of the record's bytes.
struct KeyPart {
  int offset = 0;
  int length = 0;
};
struct KeySpec {
  std::vector<KeyPart> parts;
  bool duplicates = false;  // Vision: entries carry 4 bytes more
  int length() const;
};

// One record. keys, when given, hold one value per key and are used as they
// are (the field-text formats, whose keys are not at fixed offsets); else each
// key is taken from data through its parts.
struct Row {
  std::string data;
  std::vector<std::string> keys;
  bool deleted = false;  // C-ISAM and ICOBOL mark it; the others have no mark
  std::string stored;    // Vision: when set, the stored (compressed) bytes as they are
};

// Key k of a row.
std::string row_key(const std::vector<KeySpec>& keys, const Row& row, int k);
// Row indexes in the order of key k: key bytes compared unsigned, equal keys
// in row order.
std::vector<int> key_order(const std::vector<KeySpec>& keys, const std::vector<Row>& rows, int k);

// The field texts of a record joined, each ended by the end byte (BBx: line
// feed; Thoroughbred: 0x8A).
std::string field_texts(const std::vector<std::string>& fields, char end);

struct TwoFiles {
  std::string data;
  std::string index;
};

// C-ISAM: data file of (L data bytes, flag) records and an index of S-byte
// nodes. node_entries caps the entries of a tree node (0: as many as fit),
// so that small trees reach several levels. An entry above the leaves holds
// the highest key below it, or with keys_between a key between that one and
// the next key in order, where there is one.
struct CisamLayout {
  int record_length = 0;
  int node_size = 1024;
  int node_entries = 0;
  std::vector<KeySpec> keys;  // 1 to 8
  char open_fill = 0;
  bool keys_between = false;
};
TwoFiles cisam_files(const CisamLayout& layout, const std::vector<Row>& rows);

// ICOBOL V6: variant 0 (data byte 0 = 6, 2048-byte blocks, 4-byte block
// numbers) or 1 (512-byte blocks, 2-byte block numbers; variant_byte is the
// data and index byte 0 used, anything but 6). end_marker adds to every
// key's index a last leaf entry whose address field and key are all 0xFF.
struct IcobolLayout {
  int variant = 0;
  int variant_byte = 5;  // variant 1 only
  int record_length = 0;
  int node_entries = 0;
  bool end_marker = false;
  std::vector<KeySpec> keys;  // 1 to 5
  char open_fill = 0;
};
TwoFiles icobol_files(const IcobolLayout& layout, const std::vector<Row>& rows);
// The data and index names for a base path: ".XD"/".NX" when the base name
// holds an upper-case letter, else ".xd"/".nx".
TwoFiles icobol_names(const std::string& base);

// BBx: one file. With one key and describe_parts false, header byte 8 holds
// the key length; otherwise the key parts are described from byte 117. rows
// hold their field texts (field_texts with '\n') and their keys.
struct BbxLayout {
  std::vector<KeySpec> keys;  // only the part lengths count; 1 to 8
  bool describe_parts = false;
  int record_size = 0;  // raw record size; 0: the longest row
  int node_entries = 0;
  char open_fill = 0;
};
std::string bbx_file(const BbxLayout& layout, const std::vector<Row>& rows);

// Thoroughbred: one key of key_length bytes; rows hold their field texts
// (field_texts with '\x8a') and their key. index_count is the header's N;
// 0 chooses the smallest N not below the row count that holds every node.
struct TbLayout {
  int key_length = 0;
  int record_size = 0;  // 0: the longest row
  int index_count = 0;
  int node_entries = 0;
  char open_fill = 0;
};
std::string tb_file(const TbLayout& layout, const std::vector<Row>& rows);
// The first block of the data area for K and N.
int tb_data_block(int key_length, int index_count);

// Vision: one file of 512- or 1024-byte blocks. Records up to max_record
// bytes, run-length compressed when compress is set and that is shorter;
// prefix_keys compresses each node key against the one before it; spanning
// lets records cross block boundaries (they always do when a record slot is
// larger than a block); reverse_data lays the data blocks out last first, so
// that every link jumps backwards. keys_between as for C-ISAM.
struct VisionLayout {
  int block_size = 512;
  bool long_header = false;  // 8-byte record headers
  int max_record = 0;
  bool compress = false;
  bool prefix_keys = true;
  bool spanning = true;
  bool reverse_data = false;
  int node_entries = 0;
  std::vector<KeySpec> keys;  // 1 to 11
  char open_fill = 0;
  bool keys_between = false;
};
std::string vision_file(const VisionLayout& layout, const std::vector<Row>& rows);
// The run-length form of a record's data (codes 250 to 254).
std::string vision_compress(const std::string& data);

// Writes bytes to a file; false when that fails.
bool save_file(const std::string& path, const std::string& bytes);

}  // namespace foreign_check
