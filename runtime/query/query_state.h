// The query compiler's job state: one record holding the compilation of the
// query now being compiled (its set-line record, the query text, the tables
// the parser fills and the generators read, the current item) and the
// caller state kept between the end of generation and QSQLEND. Every table
// is emptied at the start of each compile (query_reset) and at its end.
//
// Entries are numbered from 1 as the compiler counts them (fields from 0):
// table[n - 1] is entry n. Records are FROM files 1 to 20; 99 stands for a
// variable wherever a record number is expected.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kSetLineSize = 257;
constexpr int kErrorBlockAt = 234;  // kind, place, 20 bytes of text
constexpr int kErrorTextBytes = 20;
constexpr int kVariableRecord = 99;
constexpr int kCompilerVersion = 444;
constexpr int kFirstGenerated = 50000, kLastGenerated = 59999;

// Limits of the tables, and the query error each gives at the limit.
constexpr int kMaxFiles = 20;
constexpr int kMaxFields = 500;
constexpr int kMaxSelected = 200;
constexpr int kMaxPercent = 200;
constexpr int kMaxOccNames = 200;
constexpr int kMaxGroupBy = 10;  // the report holds 10 break levels
constexpr int kMaxSortBy = 20;
constexpr int kMaxPackFields = 100;
constexpr int kMaxSets = 100;
constexpr int kMaxVariables = 200;
constexpr int kMaxParams = 20;
constexpr int kMaxConditions = 25;
constexpr int kMaxBreaks = 5;
constexpr int kMaxStructure = 100;

// Usage levels: the smallest level an item was requested under is kept.
enum UsageLevel : int {
  kLvlSelect = 1, kLvlLineCond = 2, kLvlGroupBy = 3, kLvlRecType = 4, kLvlWhere = 5,
  kLvlSortBy = 6, kLvlVarExpr = 7, kLvlOccVar = 8, kLvlFor = 9, kLvlIndex = 10,
  kLvlConn = 11, kLvlDiskName = 12,
};

struct QFile {
  std::string name;        // record name, at most 10 characters
  std::string file_name;   // its FILE record's name
  int access = 0;          // 0 sequential, 1-96 index, 97 scan, 98 single record, 99 direct
  int32_t conn_off = 0;    // CONN record offset
  int32_t file_off = 0;    // FILE record offset
  int32_t recn_off = 0;    // RECN record offset
  int from = 0;            // the file it is connected from
  int kind = 0;            // connection kind (20 equivalent record)
  int to = 0;              // the file connected from it (one to many)
  int pairs = 0;
  int cond_len = 0;
  bool connected = false;
  bool index_fields_done = false;
  bool rectype_done = false;
};

struct QField {
  std::string name;  // 18 characters at most
  int rec = 0;
  int32_t off = 0;   // dictionary offset of the field record
  char dup = 0;      // 'Y' a same-named field in another FROM file
  int level = 0;
  bool closed = false;  // the closure loop has handled it
};

struct QSelected {
  int item = 0;   // field index, or variable generation number
  int rec = 0;    // 99 for a variable
  int occ = 0;
  int sum = 0;    // summary kind 0 none, 1 to 10
  int32_t heading = 0;  // start * 1000 + end in the query text
  int32_t width = 0;
  bool distinct = false;
};

struct QPercent {
  int rec = 0, occ = 0, item = 0;
};

struct QOccName {
  std::string name;
  int rec = 0;
  int item = 0;
};

struct QOrder {
  int rec = 0, item = 0;
  char dir = 'A';
  int occ = 0;
  bool newpage = false;
};

struct QPackField {
  int rec = 0, item = 0, occ = 0, type = 0;
};

struct QSetRef {
  int rec = 0, item = 0, occ = 0;
};

struct QSetName {
  int rec = 0;
  std::string name;
};

struct QParam {
  int rec = 0, item = 0, op = 0, sum = 0;
};

// One argument of a variable that takes $1 to $9.
struct QArg {
  std::string name;
  int rec = 0, occ = 0, item = 0;
};

// A value record: the subject of PREVIOUS, RUNNING_TOTAL, "!", SUM_OF, "!DATE".
struct QValue {
  int rec = 0, item = 0, occ = 0, kind = 0;
};

struct QVariable {
  std::string name;
  int type = 0;
  int32_t lendec = 0;   // display length * 10 + decimals (query expressions)
  int32_t source = 0;   // VARI offset, or start * 1000 + end of a query expression
  int group = 0;
  bool parsed = false;
  int kind = 0;         // -1 server, 0 ordinary, 1 set, 2..5 (see the parser)
  int32_t placement = 0;
  int level = 0;
  int nargs = 0;
  std::vector<QArg> args;  // resolved arguments, nargs of them
  bool has_value = false;
  QValue value;
  bool closed = false;
};

// An item named in a condition's right side.
struct QItemRef {
  int rec = 0, item = 0, occ = 0;
};

// A WHERE condition (letter 'A' + index).
struct QCondition {
  bool summary = false;
  bool pushable = true;
  int lrec = 0, litem = 0, locc = 0;
  int32_t substring = 0;  // a * 100 + b
  int op = 0;             // operator kind 3 to 9
  int rkind = 0;          // 1 item, 2 expression, 3 parameter, 4 constant, 5 date/time
  int rrec = 0, ritem = 0, rocc = 0;
  int32_t date = 0;
  int32_t rpos = 0, rlen = 0;
  std::vector<QItemRef> ritems;  // the fields and variables of the right side
  bool rvariable = false;        // the right side uses a variable
  char stage = 0;
};

// The item made current by the dictionary reader.
struct QCurrent {
  int type = 0;
  int length = 0;     // display length
  int decimals = 0;
  int storage = 0;    // storage length in bytes
  char sign = ' ';    // sign or storage mode letter
  std::string name;   // field or variable name
  std::string picture;
  std::string scale;  // holder of a negative-decimals scale
  std::string gen;    // generated variable name
  int occurrences = 1;
  int32_t position = 0;
  int32_t source = 0;  // VARI offset of a variable named by the item scanner
};

// The lines of one FROM file's subroutines in the generated program, and
// the placeholders an equivalent-record group leaves for its other records.
struct QFileLines {
  uint16_t init = 0, open = 0, read = 0, zero = 0, check = 0;
  uint16_t unpack = 0, keypack = 0, keyunpack = 0, blockread = 0;
  std::vector<uint16_t> zero_holes;    // GOSUBs to another record's zero-record subroutine
  std::vector<uint16_t> unpack_holes;  // GOSUBs to another record's unpack subroutine
  int32_t max_records = 0;             // the file's most records, 0 none
};

// What the generators of one report program share while they write it.
struct QReport {
  QFileLines file[kMaxFiles + 1];      // by FROM file number
  // The report driver's lines per file (entry 0: the end of file 1's loop).
  uint16_t after_read[kMaxFiles + 1]{}, where_hole[kMaxFiles + 1]{}, rectype_hole[kMaxFiles + 1]{},
      o2m_hole[kMaxFiles + 1]{};
  uint16_t levels[21]{};               // 1-10 sub-headers, 11-20 sub-totals
  int equiv_first = 0, equiv_last = 0; // a chain of equivalent files
  uint16_t chain_restart = 0;
  int logical_files = 0;               // files opened through LFTABL$
  uint16_t logical_hole = 0, reopen = 0;
  int caller_lftabl = 0;               // the caller's LFTABL$ length, 0 none
  bool wildcard = false;               // a disk-name list drives file 1's opens
  int wildcard_run = 0;
  int lines_per_type[6]{};             // printed lines of a detail, by record type
  int record_types = 1;
  uint16_t max_lines_hole = 0;         // the report step's line-maximum test
  std::vector<uint16_t> max_records_holes;
  std::vector<std::string> open_blocks;  // IF blocks the driver closes at the loop end
  bool qa = false;                     // QSQLQA: the run date is fixed
  bool totals_only = false;
  int levels_count = 0;                // break levels G
  bool dif = false, binary = false, mail = false;
  bool strip = false;                  // DIF strings without trailing blanks
  std::string destination;             // without trailing blanks
  std::vector<std::string> generated;  // computed variables already written
  uint16_t for_end_hole = 0, for_branch_hole = 0;
  // The walk of a file connected to itself, and the sort work file.
  int recursive = 0;                   // the recursive FROM file, 0 none
  uint16_t stack_rform = 0, pop_hole = 0, walk_read = 0, descent_hole = 0;
  int stack_length = 0;                // bytes of one key on the stack
  uint16_t sort_end_hole = 0;
};

// A stored report layout read for a REPORT query: its page width, its
// lines' dictionary offsets in line order, and for each selected item the
// line and column of the layout item it came from and that item's summary
// kind (the selected item itself may lose it to an earlier equal item).
struct QFormItem {
  int line = 0, column = 0, sum = 0;
};
struct QForm {
  int width = 0;
  std::vector<int32_t> lines;
  std::vector<QFormItem> items;  // by selected item, from 0
};

struct QueryState {
  // The CALL: routine 1 QSQL or 5 QSQLCHK; whether it came from an
  // immediate line.
  bool check = false;
  bool compiling = false;
  bool immediate = false;
  unsigned char setline[kSetLineSize]{};
  bool have_setline = false;
  std::string query;  // as given (upper-cased by the driver)
  bool to_terminal = false, to_printer = false;

  // Dictionary and message file.
  int dict_chan = -1, keys_chan = -1, msg_chan = -1;
  bool msg_failed = false;
  unsigned char header[60]{};
  std::vector<unsigned char> work;  // the last record read
  int32_t current_off = 0;
  unsigned char target_key[59]{};
  unsigned char key_buffer[260]{};
  std::vector<unsigned char> posblk, keywork;
  std::vector<unsigned char> file_rec;   // current FILE record (149)
  std::vector<unsigned char> index_rec;  // current INDF record (478)
  int key_fields = 0;
  int file_type = 0;
  int date_window = 0;  // BBDATEWINDOW, 0 none
  QCurrent cur;

  // Line entry.
  uint16_t line = 0;      // main counter
  uint16_t end_line = 0;  // channel-close lines from 59020
  uint16_t copy_line = 52800;  // copy declarations from 52800
  std::string line_text;
  bool range_entered = false;
  std::string acc_dim, acc_let, acc_num, acc_enddim;
  char sep_dim = ' ', sep_let = ' ', sep_num = ' ', sep_enddim = ' ';

  // Clauses: (start, end) of select, FROM, WHERE, GROUP BY, SORT BY, FOR, LEVEL.
  int clause_start[7]{}, clause_end[7]{};
  int cur_record = 0, cur_occ = 0;  // set by the item scanner

  // Tables.
  std::vector<QFile> files;
  std::vector<QField> fields;
  std::vector<QSelected> selected;
  std::vector<QPercent> percents;
  std::vector<QOccName> occnames;
  std::vector<QOrder> groupby, sortby;
  std::vector<QPackField> packs;
  std::vector<QSetRef> sets;
  std::vector<QSetName> setnames;
  std::vector<QVariable> vars;  // in order of creation
  std::vector<int> sequence;    // generation order: indexes into vars (0-based)
  std::vector<QParam> params;
  std::vector<QCondition> conds;
  std::vector<QArg> temp_args;  // argument list being parsed
  std::string structure;        // WHERE structure string, later the triplets
  std::string triplets;
  std::string stage_text[26];   // per stage letter 'A' to 'Z'
  bool stage_set[26]{};
  std::string for_text;
  int breaks[kMaxBreaks]{};
  int nbreaks = 0;
  int equiv_first = 0, equiv_last = 0;
  bool equiv_file_seen = false, equiv_rec_seen = false;
  std::string report_name;
  std::string mail_name;
  int total_kind = 0;
  bool sort = false;
  bool all_relational = false;
  bool server_sums = false;
  int32_t set_loop = 0;
  int level_value = 0;
  int where_start = -1, for_start = -1;
  int where_len = 0;
  bool disk_wild = false;
  bool is_report = false;
  int var_group = 0;
  std::vector<std::string> query_exprs;  // "(expr)" texts by KQV number
  std::vector<int> sql_binds;  // prompted variables bound to the markers of file 1's statement, in text order
  std::vector<std::string> copies;       // items with a copy declared from 52800
  QReport report;
  QForm form;
};

QueryState& query_state();
// Empties every table and counter of the compilation (the caller state
// kept for QSQLEND is not touched).
void query_reset();
