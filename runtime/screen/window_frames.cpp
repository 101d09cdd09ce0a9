// Frames, shadows, titles and boxes. Line characters are indexes into the
// graphics set (0 to 11) stored with attribute bit 128; the screen manager
// turns an index into the terminal's character when it sends the cell.
#include <algorithm>
#include <cstring>

#include "screen/screen_attributes.h"
#include "screen/screen_manager.h"
#include "screen/sm_setters.h"
#include "screen/window_engine.h"

// Changes the decoration of a window and draws boxes inside it. Frames, shadows and titles are
// kept as settings and texts in the record, and w2_frame_cell works out one cell of them on
// request; boxes are written into the window's own planes instead. A change to a frame or shadow
// runs through w2_auto_fit, which may move or shrink the viewport, while a Geometry keeps the old
// values to put back on failure. For a shown window, decoration changes end by repainting the
// union of its old and new rectangles.
const char* const kW2NoFrame = "";

namespace {

// The values are what the cells store, so their order must match the graphics set. A tee is named
// for the side its branch points to: a horizontal line starting on a vertical one gives kTeeRight.
enum Line : int {
  kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3, kHorizontal = 4, kBottomEdge = 5,
  kVertical = 6, kTeeRight = 7, kTeeLeft = 8, kTeeDown = 9, kTeeUp = 10, kCross = 11
};
constexpr int kFrameSet = 16;

// The line index of a content cell, -1 when it holds no line character.
int line_at(const W2Window& w, int row, int col) {
  const int lr = row - w.srow + w.orow, lc = col - w.scol + w.ocol;
  if (lr < 0 || lr >= w.drows || lc < 0 || lc >= w.dcols) return -1;
  const int i = lr * w.dcols + lc;
  if (!(w2_attrs(w)[i] & kAttrGraphics)) return -1;
  return w2_chars(w)[i];
}

int opposite(int attr) { return attr == 0 ? 1 : 0; }

// On false, ch is left as it was, so w2_frame_cell can go on to its next choice.
bool title_char(int text, int first, int last, int col, int* ch) {
  const std::string* t = w2_text(text);
  if (!t || col < first || col > last) return false;
  *ch = static_cast<unsigned char>((*t)[static_cast<size_t>(col - first)]);
  return true;
}

// Old geometry of a window, put back when a change does not fit.
struct Geometry {
  int32_t srow, scol, vrow, vcol, framed, shadow_side;
  explicit Geometry(const W2Window& w)
      : srow(w.srow), scol(w.scol), vrow(w.vrow), vcol(w.vcol), framed(w.framed), shadow_side(w.shadow_side) {}
  void put_back(W2Window& w) const {
    w.srow = srow, w.scol = scol, w.vrow = vrow, w.vcol = vcol, w.framed = framed, w.shadow_side = shadow_side;
    w2_validate(w);
  }
};

// The repaint after a change of frame, shadow or title: the cells at or
// below the window's level in the union of the old and new rectangles.
void repaint_union(const W2Window& w, int otop, int obottom, int oleft, int oright) {
  if (!w.shown) return;
  w2_repaint(w.level, 2, std::min(otop, w.otop), std::max(obottom, w.obottom), std::min(oleft, w.oleft),
             std::max(oright, w.oright));
}

// old is -1 where there was no line. A line ending on a horizontal one gives a tee and one passing
// through gives a cross; a bottom end on kTeeDown also gives a cross, as that branch already leads
// on downwards.
int join_vertical(int old, int place) {  // place 0 top end, 1 middle, 2 bottom end
  if (old == kCross) return kCross;
  if (old == kHorizontal || old == kBottomEdge) return place == 0 ? kTeeDown : place == 1 ? kCross : kTeeUp;
  if (old == kTeeDown) return place == 2 ? kCross : kVertical;
  if (old == kTeeUp) return place == 0 ? kCross : kVertical;
  return kVertical;
}

int join_horizontal(int old, int place) {  // place 0 left end, 1 middle, 2 right end
  if (old == kCross) return kCross;
  if (old == kVertical) return place == 0 ? kTeeRight : place == 1 ? kCross : kTeeLeft;
  if (old == kTeeRight) return place == 2 ? kCross : kHorizontal;
  if (old == kTeeLeft) return place == 0 ? kCross : kHorizontal;
  return kHorizontal;
}

}  // namespace

int w2_join_line(int old, int place, bool vertical) {
  return vertical ? join_vertical(old, place) : join_horizontal(old, place);
}

bool w2_frame_cell(const W2Window& w, int row, int col, int* ch, int* attr) {
  // The shadow row is tested before the shadow column, so the corner where they meet belongs to
  // the row. Both lie outside the frame.
  if (w.shadow_side && row == w.shrow) {
    if (w.btl_on_shadow && title_char(w.btl_text, w.btl_first, w.btl_last, col, ch)) {
      *attr = w.btl_attr;
      return true;
    }
    *ch = w.shchar;
    *attr = col == w.shrow_gap ? opposite(w.shattr) : w.shattr;
    return true;
  }
  if (w.shadow_side && col == w.shcol) {
    *ch = w.shchar;
    *attr = row == w.shcol_gap ? opposite(w.shattr) : w.shattr;
    return true;
  }
  if (!w.framed) return false;
  if (row == w.ftop || row == w.fbottom) {
    const bool top = row == w.ftop;
    *attr = w.fattr;
    // The first match wins: corner, title, tee, plain edge. A tee appears where a content line
    // meets the frame at a right angle, found by looking one cell inwards.
    if (col == w.fleft) *ch = top ? kTopLeft : kBottomLeft;
    else if (col == w.fright) *ch = top ? kTopRight : kBottomRight;
    else if (top && title_char(w.ttl_text, w.ttl_first, w.ttl_last, col, ch)) *attr = w.ttl_attr;
    else if (!top && !w.btl_on_shadow && title_char(w.btl_text, w.btl_first, w.btl_last, col, ch))
      *attr = w.btl_attr;
    else if (top) *ch = line_at(w, row + 1, col) == kVertical ? kTeeDown : kHorizontal;
    else *ch = line_at(w, row - 1, col) == kVertical ? kTeeUp : kBottomEdge;
    return true;
  }
  if (col == w.fleft) {
    *attr = w.fattr;
    *ch = line_at(w, row, col + 1) == kHorizontal ? kTeeRight : kVertical;
    return true;
  }
  if (col == w.fright) {
    // Bit 128 is taken off so that '0' is sent as a character and not as a line index.
    if (w.marker >= 0 && row == w.marker) {
      *ch = '0';
      *attr = w.fattr & 127;
      return true;
    }
    *attr = w.fattr;
    *ch = line_at(w, row, col - 1) == kHorizontal ? kTeeLeft : kVertical;
    return true;
  }
  return false;
}

int w2_auto_fit(W2Window& w) {
  const Geometry old(w);
  const int s = w.shadow_side, f = w.framed ? 1 : 0;
  // The move comes first, and the shrink is measured from the moved position. On a 24-row screen,
  // take srow 0 and vrow 24 with a frame and side 4: top is -1, srow becomes 1, below is 1 + 24 +
  // 1 + 1 = 27, and vrow drops by 3 to 21.
  const int top = w.srow - (s == 1 || s == 2) - f, left = w.scol - (s == 1 || s == 3) - f;
  if (top < 0) w.srow -= top;
  if (left < 0) w.scol -= left;
  const int below = w.srow + w.vrow + (s == 3 || s == 4) + f;
  const int right = w.scol + w.vcol + (s == 2 || s == 4) + f;
  if (below > w2.snrow) w.vrow -= below - w2.snrow;
  if (right > w2.sncol) w.vcol -= right - w2.sncol;
  const int rc = w.vrow < 1 || w.vcol < 1 ? kW2OffScreen : w2_validate(w);
  if (rc) old.put_back(w);
  return rc;
}

int W2_FrameWindow(int h, int attr, const char* chars) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  if (attr == -1) attr = w.fattr & 127;
  // Removal is known by the pointer itself; another string counts as a set and needs 16
  // characters. def_frame skips that test, being a 16-byte array with no room for an ending zero.
  const bool remove = chars == kW2NoFrame;
  if (!chars) chars = w2.def_frame;
  else if (!remove && std::strlen(chars) < kFrameSet) return W2_error_trap(kW2Range);
  if (attr < 0 || attr > 15) return W2_error_trap(kW2Range);
  // Taken before the change: removing a frame shrinks the rectangle, and the cells it gives up
  // must be repainted too.
  const int otop = w.otop, obottom = w.obottom, oleft = w.oleft, oright = w.oright;
  const Geometry old(w);
  w.framed = remove ? 0 : 1;
  if (int rc = w2_auto_fit(w)) {
    // w2_auto_fit puts back what it found, which already includes the new framed flag; this copy
    // is older and restores the flag as well.
    old.put_back(w);
    return W2_error_trap(rc);
  }
  if (remove) {
    w2_text_free(w.fchars);
    w.fchars = -1;
  } else {
    const std::string set(chars, kFrameSet);
    if (w.fchars < 0) {
      w.fchars = w2_text_add(set);
      if (w.fchars < 0) {
        old.put_back(w);
        return W2_error_trap(kW2NoMemory);
      }
    } else {
      w2.texts[static_cast<size_t>(w.fchars)] = set;
    }
    w.fattr = attr + kAttrGraphics;
  }
  repaint_union(w, otop, obottom, oleft, oright);
  return 0;
}

int W2_ShadowWindow(int h, int attr, int ch, int side) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  if (attr == -1) attr = w.shattr;
  if (ch == -1) ch = w.shchar;
  // -1 means side 4, not the present side. Further down, a ch of 0 takes the shadow off.
  if (side == -1) side = 4;
  if (attr < 0 || attr > 15 || side < 1 || side > 4) return W2_error_trap(kW2Range);
  const int otop = w.otop, obottom = w.obottom, oleft = w.oleft, oright = w.oright;
  const Geometry old(w);
  w.shadow_side = ch == 0 ? 0 : side;
  if (int rc = w2_auto_fit(w)) {
    old.put_back(w);
    return W2_error_trap(rc);
  }
  w.shchar = ch;
  w.shattr = attr;
  repaint_union(w, otop, obottom, oleft, oright);
  return 0;
}

int W2_TitleWindow(int h, int which, int place, int attr, const char* text) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  if (!w.framed) return W2_error_trap(kW2Range);
  if (place == -1) place = 2;
  if (attr == -1) attr = 1;
  if (place < 1 || place > 4 || attr < 0 || attr > 15) return W2_error_trap(kW2Range);
  if (which != -1 && (which < 1 || which > 3)) return W2_error_trap(kW2Range);
  const bool top = which == -1 || which == 1;
  int32_t& slot = top ? w.ttl_text : w.btl_text;
  (top ? w.ttl_attr : w.btl_attr) = attr;
  (top ? w.ttl_place : w.btl_place) = place;
  if (!top) w.btl_on_shadow = which == 3 ? 1 : 0;
  // The old text goes before the new one is stored, so its slot can be reused; a null text just
  // removes the title. If storing fails, the window is left without that title.
  w2_text_free(slot);
  slot = -1;
  if (text && (slot = w2_text_add(text)) < 0) return W2_error_trap(kW2NoMemory);
  if (int rc = w2_validate(w)) return W2_error_trap(rc);
  repaint_union(w, w.otop, w.obottom, w.oleft, w.oright);
  return 0;
}

int W2_DrawBox(int h, int r1, int c1, int r2, int c2, int attr, const char* chars) {
  W2Ref r = w2_check(h);
  if (r.code) return W2_error_trap(r.code);
  W2Window& w = *r.w;
  if (attr == -1) attr = w.attr_map[0];
  if (chars && std::strlen(chars) < kFrameSet) return W2_error_trap(kW2Range);
  if (attr < 0 || attr > 15 || r1 < 0 || c1 < 0 || r1 > r2 || r2 > w.drows || c1 > c2 || c2 > w.dcols)
    return W2_error_trap(kW2Range);
  if (chars) SMset_graph(chars, kSmBoxChars);
  if (r2 == w.drows) r2 = w.drows - 1;
  if (c2 == w.dcols) c2 = w.dcols - 1;
  uint8_t* ch = w2_chars(w);
  uint8_t* at = w2_attrs(w);
  const uint8_t a = static_cast<uint8_t>(attr + kAttrGraphics);
  auto put = [&](int row, int col, int index) {
    ch[row * w.dcols + col] = static_cast<uint8_t>(index);
    at[row * w.dcols + col] = a;
  };
  auto old = [&](int row, int col) {
    const int i = row * w.dcols + col;
    return (at[i] & kAttrGraphics) ? ch[i] : -1;
  };
  // The edges go first, so that the sides can overwrite their ends with corners. A full box
  // replaces old lines; only a single line is joined to what it crosses, and one cell counts as a
  // horizontal line.
  if (r1 < r2 && c1 < c2) {
    for (int c = c1; c <= c2; ++c) put(r1, c, kHorizontal), put(r2, c, kBottomEdge);
    for (int row = r1; row <= r2; ++row) {
      const int l = row == r1 ? kTopLeft : row == r2 ? kBottomLeft : kVertical;
      const int rr = row == r1 ? kTopRight : row == r2 ? kBottomRight : kVertical;
      put(row, c1, l);
      put(row, c2, rr);
    }
  } else if (r1 < r2) {
    for (int row = r1; row <= r2; ++row)
      put(row, c1, join_vertical(old(row, c1), row == r1 ? 0 : row == r2 ? 2 : 1));
  } else {
    for (int c = c1; c <= c2; ++c) put(r1, c, join_horizontal(old(r1, c), c == c1 ? 0 : c == c2 ? 2 : 1));
  }
  // The planes already hold the box, so a hidden window needs no screen work here.
  if (!w.shown && w2.ErrInvis) return 0;
  const int s1 = r1 - w.orow + w.srow, s2 = r2 - w.orow + w.srow;
  const int t1 = c1 - w.ocol + w.scol, t2 = c2 - w.ocol + w.scol;
  if (w.shown) {
    int n = w2_make_dirty(s1, s1, t1, t2, w.level, 0) + w2_make_dirty(s2, s2, t1, t2, w.level, 0);
    if (s2 - s1 > 1)
      n += w2_make_dirty(s1 + 1, s2 - 1, t1, t1, w.level, 0) + w2_make_dirty(s1 + 1, s2 - 1, t2, t2, w.level, 0);
    w2_clean_up(n, s1, s2, t1, t2);
  }
  if (SMhasWyseBox())
    for (int row = s1; row <= s2; ++row) {
      if (t1 > 0) SMchange(row, t1 - 1, ' ', 0);
      SMdisplay_wysebox(row, t1);
    }
  return 0;
}

int W2_SetSpacesByCoord(int r1, int c1, int r2, int c2) {
  W2Ref r = w2_check(-1);
  if (r.code) return W2_error_trap(r.code);
  // Writing the blanks moves the window's own cursor, so its place is kept here and set again at
  // the end.
  const int row = r.w->crow, col = r.w->ccol;
  for (int y = r1; y <= r2; ++y) {
    W2_CursorPosition(-1, y, c1);
    for (int x = c1; x <= c2; ++x) W2_WriteCharacter(-1, ' ');
  }
  W2_CursorPosition(-1, row, col);
  W2_curout(-1);
  return 0;
}
