#include "interp/level_environment.h"

#include "base/base_state.h"
#include "base/job_state.h"
#include "interp/cram.h"
#include "interp/interp_state.h"
#include "store/program_levels.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace {

// The environment as the level's state record holds it in memory.
struct LevelEnvironment {
  int32_t ngosub;
  uint32_t gostack[kGosubDepth];
  ImmediatePiece gosub_pieces[kGosubDepth];
  int32_t cur_for, cur_fop;
  ForFrame fortab[kForFrames];
  ImmediatePiece for_pieces[kForFrames];
  int32_t user_fn[kUserFunctions];
  int32_t on_err, onerr_ln, on_ikey, onikey_ln, ikey_or_err, onret_ln;
  int32_t cur_dline, cur_ditem;
  uint32_t cram;
  int32_t last_error, err_ln, time_left;
  int32_t goto_from, goto_to, goto_from2, goto_to2;
  int32_t ikeyat_ln;
};
static_assert(std::is_trivially_copyable_v<LevelEnvironment>);
static_assert(kLevelNameBytes + sizeof(LevelEnvironment) <= kRunStateBytes);

template <class T, std::size_t N>
void copy_array(T (&to)[N], const T (&from)[N]) {
  std::copy(std::begin(from), std::end(from), std::begin(to));
}

void uENVout(LevelEnvironment& e) {
  e.ngosub = ngosub;
  copy_array(e.gostack, gostack);
  copy_array(e.gosub_pieces, gosub_pieces);
  e.cur_for = cur_for;
  e.cur_fop = cur_fop;
  copy_array(e.fortab, fortab);
  copy_array(e.for_pieces, for_pieces);
  copy_array(e.user_fn, user_fn);
  e.on_err = base_state.on_err;
  e.onerr_ln = base_state.onerr_ln;
  e.on_ikey = base_state.on_ikey;
  e.onikey_ln = base_state.onikey_ln;
  e.ikey_or_err = base_state.ikey_or_err;
  e.onret_ln = base_state.onret_ln;
  e.cur_dline = cur_dline;
  e.cur_ditem = cur_ditem;
  e.cram = uEgcram();
  e.last_error = glob_get(kGlobLastError);
  e.err_ln = base_state.err_ln;
  e.time_left = glob_get(kGlobTimeLeft);
  e.goto_from = uGOTO_from_save;
  e.goto_to = uGOTO_to_save;
  e.goto_from2 = uGOTO_from_save2;
  e.goto_to2 = uGOTO_to_save2;
  e.ikeyat_ln = ikeyat_ln;
}

void uENVin(const LevelEnvironment& e) {
  ngosub = e.ngosub;
  copy_array(gostack, e.gostack);
  copy_array(gosub_pieces, e.gosub_pieces);
  copy_array(fortab, e.fortab);
  copy_array(for_pieces, e.for_pieces);
  // The FOR frame cache is forgotten with the stack it pointed into.
  cur_for = -1;
  cur_fop = -1;
  copy_array(user_fn, e.user_fn);
  base_state.on_err = e.on_err;
  base_state.onerr_ln = e.onerr_ln;
  base_state.on_ikey = e.on_ikey;
  base_state.onikey_ln = e.onikey_ln;
  base_state.ikey_or_err = e.ikey_or_err;
  base_state.onret_ln = e.onret_ln;
  cur_dline = e.cur_dline;
  cur_ditem = e.cur_ditem;
  uEpcram(e.cram);
  glob_set(kGlobLastError, e.last_error);
  base_state.err_ln = e.err_ln;
  glob_set(kGlobTimeLeft, e.time_left);
  uGOTO_from_save = e.goto_from;
  uGOTO_to_save = e.goto_to;
  uGOTO_from_save2 = e.goto_from2;
  uGOTO_to_save2 = e.goto_to2;
  ikeyat_ln = e.ikeyat_ln;
}

}  // namespace

std::size_t level_environment_bytes() { return sizeof(LevelEnvironment); }

void uEoutMem(LevelStateRec* r) {
  LevelEnvironment e{};
  uENVout(e);
  std::memcpy(r->image + kLevelNameBytes, &e, sizeof e);
  r->err_node = glob_get(kGlobErrNode);
  r->err_line = glob_get(kGlobErrLine);
  r->err_label = glob_get(kGlobErrLabel);
}

void uEinMem(const LevelStateRec* r) {
  LevelEnvironment e;
  std::memcpy(&e, r->image + kLevelNameBytes, sizeof e);
  uENVin(e);
  glob_set(kGlobErrNode, r->err_node);
  glob_set(kGlobErrLine, r->err_line);
  glob_set(kGlobErrLabel, r->err_label);
}
