// Record unpacking, key packing and zero records: for one FROM file the
// subroutines whose text depends only on its fields in the dictionary. The
// zero-record subroutine blanks every field variable (an absent record),
// the unpack subroutine cuts the record in KQL$ into the field variables,
// and the key pack subroutine builds the key in KQL1$ from the key fields,
// its key unpack entry the reverse. A composite field is built from and
// split into its sub-fields.
//
// Only fields the query uses have variables; a field without one is left
// out, and the next RFORM/UNPACK pair starts at the byte of the next field
// that has one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One field record of a file, in position order.
struct QFileField {
  std::string name;
  int32_t off = 0;
  int type = 0;
  int length = 0;     // display length
  int decimals = 0;
  char sign = ' ';
  int32_t position = 0;  // byte position * 100 + sub-field number
  int storage = 0;       // byte length
  bool header = false;   // header field of a variable-length file
  std::string set;
  int occurs = 1;
  int field = -1;        // its field-table index, -1 when the query has none
};

// The file's fields (FIES records) in position order.
std::vector<QFileField> qSQLfilefields(int rec);

// The string variable (without its "$") of a set of occurring fields, whose
// occurrences it holds as one string, by set number.
std::string qSQLsetvar(int rec, int set_number);

// The subroutines of FROM file rec, each at the main counter; their first
// lines are kept in the report's file lines.
void qSQLzerrec(int rec);
void qSQLunpack(int rec);
void qSQLpacind(int rec);
// The line that builds a composite field from its sub-fields (compose) or
// the sub-fields from it.
void qSQLsfld(int rec, const QFileField& composite, bool compose);
