// The current display attribute, the graphics set and the Wyse box.
#include "screen/screen_attributes.h"

#include "screen/screen_manager.h"

namespace {

SMTermCaps& caps() { return sm_rec.caps; }

}  // namespace

void SM_ChangeAttribute(int a) {
  if (sm_rec.sm_transparent || sm_rec.plain_text) return;
  const int cur = sm_rec.cur_att;
  // The unknown attribute -1 has every bit set, so without the sign test graphics would seem to be
  // on already and the switch-on sequence would be left out.
  const bool graphics_on = cur >= 0 && (cur & kAttrGraphics);
  if ((a & kAttrGraphics) && caps().graphics_available && !graphics_on) sm_append(caps().gon);
  if (!(a & kAttrGraphics) && graphics_on) sm_append(caps().goff);
  // The graphics bit alone never sends an attribute sequence.
  const int want = a & ~kAttrGraphics;
  const int had = cur < 0 ? -1 : cur & ~kAttrGraphics;
  if (want != had) {
    if (want < 16 && !caps().attr[want].empty()) {
      sm_append(caps().attr[want]);
    } else {
      // From an unknown attribute every bit is ended or started.
      const int off = had < 0 ? ~want : had & ~want;
      // From 3 (reverse, underscore) to 6 (underscore, blink), off is 1 and on is 4: reverse ends,
      // blink starts and underscore is left alone.
      const int on = had < 0 ? want : want & ~had;
      for (const auto& slot : caps().at_seq)
        if ((off & slot.bit) && !slot.end.empty()) sm_append(slot.end);
      for (const auto& slot : caps().at_seq)
        if ((on & slot.bit) && !slot.start.empty()) sm_append(slot.start);
    }
  }
  // Stored with the graphics bit, and also when the terminal had no sequence to send, so that the
  // same request is not worked out again.
  sm_rec.cur_att = a;
}

int SM_GetCurrentAttribute() { return sm_rec.cur_att; }

void SM_PrintAttribute(int slot, int start) {
  if (slot < 0 || slot > 3) return;
  sm_append(start ? caps().at_seq[slot].start : caps().at_seq[slot].end);
}

int sm_box_char(int ch) {
  // The cast keeps a box character above 127 positive; a code outside the table comes back
  // unchanged.
  return ch >= 0 && ch < kSmBoxChars ? static_cast<unsigned char>(caps().graph_ch[ch]) : ch;
}

int SMhasWyseBox() { return caps().wysebox.empty() ? 0 : 1; }

void SMdisplay_wysebox(int row, int col) {
  sm_cup(row, col);
  SM_WriteCharacters(caps().wysebox.data(), static_cast<int>(caps().wysebox.size()));
}
