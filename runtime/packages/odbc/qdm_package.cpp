// The QDM and ORACLE call packages: routines 0 to 24 of "QDM" and the ten of
// "ORACLE" over the ODBC client layer.
#include "packages/odbc/qdm_package.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/input_def.h"
#include "base/error_numbers.h"
#include "base/signals.h"
#include "base/terminal.h"
#include "interp/call_dispatch.h"
#include "packages/odbc/odbc_client.h"
#include "packages/odbc/odbc_values.h"
#include "qrt/config_access.h"
#include "qrt/usr_interface.h"

namespace {

// An entry's index is also the connection number given to the client layer, and an eleventh name
// gets status 4 from LOGON.
constexpr int kNames = 10;
constexpr int kCursors = 1024;
constexpr int kNameMax = 19;   // characters of a cursor or connection name
// Room for 19 characters and a NUL. GETCURSORS hands out whole fields, so this width is part of
// what the BASIC side sees.
constexpr int kNameField = 20;
constexpr int kSavedMessage = 278;
constexpr int kNoKey = 255;
// The largest number of decimals a format may ask for; the scaling table in odbc_values.cpp ends
// at the same power of ten.
constexpr int kMaxDecimal = 10;
constexpr int kUseNameMax = 79;
constexpr int kUseTextMax = 255;
constexpr int kTextMax = 79;

struct ConnectName {
  char name[kNameField] = {};
  int in_use = 0;
};

// Ties a name on the BASIC side to a client cursor. odbc_cursor is the client layer's number, not
// the index here. The client layer holds pointers into in and out, so neither may grow or be
// replaced while that cursor is open.
struct CursorEntry {
  char name[kNameField] = {};
  int odbc_cursor = -1;
  int connect = -1;  // -1: the default connection
  int in_use = 0;
  int in_length = 0, out_length = 0;
  std::vector<SQL_FIELD> in, out;
};

// State shared by the QDM and ORACLE packages: both run the same routines on these tables and
// modes, and the environment settings among them are read in QDM_Init only.
struct QdmState {
  ConnectName connect[kNames];
  // Made by the first SQL call: a job that never uses the package touches
  // none of its pages. Every entry at or above cursors_high is free and
  // empty.
  std::unique_ptr<CursorEntry[]> cursor;
  // One past the highest entry in use. It is 0 while the table has not been made, which keeps the
  // loops over the entries from touching a null pointer.
  int cursors_high = 0;  // every entry in use lies below
  char ODBCErrMsg[kSavedMessage] = {};
  bool qdm_to_odbc = false;
  bool truncate_varchar = false;
  char ikey_mode = 0;  // 'N' or 'X' from BBIKEYQDM, else 0
  int logon_timeout = 0;
  // Picks the pad character a format starts with: a blank when nonzero, a NUL when 0. SQL reads it
  // when it parses, so open cursors keep the pad they were made with.
  int DoFieldTrunc = 1;
};

QdmState& st() {
  static QdmState s;
  return s;
}

// Only the first letter counts, in either case; an unset variable means no.
bool yes(const char* name) {
  const char* v = uGETenv(name);
  return v && (v[0] == 'Y' || v[0] == 'y');
}

// --- arguments: numbered from 1 after the routine number ---

int nargs() { return USRnarg(); }
bool given(int n) { return n <= nargs(); }
bool is_string(int n) { return given(n) && uUSRisSvar(USRatype(n)); }

// A string argument, cut to max characters.
std::string text_arg(int n, int max = -1) {
  const int len = USRalen(n);
  const char* p = USRaddr(n);
  std::string s(p, static_cast<std::size_t>(std::max(len, 0)));
  // The cut comes before the search for a NUL, so max counts characters of the argument as passed.
  // A negative max keeps the full length.
  if (max >= 0 && s.size() > static_cast<std::size_t>(max)) s.resize(static_cast<std::size_t>(max));
  // A NUL inside the argument ends its text, as for a C string.
  if (const std::size_t z = s.find('\0'); z != std::string::npos) s.resize(z);
  return s;
}

// Names are compared after this cut and upper-casing, so "abc" and "ABC" are one name, and so are
// two names that differ only after the 19th character.
std::string name_arg(int n) {
  std::string s = text_arg(n, kNameMax);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void refuse_beyond(int most) {
  if (nargs() > most) USRErNumArgs();
}

// A status into argument n when given.
void put_status(int n, int value) {
  if (given(n)) USRnput(n, value);
}
// A status that is always written: a nonzero one with no argument for it
// ends the CALL with CALL error 37.
void put_status_always(int n, int value) {
  if (given(n)) USRnput(n, value);
  else if (value != 0) USRerror();
}

// In QDMTOODBC mode a failure takes the newest error into the saved message
// and gives its native number.
int odbc_status(int result, int failure = -1) {
  QdmState& s = st();
  // Only the one result named by failure is exchanged for the native number; other results pass
  // through. Outside QDMTOODBC mode nothing changes and the saved message stays as it was.
  if (!s.qdm_to_odbc || result != failure) return result;
  int32_t native = 0;
  ODBC_ErrorMessage(s.ODBCErrMsg, kSavedMessage, &native);
  return native;
}

int find_connect(const std::string& name) {
  for (int i = 0; i < kNames; ++i)
    if (st().connect[i].in_use && name == st().connect[i].name) return i;
  return -1;
}

int find_cursor(const std::string& name) {
  const QdmState& s = st();
  for (int i = 0; i < s.cursors_high; ++i)
    if (s.cursor[i].in_use && name == s.cursor[i].name) return i;
  return -1;
}

void free_cursor_entry(CursorEntry& c) {
  // Clearing the entry releases the field arrays, so a client cursor that uses them has to be
  // closed first. The mark then drops past all free entries at the end: with 0, 1 and 4 in use it
  // is 5, and freeing 4 brings it to 2.
  c = CursorEntry{};
  QdmState& s = st();
  while (s.cursors_high > 0 && !s.cursor[s.cursors_high - 1].in_use) --s.cursors_high;
}

void free_all_names() {
  QdmState& s = st();
  // Runs downwards because each call may lower cursors_high; the start index is taken once, and
  // clearing an entry that is already free does no harm.
  for (int i = s.cursors_high - 1; i >= 0; --i) free_cursor_entry(s.cursor[i]);
  for (ConnectName& c : s.connect) c = ConnectName{};
}

void tell_modes() {
  // Modes are only switched on here, never off, and this runs before the connection is made so
  // that they hold for it.
  QdmState& s = st();
  if (s.qdm_to_odbc) ODBC_SetQDMtoODBC();
  if (s.truncate_varchar) ODBC_SetTruncateVarchar();
  if (s.logon_timeout > 0) ODBC_SetLogonTimeout(s.logon_timeout);
}

void after_logon() {
  // Set after the logon, whether it succeeded or not, so that uIKEY is the handler whatever the
  // logon left in place.
  if (st().ikey_mode == 'X') SUP_signal(SIGINT, uIKEY);
}

void copy_name(char* field, const std::string& name) {
  // The zero fill and the limit of 19 guarantee a closing NUL and leave no remains of an older
  // name in the 20 bytes GETCURSORS copies.
  std::memset(field, 0, kNameField);
  std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), kNameMax));
}

// Named forms: the connection entry of the name argument, or -1 for the
// default form; *missing is set when a name is given but not in the table.
struct Target {
  bool named = false;
  int conn = 0;
  bool missing = false;
};
// A caller must test missing before it uses conn, which is still 0 when the name was not found.
// The default form passes 0 to the client layer as well.
Target target_of(bool named, int name_arg_no) {
  Target t;
  t.named = named;
  if (!named) return t;
  const int e = find_connect(name_arg(name_arg_no));
  if (e < 0) t.missing = true;
  else t.conn = e;
  return t;
}

// --- routines ---

void logon() {
  refuse_beyond(5);
  const int k = nargs();
  // The arguments are data source, user, password, then name and status. Four arguments are
  // ambiguous: a string in the fourth place is a connection name, a number is the status of the
  // default form. With three, a number in the third place is the status and the password is empty.
  const bool named = k == 5 || (k == 4 && is_string(4));
  const bool no_password = k == 3 && !is_string(3);
  // The first letter of a check pattern belongs to the routine number, so "exxxxn" covers five
  // arguments.
  uUSRachk(named ? (k == 5 ? "exxxxn" : "exxxx") : no_password ? "exxn" : "exxx");
  const std::string dsn = text_arg(1), user = text_arg(2);
  const std::string password = no_password ? std::string() : text_arg(3);
  const int status_arg = named ? 5 : no_password ? 3 : 4;
  QdmState& s = st();
  tell_modes();
  if (!named) {
    // The client layer's cursors go with its connections, and so do the
    // package's names of them: a stale name is "not in use".
    ODBC_Logoff();
    free_all_names();
    const int r = odbc_status(ODBC_Logon(dsn.c_str(), user.c_str(), password.c_str()));
    after_logon();
    put_status_always(status_arg, r);
    return;
  }
  const std::string name = name_arg(4);
  int status = 0;
  if (find_connect(name) >= 0) {
    status = 3;
  } else {
    int e = -1;
    for (int i = 0; i < kNames && e < 0; ++i)
      if (!s.connect[i].in_use) e = i;
    if (e < 0) {
      status = 4;
    } else {
      // The free entry's index e becomes the connection number. The name is entered only after
      // success, so a failed logon leaves the entry free.
      const int r = ODBC_Logon_ConnID(dsn.c_str(), user.c_str(), password.c_str(), e);
      if (r != 0) {
        s.connect[e] = ConnectName{};
        status = odbc_status(r);
      } else {
        copy_name(s.connect[e].name, name);
        s.connect[e].in_use = 1;
      }
    }
  }
  after_logon();
  // A named logon without a status argument drops its failure silently, while the default form
  // above ends the CALL.
  put_status(status_arg, status);
}

// The forms of LOGOFF, COMMIT, ROLLBACK and TRBEGIN: named with two
// arguments or one string.
bool named_form() {
  // A single argument is a connection name if it is a string and the default form's status if it
  // is a number; no argument at all is the default form.
  const int k = nargs();
  return k == 2 || (k == 1 && is_string(1));
}

void logoff() {
  refuse_beyond(2);
  const bool named = named_form();
  if (nargs() == 2) uUSRachk("exn");
  const int status_arg = named ? 2 : 1;
  QdmState& s = st();
  if (!named) {
    const int r = odbc_status(ODBC_Logoff());
    // The default form drops every name, those of named connections and their cursors included,
    // even when the client layer reports a failure.
    free_all_names();
    put_status(status_arg, r);
    return;
  }
  const Target t = target_of(true, 1);
  if (t.missing) {
    put_status(status_arg, 2);
    return;
  }
  // The client layer logs off before the entries are cleared, since its cursors point into their
  // arrays. Cursors of the default connection carry -1 and so never match t.conn, not even for
  // entry 0.
  const int r = odbc_status(ODBC_Logoff_ConnID(t.conn));
  for (int i = s.cursors_high - 1; i >= 0; --i)
    if (s.cursor[i].in_use && s.cursor[i].connect == t.conn) free_cursor_entry(s.cursor[i]);
  s.connect[t.conn] = ConnectName{};
  put_status(status_arg, r);
}

// Arguments are cursor name, statement, output format, input format, then connection name and
// status. The package's own statuses are 2 for a name in use, 3 and 4 for a bad output or input
// format, 5 for a full table and 6 for an unknown connection. Without a status argument a failure
// goes unreported.
void sql() {
  refuse_beyond(6);
  const int k = nargs();
  const bool named = k == 6 || (k == 5 && is_string(5));
  uUSRachk(named ? (k == 6 ? "exxxxxn" : "exxxxx") : "exxxx");
  const int status_arg = named ? 6 : 5;
  QdmState& s = st();
  const Target t = target_of(named, 5);
  if (t.missing) return put_status(status_arg, 6);
  const std::string name = name_arg(1);
  if (find_cursor(name) >= 0) return put_status(status_arg, 2);
  if (!s.cursor) s.cursor = std::make_unique<CursorEntry[]>(kCursors);
  int e = -1;
  // Searches the whole table, not just up to cursors_high, because the lowest free entry may lie
  // at that mark.
  for (int i = 0; i < kCursors && e < 0; ++i)
    if (!s.cursor[i].in_use) e = i;
  if (e < 0) return put_status(status_arg, 5);
  // Both formats are parsed into a local entry, so a bad one returns without having changed the
  // table.
  CursorEntry c;
  const char pad = s.DoFieldTrunc ? ' ' : '\0';
  if (!qdm_parse_format(text_arg(3), s.qdm_to_odbc, pad, &c.out, &c.out_length)) return put_status(status_arg, 3);
  if (!qdm_parse_format(text_arg(4), s.qdm_to_odbc, pad, &c.in, &c.in_length)) return put_status(status_arg, 4);
  std::string stmt = text_arg(2);
  if (s.qdm_to_odbc) stmt = change_qmark(stmt);
  // The entry's own arrays: the client layer keeps pointers to them.
  CursorEntry& slot = s.cursor[e];
  // The arrays must be in their final place before the call below receives their addresses.
  slot = std::move(c);
  // The package's cursor names are its own: the statement gets no cursor
  // name at the data source.
  const int r = ODBC_Sql_ConnID(stmt.c_str(), static_cast<int>(slot.in.size()), slot.in.data(),
                                static_cast<int>(slot.out.size()), slot.out.data(), t.conn);
  if (r < 0) {
    free_cursor_entry(slot);
    return put_status(status_arg, odbc_status(r));
  }
  slot.odbc_cursor = r;
  copy_name(slot.name, name);
  slot.in_use = 1;
  s.cursors_high = std::max(s.cursors_high, e + 1);
  // The default form is stored as -1 rather than t.conn, which is 0 there and would look like the
  // first named connection to LOGOFF.
  slot.connect = t.named ? t.conn : -1;
  put_status(status_arg, 0);
}

// A cursor entry by the name in argument 1, or null.
CursorEntry* cursor_arg() {
  // The pointer leads into a table that is never reallocated; it stays good until the entry is
  // freed.
  const int e = find_cursor(name_arg(1));
  return e < 0 ? nullptr : &st().cursor[e];
}

void exec() {
  refuse_beyond(4);
  uUSRachk("exx");
  QdmState& s = st();
  CursorEntry* c = cursor_arg();
  int status = 0;
  bool ran = false;
  if (!c) {
    status = 1;
  } else if (USRalen(2) < c->in_length) {
    status = 2;
  } else {
    // The record's characters stay where they are for the call: nothing
    // below moves the string store.
    const auto* record = reinterpret_cast<const unsigned char*>(USRaddr(2));
    int saved_ikey = 0, saved_qkey = 0;
    // With BBIKEYQDM=N both keys are replaced by kNoKey while the statement runs. uSETikey is
    // called after each change of uIDEF, and the saved values go back before any status is
    // written, since writing one may end the CALL.
    const bool keys_off = s.ikey_mode == 'N';
    if (keys_off) {
      saved_ikey = uIDEF[kIdefIkey];
      saved_qkey = uIDEF[kIdefQkey];
      uIDEF[kIdefIkey] = uIDEF[kIdefQkey] = kNoKey;
      uSETikey();
    }
    status = ODBC_Exec(c->odbc_cursor, record);
    ran = true;
    if (keys_off) {
      uIDEF[kIdefIkey] = saved_ikey;
      uIDEF[kIdefQkey] = saved_qkey;
      uSETikey();
    }
  }
  if (status != 0 || given(3)) {
    // In QDMTOODBC mode the newest error is kept and a failure of the
    // execute reports its native number; the package's own statuses (no
    // such cursor, a short record) stay as they are.
    if (s.qdm_to_odbc && ran) {
      int32_t native = 0;
      ODBC_ErrorMessage(s.ODBCErrMsg, kSavedMessage, &native);
      if (status != 0) status = native;
    }
    put_status_always(3, status);
  }
  // The row count is asked for only after a successful execute. If the count itself fails,
  // argument 4 receives -1, or the native error number in QDMTOODBC mode.
  if (status == 0 && ran && given(4)) {
    int64_t rows = 0;
    if (ODBC_RowCount(c->odbc_cursor, &rows) != 0) rows = odbc_status(-1);
    USRnput(4, static_cast<int32_t>(rows));
  }
}

void fetch() {
  refuse_beyond(3);
  uUSRachk("exs");
  CursorEntry* c = cursor_arg();
  if (!c) return put_status_always(3, 1);
  const int room = USRsout(2);
  // The room is checked before the call because the client layer writes the row directly into the
  // caller's string.
  if (room < c->out_length) return put_status_always(3, 2);
  // The row goes straight into row$, which only a delivered row changes.
  int r = ODBC_Fetch(c->odbc_cursor, reinterpret_cast<unsigned char*>(USRaddr(2)));
  // Results 0 and 1 both delivered a row, so the string's length is set. Result 1 is reported as
  // 3, since status 1 already means that there is no such cursor.
  if (r == 0 || r == 1) {
    USRsfix(2, c->out_length);
    if (r == 1) r = 3;
  } else {
    // FETCH has -2 as its failure result, so only that one becomes a native number; the string's
    // length is left alone.
    r = odbc_status(r, -2);
  }
  put_status(3, r);
}

void delcur() {
  refuse_beyond(2);
  QdmState& s = st();
  CursorEntry* c = cursor_arg();
  // In QDMTOODBC mode deleting an unknown cursor counts as success.
  if (!c) return put_status_always(2, s.qdm_to_odbc ? 0 : 1);
  // The client cursor goes first because it uses the entry's arrays; the name is then freed even
  // if the deletion failed.
  const int r = odbc_status(ODBC_DeleteCursor(c->odbc_cursor));
  free_cursor_entry(*c);
  put_status_always(2, r);
}

// COMMIT, ROLLBACK and TRBEGIN.
void transaction(int (*on)(int), bool replace) {
  refuse_beyond(2);
  const bool named = named_form();
  if (nargs() == 2) uUSRachk("exn");
  const int status_arg = named ? 2 : 1;
  const Target t = target_of(named, 1);
  if (t.missing) return put_status(status_arg, 2);
  const int r = on(t.conn);
  // TRBEGIN passes replace as false, so its result is reported unchanged in QDMTOODBC mode too.
  put_status(status_arg, replace ? odbc_status(r) : r);
}

// Text into a string argument, cut to its room; its length set to what was
// written.
void put_text(int n, const char* text, std::size_t length) {
  const int room = USRsout(n);
  // A negative room counts as 0, which gives an empty string. With a room of 80, a text of 200
  // characters is cut to 80.
  const int k = static_cast<int>(std::min<std::size_t>(length, static_cast<std::size_t>(std::max(room, 0))));
  if (k > 0) std::memcpy(USRaddr(n), text, static_cast<std::size_t>(k));
  USRsfix(n, k);
}

void errmsg() {
  refuse_beyond(1);
  uUSRachk("es");
  QdmState& s = st();
  // In QDMTOODBC mode the text is the one kept by the last failure or EXEC, so repeated calls give
  // the same answer; otherwise the client layer is asked anew.
  if (s.qdm_to_odbc) return put_text(1, s.ODBCErrMsg, strnlen(s.ODBCErrMsg, kSavedMessage));
  char text[kSavedMessage] = {};
  int32_t native = 0;
  ODBC_ErrorMessage(text, kSavedMessage, &native);
  put_text(1, text, std::strlen(text));
}

void sqlerr() {
  refuse_beyond(4);
  const int k = nargs();
  uUSRachk(k == 4 ? "enssn" : "ens");
  const bool has_state = k == 4 || (k == 3 && is_string(3));
  // With three arguments the third is the SQL state if it is a string, else the status. 0 means
  // that no status argument was given.
  const int status_arg = k == 4 ? 4 : (k == 3 && !has_state ? 3 : 0);
  char message[kOdbcErrText] = {};
  char state[kOdbcStateText] = {};
  int32_t native = 0;
  ODBC_Errors(message, kOdbcErrText, state, kOdbcStateText, &native);
  put_text(2, message, std::strlen(message));
  if (has_state) put_text(3, state, strnlen(state, 5));
  USRnput(1, native);
  if (status_arg) USRnput(status_arg, 0);
}

void setnull() {
  refuse_beyond(3);
  uUSRachk("exe");
  CursorEntry* c = cursor_arg();
  if (!c) return put_status_always(3, 2);
  const int field = USRnget(2);
  // Fields count from 1 and are checked against the input format; CHECKNULL checks against the
  // output format.
  if (field < 1 || field > static_cast<int>(c->in.size())) return put_status_always(3, 3);
  ODBC_SetNull(c->odbc_cursor, field);
  put_status(3, 0);
}

void checknull() {
  refuse_beyond(4);
  uUSRachk("exen");
  CursorEntry* c = cursor_arg();
  if (!c) return put_status_always(4, 2);
  const int field = USRnget(2);
  if (field < 1 || field > static_cast<int>(c->out.size())) return put_status_always(4, 3);
  // Any answer other than 1 is reported as not null. Status argument 4 is written on failure only,
  // as in RECNO and GETCURSORS, so a caller has to clear it beforehand.
  USRnput(3, ODBC_CheckNull(c->odbc_cursor, field) == 1 ? 1 : 0);
}

void recno() {
  refuse_beyond(3);
  uUSRachk("exn");
  CursorEntry* c = cursor_arg();
  if (!c) return put_status_always(3, 2);
  int64_t value = 0;
  if (ODBC_LastRecno(c->odbc_cursor, &value) != 0) return put_status_always(3, -1);
  USRnput(2, static_cast<int32_t>(value));
}

void getcursors() {
  refuse_beyond(2);
  uUSRachk("es");
  QdmState& s = st();
  const int room = USRsout(1);
  std::string list;
  int status = 0;
  for (int i = 0; i < s.cursors_high; ++i) {
    if (!s.cursor[i].in_use) continue;
    // Only whole 20-byte fields are listed. With room for 50 characters two names fit, the third
    // would need 60, and the status becomes 2 with the first two still delivered.
    if (static_cast<int>(list.size()) + kNameField > room) {
      status = 2;
      break;
    }
    list.append(s.cursor[i].name, kNameField);
  }
  put_text(1, list.data(), list.size());
  if (status) put_status_always(2, status);
}

// The routines of the data-manager interface: they take their texts and do
// nothing with them.
void use() {
  refuse_beyond(3);
  uUSRachk(nargs() >= 2 ? "exx" : "ex");
  (void)text_arg(1, kUseNameMax);
  if (given(2)) (void)text_arg(2, kUseTextMax);
  put_status(3, 0);
}

void text_with_status() {
  refuse_beyond(2);
  uUSRachk("ex");
  (void)text_arg(1, kTextMax);
  put_status(2, 0);
}

void release() {
  refuse_beyond(1);
  if (given(1)) {
    uUSRachk("ex");
    (void)text_arg(1, kTextMax);
  }
}

void qdmclear() { refuse_beyond(0); }

void sqlca() {
  refuse_beyond(1);
  uUSRachk("es");
  put_text(1, "", 0);
}

// Serves SERIAL and routine numbers outside the table. qdm() indexes the table right after calling
// it, so it depends on USRerror ending the CALL.
void not_provided() {
  call_trace(kErrPackageRoutineNumber);
  USRerror();
}

using Routine = void (*)();
constexpr int kQdmRoutines = 25;
// The position is the routine number a BASIC program calls. kQdmNames must keep the same order,
// and the map in oracle() refers to these positions.
const Routine QDM_functions[kQdmRoutines] = {
    logon,   logoff, sql,      exec,    fetch,     delcur,  [] { transaction(ODBC_Commit_ConnID, true); },
    [] { transaction(ODBC_Rollback_ConnID, true); },
    errmsg,  not_provided, qdmclear, use, text_with_status, text_with_status, text_with_status,
    text_with_status, release, sqlca, [] { transaction(ODBC_Trbegin_ConnID, false); }, text_with_status,
    sqlerr,  setnull, checknull, recno, getcursors};
const char* const kQdmNames[kQdmRoutines] = {
    "LOGON",  "LOGOFF", "SQL",     "EXEC",    "FETCH",   "DELCUR",  "COMMIT",    "ROLLBACK", "ERRMSG",
    "SERIAL", "QDMCLEAR", "USE",   "SELECT",  "INSERT",  "UPDATE",  "_DELETE",   "RELEASE",  "SQLCA",
    "TRBEGIN", "QDMDELETE", "SQLERR", "SETNULL", "CHECKNULL", "RECNO", "GETCURSORS"};

void qdm() {
  const int routine = USRfunction();
  if (routine < 0 || routine >= kQdmRoutines) not_provided();
  QDM_functions[routine]();
}

// "ORACLE": ten QDM routines under fixed numbers; any other number returns.
void oracle() {
  // Pairs of ORACLE number and position in QDM_functions: 4 runs DELCUR, 5 LOGOFF, 8 TRBEGIN and
  // 11 ERRMSG. The arguments are read by the QDM routine itself, so they have the same order in
  // both packages.
  constexpr struct {
    int number;
    int routine;
  } kMap[] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}, {8, 18}, {9, 6}, {10, 7}, {11, 8}};
  const int number = USRfunction();
  for (const auto& m : kMap)
    if (m.number == number) return QDM_functions[m.routine]();
}

void read_settings() {
  QdmState& s = st();
  s.qdm_to_odbc = yes("QDMTOODBC");
  s.truncate_varchar = yes("TRUNCATEVARCHAR");
  s.ikey_mode = 0;
  if (const char* v = uGETenv("BBIKEYQDM")) {
    // The whole value must be a capital N or X; anything else leaves the keys and the signal
    // handler alone.
    if (std::strcmp(v, "N") == 0) s.ikey_mode = 'N';
    else if (std::strcmp(v, "X") == 0) s.ikey_mode = 'X';
  }
  s.logon_timeout = 0;
  if (const char* v = uGETenv("BBLOGONTIMEOUT")) {
    const long t = std::strtol(v, nullptr, 10);
    // Zero, negative, non-numeric or too large values leave 0, and tell_modes then sets no
    // timeout.
    if (t > 0 && t <= INT32_MAX) s.logon_timeout = static_cast<int>(t);
  }
}

}  // namespace

int QDM_Init() {
  QdmState& s = st();
  // The names go before the settings are read again; DoFieldTrunc keeps its value here, unlike in
  // qdm_state_reset.
  free_all_names();
  std::memset(s.ODBCErrMsg, 0, sizeof s.ODBCErrMsg);
  read_settings();
  return USRinit("QDM", qdm, kQdmRoutines, kQdmNames);
}

int Oracle2Odbc_init() { return USRinit("ORACLE", oracle, 0, nullptr); }

void uQDMfinish() {
  // In QDMTOODBC mode the connections are not logged off here.
  if (!st().qdm_to_odbc) ODBC_Logoff();
}

void uQDMFieldTrunc(int flag) { st().DoFieldTrunc = flag; }
int uQDMGetFieldTruncFlag() { return st().DoFieldTrunc; }

// Error numbers arrive with an offset of 13000: 13037 is raised as 37.
void uQDMerror(int n) { uRTERR(n - 13000); }

// These six entry points do no work: each answers -1 and leaves its output arguments untouched.
int uQDMlopen(int, const char*) { return -1; }
int uQDMlread(int, int64_t, char*, int) { return -1; }
int uQDMlwrite(int, int64_t, const char*, int) { return -1; }
int uQDMkroutine(int, int, int64_t*) { return -1; }
int uQDMgetrec(int, int64_t*) { return -1; }
int uQDMdelrec(int, int64_t) { return -1; }

bool qdm_parse_format(const std::string& text, bool qdm_to_odbc, char pad, std::vector<SQL_FIELD>* fields,
                      int* record_length) {
  // The letter A changes its meaning with the mode: A10 is a fixed string normally and a variable
  // one in QDMTOODBC mode, where C is the fixed string and V is refused.
  const char fixed = qdm_to_odbc ? 'C' : 'A';
  const char variable = qdm_to_odbc ? 'A' : 'V';
  fields->clear();
  long total = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  // Reads digits at i and moves past them; it fails if there are none. The limit is tested after
  // each digit, so v cannot overflow and the result fits the 16-bit length.
  auto number = [&](long* out) {
    if (i >= n || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    long v = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
      v = v * 10 + (text[i++] - '0');
      if (v > UINT16_MAX) return false;
    }
    *out = v;
    return true;
  };
  // "A10,N4.2 D" outside QDMTOODBC mode gives a fixed string of 10, an unsigned number of 4 bytes
  // with 2 decimals and a date of 4, a record length of 18. An empty format is valid and has no
  // fields. After a failure the list may hold the fields read so far, and the record length is not
  // set.
  while (i < n) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    if (c == ' ' || c == ',') {
      ++i;
      continue;
    }
    ++i;
    SQL_FIELD f{0, 0, 0, 0, pad};
    long len = 0, dec = 0;
    if (c == fixed || c == variable) {
      if (!number(&len)) return false;
      f.type = c == fixed ? kFieldFixed : kFieldVariable;
    } else if (c == 'N' || c == 'S') {
      if (!number(&len)) return false;
      if (i < n && text[i] == '.') {
        ++i;
        if (!number(&dec) || dec > kMaxDecimal) return false;
      }
      f.type = c == 'N' ? kFieldUnsigned : kFieldSigned;
      f.decimal = static_cast<uint8_t>(dec);
    } else if (c == 'D' || c == 'J') {
      len = 4;
      f.type = c == 'D' ? kFieldDate : kFieldDateJ;
    } else if (c == 'Y' || c == 'X') {
      len = 8;
      f.type = c == 'Y' ? kFieldDateTime : kFieldDateTimeX;
    } else if (c == 'B') {
      len = 1;
      f.type = kFieldBoolean;
    } else if (c == 'P') {
      if (i >= n) return false;
      // P takes the next character as it stands, even a blank or comma, as the pad of the fields
      // after it. In "V5P*V5" only the second field is padded with asterisks.
      pad = text[i++];
      continue;
    } else {
      return false;
    }
    f.length = static_cast<uint16_t>(len);
    total += len;
    // Each field adds at most 65535, so this test stops the sum long before it could overflow or
    // fail to fit an int.
    if (total > INT32_MAX / 2) return false;
    fields->push_back(f);
  }
  *record_length = static_cast<int>(total);
  return true;
}

std::string change_qmark(const std::string& statement) {
  std::string out;
  bool quoted = false;
  int marker = 0;
  for (char c : statement) {
    // A doubled quote inside a literal flips the flag twice and so leaves it right. "a=? and b='?'
    // and c=?" becomes "a=:1 and b='?' and c=:2".
    if (c == '\'') quoted = !quoted;
    if (c == '?' && !quoted) {
      out += ':';
      out += std::to_string(++marker);
    } else {
      out += c;
    }
  }
  return out;
}

void qdm_state_reset() {
  QdmState& s = st();
  // Empties the entries but keeps the cursor table itself allocated for the next SQL call.
  free_all_names();
  std::memset(s.ODBCErrMsg, 0, sizeof s.ODBCErrMsg);
  s.qdm_to_odbc = s.truncate_varchar = false;
  s.ikey_mode = 0;
  s.logon_timeout = 0;
  s.DoFieldTrunc = 1;
  odbc_client_reset();
  odbc_values_reset();
}
