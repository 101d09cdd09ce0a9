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
  // Kept while a batch of lines is entered: read once while its reading
  // holds and the dialect stays.
  static uint32_t read_in = 0;
  static int read_for_clbx = -1;
  const uint32_t reading = batch_reading();
  if (reading != 0 && reading == read_in && read_for_clbx == is_CLBX) return;
  read_in = reading;
  read_for_clbx = is_CLBX;
  static BatchSetting comment{"BBCOMMENT"}, underscore{"BBNOUSCORE"}, rem_bad{"BBREMBAD"}, sxtra{"BBSXTRA"},
      extension{"BBEXTENSION"}, slit{"BBSLITCH"};
  translator_settings.comment = batch_setting_yes(comment);
  const char* nous = batch_setting(underscore);
  translator_settings.no_underscore = !(nous && nous[0] == 'N');
  translator_settings.rem_bad = !batch_setting_is(rem_bad, 'N');
  translator_settings.string_arrays = !is_CLBX || batch_setting(sxtra) != nullptr;
  dialect_loop_words = names_word(batch_setting(extension), "QRB");
  slit_check = batch_setting_yes(slit);
}
