/*
 * Saves and restores the interpreter's run state, such as the GOSUB stack, the FOR frames and the
 * error settings, in two forms. For a program level, uEoutMem gathers the globals into one flat
 * struct and copies it into the level's record, and uEinMem puts it back. For a file, uSVenv
 * appends big-endian fields to a byte vector and uLDenv parses them. The parse is checked against
 * the line table and numeric names loaded at that time, so those of the state's own program must
 * be in place before uLDenv runs.
 */
#include "interp/level_environment.h"

#include "base/base_state.h"
#include "base/errors.h"
#include "base/job_state.h"
#include "files/files_state.h"
#include "interp/cram.h"
#include "interp/interp_state.h"
#include "interp/program_verbs.h"
#include "interp/trace_hooks.h"
#include "qrt/byte_order.h"
#include "store/line_table.h"
#include "store/numeric_names.h"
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
  // Runs parallel to gostack: entry i belongs to the same GOSUB in both, so the two are saved and
  // restored together.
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
// uEoutMem and uEinMem move the struct with memcpy, so a member that owns memory, such as a string
// or vector, must not be added.
static_assert(std::is_trivially_copyable_v<LevelEnvironment>);
// The struct lies behind the level name in the image. A member that pushes the two past
// kRunStateBytes stops the build here.
static_assert(kLevelNameBytes + sizeof(LevelEnvironment) <= kRunStateBytes);

// N is deduced from both arguments, so arrays of different lengths do not compile.
template <class T, std::size_t N>
void copy_array(T (&to)[N], const T (&from)[N]) {
  std::copy(std::begin(from), std::end(from), std::begin(to));
}

// Mirrors uENVin: a field added to the struct needs a line in both, or a level comes back with a
// stale value.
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
  // Both start as "none", so the saved cur_for and cur_fop are not read back.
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

// Counts the struct alone, without the name bytes that precede it in the image.
std::size_t level_environment_bytes() { return sizeof(LevelEnvironment); }

void uEoutMem(LevelStateRec* r) {
  LevelEnvironment e{};
  uENVout(e);
  // Starts behind the name, so the level name already in the image stays as it was.
  std::memcpy(r->image + kLevelNameBytes, &e, sizeof e);
  r->err_node = glob_get(kGlobErrNode);
  r->err_line = glob_get(kGlobErrLine);
  r->err_label = glob_get(kGlobErrLabel);
  // The level below keeps its watch points; the new level starts without.
  r->watch_on = uDBGis_watch_on;
  // The call below is given the field without a length, so its size is fixed at compile time.
  static_assert(sizeof r->watch == kWatchBytes);
  (void)uDBnew_watch(r->watch);
  // Must follow the copy into r->watch_on above; cleared earlier, the lower level would get 0
  // back.
  uDBGis_watch_on = 0;
}

void uEinMem(const LevelStateRec* r) {
  LevelEnvironment e;
  // Copied into a local instead of being read through a cast, so the image needs no particular
  // alignment.
  std::memcpy(&e, r->image + kLevelNameBytes, sizeof e);
  uENVin(e);
  glob_set(kGlobErrNode, r->err_node);
  glob_set(kGlobErrLine, r->err_line);
  glob_set(kGlobErrLabel, r->err_label);
  uDBset_watch(r->watch);
  uDBGis_watch_on = r->watch_on;
}

// The file section. Lines are 4-byte node indexes in files from 7790 and
// 2-byte line numbers, looked up in the loaded line table, in older ones.

namespace {

constexpr int kFirstNodeFile = 7790;
constexpr int kFirstFullState = 7782;  // counted FOR frames with 64-bit values
// Older files hold this many GOSUB entries whatever the count says, and likewise the fixed number
// of FOR frames below.
constexpr int kOldGosubLines = 20;
constexpr int kOldForFrames = 8;
// One word for the variable, eight for four 64-bit values and three for the lines: 1 + 8 + 3 = 12.
constexpr int kFrameWords = 12;

void put32(std::vector<unsigned char>* out, uint32_t v) {
  unsigned char b[4];
  be_put(b, v, 4);
  out->insert(out->end(), b, b + 4);
}

// A failed read of the section: the state does not fit its program.
struct Damaged {};

// A cursor over bytes it does not own. Each read checks the remaining length first and throws
// Damaged when it is too short, so callers need no checks of their own.
class StateReader {
 public:
  StateReader(const unsigned char* p, std::size_t n, int magic) : p_(p), n_(n), magic_(magic) {}
  // at_ advances only after this test has passed, so it stays at or below n_ and the unsigned
  // subtraction cannot wrap.
  bool left(std::size_t bytes) const { return n_ - at_ >= bytes; }
  uint32_t word(int bytes) {
    if (!left(static_cast<std::size_t>(bytes))) throw Damaged{};
    const uint32_t v = static_cast<uint32_t>(be_get(p_ + at_, bytes));
    at_ += static_cast<std::size_t>(bytes);
    return v;
  }
  int32_t i32() { return static_cast<int32_t>(word(4)); }
  void skip(std::size_t bytes) {
    if (!left(bytes)) throw Damaged{};
    at_ += bytes;
  }
  // A line reference: a node of the table, or 0 for none.
  int32_t line() {
    if (magic_ >= kFirstNodeFile) {
      const int32_t node = i32();
      // Node numbers run up to uLTnnode() inclusive. One outside the table would later be followed
      // as a line, so the whole state is refused.
      if (node < 0 || node > uLTnnode()) throw Damaged{};
      return node;
    }
    const int number = static_cast<int>(word(2));
    if (number == 0) return 0;
    // A line number missing from the table becomes 0, none, and does not refuse the file.
    const int node = uLTfind(number);
    return node > 0 ? node : 0;
  }
  // A line number of an old FOR frame, with its unused bytes.
  int32_t frame_line() {
    const int32_t node = line();
    skip(4);
    return node;
  }

 private:
  const unsigned char* p_;
  std::size_t n_;
  std::size_t at_ = 0;
  int magic_;
};

// -1 stands for no variable. With 5 numeric names, -1 to 4 pass and 5 throws.
void check_variable(int32_t v) {
  if (v < -1 || v >= uNSTnum()) throw Damaged{};
}

VAR frame_value(StateReader& r, bool wide) {
  // The low word comes first, the order in which uSVenv writes it.
  const uint32_t lo = r.word(4);
  const uint32_t hi = wide ? r.word(4) : 0;
  return VAR{lo, static_cast<int32_t>(hi)};
}

// The state read from a file, given to its owners only once it is whole.
struct FileState {
  // The defaults count: give_state copies whole arrays, so stack entries and frames that the file
  // does not hold reach the globals with the values set here or by ForFrame.
  int32_t ngosub = 0;
  uint32_t gostack[kGosubDepth] = {};
  int32_t cur_fop = -1;
  ForFrame fortab[kForFrames];
  int32_t user_fn[kUserFunctions] = {};
  int32_t on_err = 0, onerr_ln = 0, on_ikey = 0, onikey_ln = 0;
  int32_t cur_dline = 0, cur_ditem = 0;
  uint32_t cram = 0;
  int32_t time_left = 0, last_file = -1, last_error = 0;
  int32_t current = 0;
  bool has_trailer = false;
  int32_t last_line = 0, goto_from = 0, goto_to = 0, goto_from2 = 0, goto_to2 = 0;
};

// Reads the fields strictly in file order, since nothing in the section marks where one begins.
// Damaged may be thrown midway, leaving s half filled for the caller to discard.
void read_state(StateReader& r, int magic, FileState& s) {
  const bool full = magic >= kFirstFullState;
  s.ngosub = r.i32();
  // Checked before the count bounds any write to gostack.
  if (s.ngosub < 0 || s.ngosub > (full ? kGosubDepth : kOldGosubLines)) throw Damaged{};
  const int lines = full ? s.ngosub : kOldGosubLines;
  for (int i = 0; i < lines; ++i) {
    const int32_t node = r.line();
    // An old file with a count of 3 still has 20 entries: all are read to keep the position, and
    // the first 3 are kept.
    if (i < s.ngosub) s.gostack[i] = static_cast<uint32_t>(node);
  }
  s.cur_fop = r.i32();
  check_variable(s.cur_fop);
  const int frames = full ? static_cast<int>(r.word(2)) : kOldForFrames;
  if (frames > kForFrames) throw Damaged{};
  for (int i = 0; i < frames; ++i) {
    ForFrame& f = s.fortab[i];
    const int32_t variable = r.i32();
    check_variable(variable);
    // What is skipped equals the rest of a used frame. Full: 11 words, 44 bytes. Old: four 4-byte
    // values and two line numbers of 2 + 4 bytes, 16 + 12 = 28.
    if (variable == -1) {
      // A free frame: the rest of it is passed over.
      r.skip(full ? (kFrameWords - 1) * 4 : 28);
      continue;
    }
    f.variable = variable;
    f.start = frame_value(r, full);
    f.limit = frame_value(r, full);
    f.step = frame_value(r, full);
    f.current = frame_value(r, full);
    if (magic >= kFirstNodeFile) {
      f.for_node = static_cast<uint32_t>(r.line());
      f.next_node = static_cast<uint32_t>(r.line());
      f.body_node = static_cast<uint32_t>(r.line());
    } else {
      f.for_node = static_cast<uint32_t>(r.frame_line());
      f.next_node = static_cast<uint32_t>(r.frame_line());
      // These files do not store the loop body's line, so it is taken as the line after the FOR;
      // without a FOR line it is 0.
      const int body = f.for_node > 0 ? uLTnext(static_cast<int>(f.for_node)) : -1;
      f.body_node = static_cast<uint32_t>(body > 0 ? body : 0);
    }
  }
  for (int32_t& fn : s.user_fn) fn = r.line();
  s.on_err = r.i32() != 0;
  s.onerr_ln = r.line();
  s.on_ikey = r.i32() != 0;
  s.onikey_ln = r.line();
  s.cur_dline = r.line();
  s.cur_ditem = r.i32();
  if (s.cur_ditem < 0) throw Damaged{};
  s.cram = r.word(4);
  s.time_left = r.i32();
  s.last_file = r.i32();
  s.last_error = r.i32();
  r.line();  // the last error's line: read and ignored
  s.current = r.line();
  // The last five words are optional. With fewer than 20 bytes left they are not read, and
  // has_trailer stays false.
  if (r.left(5 * 4)) {
    // Nodes the debugger and the error path go back to: any other value
    // is read as none.
    auto node = [&r] {
      const int32_t n = r.i32();
      return n > 0 && n <= uLTnnode() ? n : 0;
    };
    s.has_trailer = true;
    s.last_line = node();
    s.goto_from = node();
    s.goto_to = node();
    s.goto_from2 = node();
    s.goto_to2 = node();
  }
}

void give_state(const FileState& s) {
  ngosub = s.ngosub;
  std::copy(std::begin(s.gostack), std::end(s.gostack), std::begin(gostack));
  // The file holds no pieces of immediate lines, so those left from before are cleared, lest a
  // restored entry be paired with one. The same goes for for_pieces.
  std::fill(std::begin(gosub_pieces), std::end(gosub_pieces), ImmediatePiece{});
  std::copy(std::begin(s.fortab), std::end(s.fortab), std::begin(fortab));
  std::fill(std::begin(for_pieces), std::end(for_pieces), ImmediatePiece{});
  cur_for = -1;
  cur_fop = -1;
  std::copy(std::begin(s.user_fn), std::end(s.user_fn), std::begin(user_fn));
  base_state.on_err = s.on_err;
  base_state.onerr_ln = s.onerr_ln;
  base_state.on_ikey = s.on_ikey;
  base_state.onikey_ln = s.onikey_ln;
  // Not part of the file section, so it is reset.
  base_state.ikey_or_err = 0;
  cur_dline = s.cur_dline;
  cur_ditem = s.cur_ditem;
  uEpcram(s.cram);
  glob_set(kGlobTimeLeft, s.time_left);
  last_file = s.last_file;
  glob_set(kGlobLastError, s.last_error);
  forget_stop_point();
  curnode = s.current > 0 ? s.current : 0;
  // Without the trailer these five keep the values they have now.
  if (s.has_trailer) {
    uPut_last_line(s.last_line);
    uGOTO_from_save = s.goto_from;
    uGOTO_to_save = s.goto_to;
    uGOTO_from_save2 = s.goto_from2;
    uGOTO_to_save2 = s.goto_to2;
  }
}

}  // namespace

// Writes one layout only: counted stacks, 64-bit values, 4-byte nodes and the trailer. uLDenv
// therefore has to be given a magic of at least kFirstNodeFile to read it back.
void uSVenv(std::vector<unsigned char>* out) {
  // An entry of an immediate line's GOSUB has no line to go back to.
  auto node = [](uint32_t n) { return n == kPieceReturn ? 0u : n; };
  put32(out, static_cast<uint32_t>(ngosub));
  for (int i = 0; i < ngosub && i < kGosubDepth; ++i) put32(out, node(gostack[i]));
  put32(out, static_cast<uint32_t>(cur_fop));
  // Counts up to the last frame in use, so frames keep their index. With frames 0 and 2 in use the
  // count is 3, and frame 1 is written in full with variable -1, which read_state skips.
  int frames = 0;
  for (int i = 0; i < kForFrames; ++i)
    if (fortab[i].variable != -1) frames = i + 1;
  unsigned char count[2];
  be_put(count, static_cast<uint32_t>(frames), 2);
  out->insert(out->end(), count, count + 2);
  for (int i = 0; i < frames; ++i) {
    const ForFrame& f = fortab[i];
    put32(out, static_cast<uint32_t>(f.variable));
    for (const VAR& v : {f.start, f.limit, f.step, f.current}) {
      put32(out, v.lo);
      put32(out, static_cast<uint32_t>(v.hi));
    }
    // A loop of an immediate line has no lines to come back to.
    const bool lines = f.variable != -1 && for_pieces[i].line == 0;
    put32(out, lines ? f.for_node : 0);
    put32(out, lines ? f.next_node : 0);
    put32(out, lines ? f.body_node : 0);
  }
  // Negative values are written as 0, because the reader takes a negative node as damage and would
  // refuse the file. err_ln below is treated alike for the same reason.
  for (int32_t fn : user_fn) put32(out, static_cast<uint32_t>(fn > 0 ? fn : 0));
  put32(out, on_err ? 1 : 0);
  put32(out, static_cast<uint32_t>(onerr_ln));
  put32(out, on_ikey ? 1 : 0);
  put32(out, static_cast<uint32_t>(onikey_ln));
  put32(out, static_cast<uint32_t>(cur_dline));
  put32(out, static_cast<uint32_t>(cur_ditem));
  put32(out, uEgcram());
  put32(out, static_cast<uint32_t>(glob_get(kGlobTimeLeft)));
  put32(out, static_cast<uint32_t>(last_file));
  put32(out, static_cast<uint32_t>(glob_get(kGlobLastError)));
  put32(out, static_cast<uint32_t>(err_ln > 0 ? err_ln : 0));
  // Comes back as s.current, from which give_state sets curnode.
  put32(out, static_cast<uint32_t>(con_line_to_save()));
  put32(out, static_cast<uint32_t>(uGet_last_line()));
  // With the last line above, these make up the five-word trailer; their order must match
  // read_state.
  for (int v : {uGOTO_from_save, uGOTO_to_save, uGOTO_from_save2, uGOTO_to_save2}) put32(out, static_cast<uint32_t>(v));
}

// Returns 0, or kErrBadProgram with the run state's globals untouched. Bytes behind the trailer
// are ignored.
int uLDenv(const unsigned char* state, std::size_t length, int magic) {
  StateReader r(state, length, magic);
  FileState s;
  try {
    read_state(r, magic, s);
  } catch (const Damaged&) {
    return kErrBadProgram;
  }
  // Reached only after a complete read, so the globals cannot end up with a mixture of two states.
  give_state(s);
  return 0;
}
