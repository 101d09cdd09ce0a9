// @BLANK, @PRINT, @FORMAT, @OFFSET, @DISPSUB and @EDITSUB, and the runner
// of the display and edit subroutines.
#include "packages/calbrix/calbrix_display.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "base/base_state.h"
#include "base/console.h"
#include "interp/call_dispatch.h"
#include "interp/engine.h"
#include "interp/for_gosub.h"
#include "interp/interp_state.h"
#include "packages/calbrix/calbrix_fields.h"
#include "packages/calbrix/calbrix_keyboard.h"
#include "qrt/usr_interface.h"
#include "screen/terminal_verbs.h"
#include "store/numeric_store.h"
#include "store/store_state.h"

namespace {

constexpr int kBlank = 51, kPrint = 62, kFormat = 56, kOffset = 60, kDispSub = 54, kEditSub = 55;

struct Subroutine {
  int32_t line = 0;  // line node, 0 none
  int off = 0;       // nonzero: not called
  int set = 0;       // 1 while it runs
  int ngosub = 0;    // the GOSUB depth it was called at
};

struct DisplayState {
  int32_t cx_yoffset = 0;
  Subroutine disp, edit;
};
DisplayState ds;

// Thrown by RETURN at a running subroutine's depth.
struct SubroutineReturn {
  const Subroutine* which;
};

// The mark is cleared and the call's arguments are given back however the
// nested run ends; the engine's place only when the subroutine returned (a
// jump out of it, an error going to the prompt or a hot key's line, places
// the engine itself).
class NestedRun {
 public:
  explicit NestedRun(Subroutine& s)
      : s_(s), pc_(uPC), node_(curnode), immediate_(immediate_flag), handler_(ikey_or_err), narg_(narg),
        unwinding_(std::uncaught_exceptions()) {
    std::copy(std::begin(args), std::end(args), args_);
  }
  ~NestedRun() {
    s_.set = 0;
    narg = narg_;
    std::copy(std::begin(args_), std::end(args_), args);
    if (std::uncaught_exceptions() > unwinding_) return;
    uPC = pc_;
    curnode = node_;
    immediate_flag = immediate_;
    ikey_or_err = handler_;
  }
  NestedRun(const NestedRun&) = delete;
  NestedRun& operator=(const NestedRun&) = delete;

 private:
  Subroutine& s_;
  uint8_t* pc_;
  int node_;
  int immediate_;
  int32_t handler_;  // a handler the caller runs in (the GOSUB clears it)
  int narg_;
  int unwinding_;
  uCallArg args_[kMaxCallArgs];
};

void run(Subroutine& s) {
  if (s.off) return;
  if (s.line == 0) uCXerror(cx::kNoSubroutine);
  NestedRun guard(s);
  s.set = 1;
  s.ngosub = ngosub;
  gosub_node(s.line);
  immediate_flag = 0;
  try {
    (void)uRISC();
  } catch (const SubroutineReturn& r) {
    if (r.which != &s) throw;
  }
}

// @DISPSUB and @EDITSUB: one argument, the line (0 off); two, the off switch
// and the line.
void set_subroutine(Subroutine& s) {
  if (USRnarg() >= 2) {
    s.off = USRnget(1);
    s.line = USRlineGet(2);
    return;
  }
  const int32_t line = USRlineGet(1);
  if (line != 0) {
    s.line = line;
    s.off = 0;
  } else {
    s.off = 1;
  }
}

void dispsub() { set_subroutine(ds.disp); }
void editsub() { set_subroutine(ds.edit); }
void offset() { ds.cx_yoffset = USRnget(1); }

int shown_width(const uint8_t* f) {
  switch (f[0]) {
    case 'N': return f[5] / 10;
    case 'C': return (f[3] / 2) * 3;
    case 'J': return ((f[8] & kFieldVariant) ? 8 : 6) + uBBATINPYR - 2;
    default: return f[3];
  }
}

void blank() {
  const int first = USRnget(1), count = USRnget(2);
  if (count < 1) return;
  cx_check_range(first, count);
  const bool record = USRnarg() >= 3;
  for (int i = 0; i < count; ++i) {
    const uint8_t* f = cx_checked_field(first + i);
    if (record) {
      CxString rec = cx_string_arg(3);
      if (cx_field_pos(f) < 1 || f[3] == 0 || cx_field_pos(f) - 1 + f[3] > rec.capacity) uCXerror(cx::kBadPlace);
      std::memset(rec.data + cx_field_pos(f) - 1, f[0] == 'A' ? ' ' : 0, f[3]);
    } else {
      cx_show_at(f[6], f[7], std::string(static_cast<size_t>(shown_width(f)), ' '));
    }
  }
}

// The display texts of the fields of a run not flagged 8, each handed to
// show(field, record, text); a field must end within limit.
template <typename Show>
void each_text(int first, int count, bool capacity_bound, Show show) {
  if (count < 1) uCXerror(cx::kFieldRange);
  cx_check_range(first, count);
  for (int i = 0; i < count; ++i) {
    const uint8_t* f = cx_checked_field(first + i);
    if (f[8] & kFieldNoPack) continue;
    const CxString rec = cx_string_arg(3);
    const int limit = capacity_bound ? rec.capacity : rec.length;
    if (cx_field_pos(f) < 1 || f[3] == 0 || cx_field_pos(f) - 1 + f[3] > limit) uCXerror(cx::kBadPlace);
    const std::string record(rec.data, static_cast<size_t>(std::max(rec.capacity, rec.length)));
    show(first + i, f, cx_display_text(f, reinterpret_cast<const uint8_t*>(record.data()), 1));
  }
}

void print() {
  const int first = USRnget(1), count = USRnget(2);
  each_text(first, count, true, [](int field, const uint8_t* f, const std::string& text) {
    if (f[8] & kFieldDispSub) {
      (void)uCXset_field_s(text.data(), static_cast<int>(text.size()));
      (void)uCXset_field_n(field);
      uCheck_disp_sub();
    } else {
      cx_show_at(f[6], f[7], text);
    }
  });
}

void format() {
  const int first = USRnget(1), count = USRnget(2);
  int furthest = 0;
  std::string line;
  {
    const CxString out = cx_string_arg(4);
    line.assign(out.data, static_cast<size_t>(std::max(out.length, 0)));
  }
  each_text(first, count, false, [&](int, const uint8_t* f, const std::string& text) {
    const CxString out = cx_string_arg(4);
    const int at = std::max(f[7] - 1, 0);
    const int end = at + static_cast<int>(text.size());
    if (end > out.capacity) uCXerror(cx::kBadPlace);
    if (static_cast<int>(line.size()) < end) line.resize(static_cast<size_t>(end), ' ');
    line.replace(static_cast<size_t>(at), text.size(), text);
    furthest = std::max(furthest, end);
  });
  CxString out = cx_string_arg(4);
  std::memcpy(out.data, line.data(), static_cast<size_t>(furthest));
  cx_string_set_length(out, furthest);
}

}  // namespace

int32_t cx_row_offset() { return ds.cx_yoffset; }

void cx_show_at(int row, int col, const std::string& text) {
  uCONflush();
  uCUP(row + ds.cx_yoffset, col);
  uCONstrn(text.data(), static_cast<int>(text.size()));
  uCONflush();
}

void uCheck_disp_sub() { run(ds.disp); }

int uCheck_edit_sub() {
  run(ds.edit);
  const int v = cx_numeric_var("#TLSK");
  if (v < 0) return 0;
  return static_cast<int32_t>(uVlong(v)) >= 1 ? 1 : 0;
}

bool cx_disp_sub_on() { return ds.disp.off == 0; }
bool cx_edit_sub_on() { return ds.edit.off == 0; }

void cx_return_at_depth(int depth) {
  for (Subroutine* s : {&ds.disp, &ds.edit})
    if (s->set && s->ngosub == depth) {
      s->set = 0;
      throw SubroutineReturn{s};
    }
}

void uCXcleanup_subs() {
  ds.disp.set = 0;
  ds.edit.set = 0;
}

int uCX_subactive() { return ds.disp.set || ds.edit.set ? 1 : 0; }

void uCXinit_at_offset() { ds.cx_yoffset = 0; }

void cx_subroutine_lines(int32_t* disp, int32_t* edit) {
  *disp = ds.disp.line;
  *edit = ds.edit.line;
}

void cx_set_subroutine_lines(int32_t disp, int32_t edit) {
  ds.disp.line = disp;
  ds.edit.line = edit;
}

void calbrix_screen_cleanup() {
  uCXinit_at_dim();
  uCXinit_at_offset();
  uCXcleanup_subs();
  // The lines and the key table are the program's own: a program that comes
  // (or starts again) names its own.
  cx_set_subroutine_lines(0, 0);
  uCLRunpend_tbl();
}

void calbrix_display_routines(CalbrixRoutine* table) {
  table[kBlank] = blank;
  table[kPrint] = print;
  table[kFormat] = format;
  table[kOffset] = offset;
  table[kDispSub] = dispsub;
  table[kEditSub] = editsub;
}

void calbrix_display_reset() { ds = DisplayState(); }
