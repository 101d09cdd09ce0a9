// The value buffers of an ODBC cursor and the conversion of record fields.
//
// A cursor exchanges values with the data source through two buffers: the
// input buffer, bound as the statement's parameters, and the output buffer,
// bound as its result columns. The BASIC side sees only record strings whose
// fields lie end to end as the format (SQL_FIELD) describes them: strings as
// their text, numbers as big-endian integers scaled by 10^decimal, dates as
// 4-byte numbers whose digits read CCYYMMDD (and a second 4-byte number
// HHMMSS for the date-and-time types), Booleans as Y or N.
//
// In a buffer the values follow in format order from offset 0, a long value
// at the next multiple of 4 and a double at the next multiple of 8; strings
// and Booleans take length + 1 bytes, dates 24. The driver's answers (the
// returned lengths, the texts it wrote) are outside input: every length is
// checked against the field and its buffer.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

#include "packages/odbc/odbc_client.h"

// The C type and SQL type of a field's binding.
SQLSMALLINT ConvertTypeToODBC_C(const SQL_FIELD& f);
SQLSMALLINT ConvertCtoSQL(const SQL_FIELD& f);
// The bytes of a field's value in the input and in the output buffer.
int input_value_size(const SQL_FIELD& f);
int output_value_size(const SQL_FIELD& f);
// Offset of each field's value (offsets[i] for fields[i]); the buffer's size.
std::size_t buffer_layout(int n, const SQL_FIELD* fields, std::size_t* offsets);
std::size_t buffer_size(int n, const SQL_FIELD* fields);
// The length word a parameter has after binding: SQL_NTS for a variable
// string, 23 for a date, the record length for the others.
SQLLEN bound_length(const SQL_FIELD& f);

// How the conversions run: the QDMTOODBC mode and the trimming of variable
// string parameters.
struct ValueModes {
  bool qdm_to_odbc = false;
  bool trim_varchar = false;
};

// Record string (at least the input record length) to input buffer; a field
// marked NULL gets SQL_NULL_DATA in its length word.
void unpack(const unsigned char* record, int n, const SQL_FIELD* fields, const std::size_t* offsets,
            unsigned char* buffer, SQLLEN* lengths, const ValueModes& modes);
// Output buffer to record string (the output record length); each field's
// null flag follows its returned length.
void pack(unsigned char* record, int n, SQL_FIELD* fields, const std::size_t* offsets, const unsigned char* buffer,
          const SQLLEN* returned, const ValueModes& modes);

// The date conversions: the record's date (and time) number to the text
// sent (23 characters and a NUL, in 24 bytes), and a fetched text of n
// characters to the record's numbers.
void load_date(int type, int32_t date, int32_t time, char* text);
void store_date(int type, const char* text, int n, int32_t* date, int32_t* time);

// The environment switches ExportUS, ExportUSOut and ExportDebug are looked up
// once per job; this forgets them.
void odbc_values_reset();
