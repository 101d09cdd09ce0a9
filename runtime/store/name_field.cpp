/*
 * Stores and reads names in 12-byte fields. A name of up to 12 bytes stays in the field, a longer
 * one goes to the pool, and the first byte tells the reader which form it has.
 */
#include "store/name_field.h"

#include <cstring>

#include "store/string_store.h"
#include "store/workspace.h"
#include "base/dialects.h"

bool long_names_allowed() { return is_M47 != 0 || dialect_loop_words; }

int long_name_warning(int length, int first_9195, int first_9196) {
  if (length > 12) return 9197;
  if (length >= first_9196) return 9196;
  if (length >= first_9195) return 9195;
  return 0;
}

int name_field_get(const uint8_t* field, const char** text, int limit) {
  int length;
  if (field[0] < 0x80) {
    *text = reinterpret_cast<const char*>(field);
    // A 12-byte name fills the field without a NUL, so callers must go by the returned length.
    length = static_cast<int>(strnlen(*text, kNameField));
  } else {
    int offset = (field[1] << 8) | field[2];
    // The pool keeps a length byte before the text: field bytes 0x80, 1, 2 give offset 258, the
    // length there and the text from 259.
    length = uNpool[offset];
    *text = reinterpret_cast<const char*>(uNpool + offset + 1);
  }
  if (limit > 0 && length > limit) length = limit;
  return length;
}

void name_field_set(uint8_t* field, const char* name, int length) {
  uint8_t value[kNameField] = {};
  if (length <= kNameField) {
    std::memcpy(value, name, static_cast<std::size_t>(length));
  } else {
    int offset = uSSTnput(name, length);
    value[0] = 0x80;
    value[1] = static_cast<uint8_t>(offset >> 8);
    value[2] = static_cast<uint8_t>(offset);
  }
  std::memcpy(field, value, kNameField);
}
