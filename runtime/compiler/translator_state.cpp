#include "compiler/translator_state.h"

#include <cctype>
#include <cstring>

#include "base/config.h"
#include "base/literal_escape.h"
#include "qrt/config_access.h"

namespace {

// Case-blind search for word in the comma-separated dialect list.
bool names_word(const char* list, const char* word) {
  if (!list) return false;
  size_t n = std::strlen(word);
  for (const char* p = list; *p; ++p) {
    size_t i = 0;
    while (i < n && p[i] && std::toupper(static_cast<unsigned char>(p[i])) == word[i]) ++i;
    if (i == n) return true;
  }
  return false;
}

}  // namespace

void read_translator_settings() {
  translator_settings.comment = setting_yes("BBCOMMENT");
  const char* nous = uGETenv("BBNOUSCORE");
  translator_settings.no_underscore = !(nous && nous[0] == 'N');
  translator_settings.rem_bad = !setting_is("BBREMBAD", 'N');
  translator_settings.string_arrays = !is_CLBX || uGETenv("BBSXTRA") != nullptr;
  dialect_loop_words = names_word(uGETenv("BBEXTENSION"), "QRB");
  slit_check = setting_yes("BBSLITCH");
}
