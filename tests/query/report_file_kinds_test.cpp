// Each kind of the system's own files reported: keyed files by either
// index or read through the block reader, unindexed files in small
// blocks, variable-length files in both length forms and line-sensitive
// files.
#include "files/channels.h"
#include "files/logical_files.h"
#include "store/string_store.h"
#include "support/query_report.h"

namespace {

using qrt_test::DictBuilder;
using qrt_test::QueryReport;
using qrt_test::SetLine;

class ReportFileKinds : public QueryReport {
 protected:
  void TearDown() override {
    unsetenv("QSQLBLOCK");
    QueryReport::TearDown();
  }
  // The names a "LIST NAME ..." report printed, in order.
  std::vector<std::string> names() {
    std::istringstream in(report_body());
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(qSQLtruncate(l.substr(std::min<std::size_t>(2, l.size()))));
    return out;
  }
  // A dictionary of one file NAMES of the type given: a record-length field
  // of 2 bytes before the name for variable files.
  void names_file(const std::string& type, int data_offset) {
    DictBuilder d;
    d.file("NAMEF", type, 22, ' ', ' ', "", ' ', data_offset);
    d.recn("NAMES", "NAMEF", "Names");
    const int at = type == "UV" ? 2 : 0;
    if (at) d.field("NAMEF", {.name = "LEN", .type = '2', .length = 5, .position = 0, .default_list = false, .storage = 2});
    d.field("NAMEF", {.name = "NAME", .type = 'A', .length = 20, .position = at});
    write_dictionary(d);
  }
  static std::string be16(int v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
};

// The customer file read by index 1, by index 2, and from its data file in
// its own order (index byte 255, and the unindexed kind in blocks smaller
// than a record and larger than the file).
TEST_F(ReportFileKinds, OwnFilesByIndexAndByBlocks) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* type;
    int index;          // set-line byte 70
    const char* block;  // QSQLBLOCK
    Names names;
  } cases[] = {
      {"IS", 0, "", {"One", "Two", "Three"}},
      {"IS", 2, "", {"Two", "Three", "One"}},
      {"IS", 255, "", {"Two", "One", "Three"}},
      {"IS", 255, "50", {"Two", "One", "Three"}},
      {"UN", 0, "", {"Two", "One", "Three"}},
      {"UN", 0, "50", {"Two", "One", "Three"}},
      {"UN", 0, "100", {"Two", "One", "Three"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.index) + " " + c.block);
    write_dictionary(dictionary(c.type));
    write_customers({{"C2", "Two", "N", 200}, {"C1", "One", "S", 100}, {"C3", "Three", "N", 300}});
    if (*c.block) setenv("QSQLBLOCK", c.block, 1);
    SetLine s;
    if (c.index) s.more = "S$(70,70)=CHR$(" + std::to_string(c.index) + ")";
    ASSERT_EQ(query("LIST NAME FROM CUST", s), 77) << block();
    unsetenv("QSQLBLOCK");
    EXPECT_EQ(names(), c.names);
    EXPECT_TRUE(range_empty());
  }
}

// Variable-length records after a 2-byte length, from the start of the file
// or, with data offset -3, after a header of 128 bytes with the lengths'
// top bits as flags and each record starting on 4 bytes; text lines ended
// by CR LF.
TEST_F(ReportFileKinds, VariableAndLineFiles) {
  const std::vector<std::string> names = {"Al", "Bertha", "Cy", "Dorothea"};
  for (const char* size : {"", "5"}) {
    SCOPED_TRACE(size);
    if (*size) setenv("QSQLBLOCK", size, 1);
    std::string plain, headed(128, '\0'), lines;
    headed[1] = 126;
    for (const std::string& n : names) {
      plain += be16(static_cast<int>(n.size())) + n;
      headed += be16(0x4000 | static_cast<int>(n.size())) + n;
      while ((headed.size() - 128) % 4) headed += '\0';
      lines += n + "\r\n";
    }
    struct Kind {
      const char* type;
      int offset;
      std::string bytes;
    } kinds[] = {{"UV", 0, plain}, {"UV", -3, headed}, {"UL", 0, lines}};
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(k.type) + " " + std::to_string(k.offset));
      names_file(k.type, k.offset);
      ASSERT_TRUE(qrt_test::write_file(in_data("NAMEF"), k.bytes));
      ASSERT_EQ(query("LIST NAME FROM NAMES"), 77) << block();
      EXPECT_EQ(this->names(), names);
    }
    unsetenv("QSQLBLOCK");
  }
}

// A "*" of a file's name takes the next character of the set line's disk
// string; none there is error 166.
TEST_F(ReportFileKinds, DiskStringsFillTheStars) {
  DictBuilder d;
  customer_file(d, "CUS*F", "IS", "BYNUM", "BYREGION");
  d.recn("CUST", "CUS*F", "Customers");
  write_dictionary(d);
  write_customers({{"C1", "One", "N", 100}});
  SetLine s;
  s.more = "S$(104,113)=\"T         \"";
  ASSERT_EQ(query("LIST NAME FROM CUST", s), 77) << block();
  EXPECT_EQ(names(), std::vector<std::string>{"One"});
  EXPECT_EQ(query("LIST NAME FROM CUST"), 166);
  EXPECT_EQ(str("S$")[235], 11);
  EXPECT_TRUE(range_empty());
}

// A file whose data offset the site computes takes the lines of
// QSQLUSER.BB as they stand, when the file is safe to take code from and
// every line lies inside the generated range; otherwise error 167.
TEST_F(ReportFileKinds, SiteCode) {
  DictBuilder d = dictionary("UN");
  d.file("SITEF", "UN", kRecord, ' ', ' ', "", ' ', -2);
  d.recn("SITE", "SITEF", "Site");
  d.field("SITEF", {.name = "NAME", .type = 'A', .length = 20, .position = 6});
  write_dictionary(d);
  ASSERT_TRUE(qrt_test::write_file(in_data("SITEF"), std::string(kRecord, '\0')));
  ASSERT_EQ(qrt_test::type_at_prompt("49999 REM MINE"), qrt_test::kLineEnded);
  struct Case {
    const char* text;  // of QSQLUSER.BB, none when null
    int mode;
    int error, place;
  } cases[] = {
      {nullptr, 0644, 167, 1},
      {"56900 REM SITE\n", 0664, 167, 1},
      {"56900 REM SITE\n", 0646, 167, 1},
      {"56900 REM SITE\n49999 STOP\n", 0644, 167, 2},
      {"59999 STOP\n", 0644, 167, 2},
      {"REM NO NUMBER\n", 0644, 167, 2},
      {"56900 REM SITE\n", 0644, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "none");
    std::filesystem::remove(in_data("QSQLUSER.BB"));
    if (c.text) {
      ASSERT_TRUE(qrt_test::write_file(in_data("QSQLUSER.BB"), c.text));
      std::filesystem::permissions(in_data("QSQLUSER.BB"), static_cast<std::filesystem::perms>(c.mode));
    }
    if (c.error) {
      EXPECT_EQ(query("LIST NAME FROM SITE"), c.error);
      EXPECT_EQ(str("S$")[235], c.place);
      EXPECT_TRUE(range_empty());
    } else {
      ASSERT_EQ(generate("LIST NAME FROM SITE"), 0) << block_text();
      EXPECT_NE(listing(56900, 56900).find("56900 REM SITE"), std::string::npos);
      uERASEall();
      ASSERT_EQ(qrt_test::type_at_prompt("49999 REM MINE"), qrt_test::kLineEnded);
    }
    EXPECT_EQ(listing(49999, 49999), "49999 REM MINE\n");
  }
  std::filesystem::remove(in_data("QSQLUSER.BB"));
}

// A file whose location is in the parameter file BBSQLPARAM: its physical
// name, its offset, record length and record count from its entry (the
// entries from byte 512 with QSQLCLBX=Y); no setting or no file is error
// 168, no entry 169.
TEST_F(ReportFileKinds, LocationsFromTheParameterFile) {
  DictBuilder d = dictionary();
  d.file("PARF", "UN", kRecord, ' ', ' ', "", ' ', -1);
  d.recn("PARTS", "PARF", "Parts");
  d.field("PARF", {.name = "NAME", .type = 'A', .length = 20, .position = 6});
  write_dictionary(d);
  // An entry: name at 2, physical name at 12, offset at 22, record length
  // at 26, records at 28; the header's count at 32.
  auto entry = [](const std::string& name, const std::string& physical, int offset, int records = 2) {
    std::string e(42, '\0');
    e.replace(2, name.size(), name);
    e.replace(12, physical.size(), physical);
    for (int i = 0; i < 4; ++i) e[static_cast<std::size_t>(22 + i)] = static_cast<char>(offset >> (24 - 8 * i));
    e[26] = 0, e[27] = static_cast<char>(kRecord);
    e[31] = static_cast<char>(records);
    return e;
  };
  std::string header(42, '\0');
  header[35] = 2;
  const std::string entries = header + entry("OTHERF", "NOWHERE", 0) + entry("PARF", "PDATA", 100);
  struct Case {
    const char* clbx;
    std::string param;  // the parameter file, none when empty
    int error, place;
    std::vector<std::string> names{"Alpha", "Beta"};
  } cases[] = {
      {"", entries, 0, 0},
      // The entry's record count is the file's maximum.
      {"", header + entry("PARF", "PDATA", 100, 1), 0, 0, {"Alpha"}},
      {"Y", std::string(512, '\0') + entries, 0, 0},
      {"", header + entry("OTHERF", "NOWHERE", 0), 169, 3},
      {"", "", 168, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clbx) + " " + std::to_string(c.error));
    setenv("QSQLCLBX", c.clbx, 1);
    setenv("BBSQLPARAM", in_data("PARAMS").c_str(), 1);
    std::filesystem::remove(in_data("PARAMS"));
    if (!c.param.empty()) {
      ASSERT_TRUE(qrt_test::write_file(in_data("PARAMS"), c.param));
    }
    // The records start behind a record at the entry's offset (and the
    // parameter file's own base).
    const int start = 100 + kRecord + (*c.clbx ? 512 : 0);
    std::string data(static_cast<std::size_t>(start), 'x');
    for (const char* n : {"Alpha", "Beta"})
      data += qrt_test::RecordBytes(kRecord).text(6, n, 20).str();
    ASSERT_TRUE(qrt_test::write_file(in_data("PDATA"), data));
    const int status = query("LIST NAME FROM PARTS");
    if (c.error) {
      EXPECT_EQ(status, c.error);
      EXPECT_EQ(str("S$")[235], c.place);
      EXPECT_TRUE(range_empty());
    } else {
      ASSERT_EQ(status, 77) << block();
      EXPECT_EQ(names(), c.names);
    }
  }
  unsetenv("BBSQLPARAM");
  EXPECT_EQ(query("LIST NAME FROM PARTS"), 168);
  EXPECT_EQ(str("S$")[235], 1);
}

// A C-ISAM relative file: each record followed by its in-use byte, a new
// line for a record in use and 0 for a deleted one, which is left out.
TEST_F(ReportFileKinds, RelativeFilesSkipDeletedRecords) {
  DictBuilder d;
  d.file("RELF", "CR", 22);
  d.recn("RELS", "RELF", "Relative");
  d.field("RELF", {.name = "CODE", .type = 'A', .length = 2, .position = 0, .default_list = false});
  d.field("RELF", {.name = "NAME", .type = 'A', .length = 20, .position = 2});
  write_dictionary(d);
  std::string bytes;
  std::vector<std::string> kept;
  for (int i = 1; i <= 9; ++i) {
    const std::string name = "Name " + std::to_string(i);
    bytes += "XX" + DictBuilder::pad(name, 20) + std::string(1, i % 3 ? '\n' : '\0');
    if (i % 3) kept.push_back(name);
  }
  ASSERT_TRUE(qrt_test::write_file(in_data("RELF"), bytes));
  // Blocks that end inside a record, too.
  for (const char* size : {"", "50"}) {
    SCOPED_TRACE(size);
    if (*size) setenv("QSQLBLOCK", size, 1);
    ASSERT_EQ(query("LIST NAME FROM RELS"), 77) << block();
    EXPECT_EQ(names(), kept);
  }
  expect_program_relists("LIST NAME FROM RELS");
}

// A QRB INDEX file: the fields are the key's, read in key order.
TEST_F(ReportFileKinds, IndexFilesReportTheirKeys) {
  DictBuilder d;
  d.file("KEYF", "IN", 26);
  d.recn("KEYS", "KEYF", "Keys");
  d.field("KEYF", {.name = "CODE", .type = 'A', .length = 6, .position = 0});
  d.field("KEYF", {.name = "NAME", .type = 'A', .length = 20, .position = 6});
  d.indf("KEYF", 1, "KEYIX", {"CODE", "NAME"});
  write_dictionary(d);
  std::vector<std::pair<std::string, int64_t>> keys;
  for (const char* n : {"Zeta", "Alpha", "Mid"})
    keys.emplace_back(DictBuilder::pad(std::string("K") + n, 6) + DictBuilder::pad(n, 20),
                      static_cast<int64_t>(keys.size() + 1));
  ASSERT_TRUE(qrt_test::write_key_file(in_data("KEYIX"), 26, keys));
  ASSERT_EQ(query("LIST NAME FROM KEYS"), 77) << block();
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "Mid", "Zeta"}));
  expect_program_relists("LIST NAME FROM KEYS");
}

// A disk string "*" and a variable's name: the file is read once for each
// entry of the variable's list (its first character the separator, which
// also ends the list), its "*" taking the entry; an entry whose file does
// not open (U) is passed over. Every name the list fills has a run of
// stars of one length: a key file whose run is longer is error 166.
TEST_F(ReportFileKinds, AListVariableReadsTheFileOncePerEntry) {
  auto listed = [&](const std::string& type, const std::string& by_number) {
    DictBuilder d;
    customer_file(d, "CUS*F", type, by_number, "BYREGION");
    d.recn("CUST", "CUS*F", "Customers");
    d.vari("PARTS", 'A', 10, 0, "\",T,U,V,\"");
    write_dictionary(d);
    SetLine s;
    s.more = "S$(104,113)=\"*PARTS    \"";
    return query("LIST NAME FROM CUST", s);
  };
  write_customers({{"C1", "One", "N", 100}});
  write_customers({{"C2", "Two", "N", 200}, {"C3", "Three", "S", 300}}, {}, "CUSVF", "VNUM", "VREG");
  ASSERT_EQ(listed("UN", "BYNUM"), 77) << block();
  EXPECT_EQ(names(), (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_EQ(listed("IS", "BY**NUM"), 166);
  EXPECT_EQ(str("S$")[235], 15);
  EXPECT_TRUE(range_empty());
}

}  // namespace

namespace {

using qrt_test::DictBuilder;
using qrt_test::QueryReport;
using qrt_test::SetLine;

// A file reached through the logical-file table: LOPEN finds it in its
// volume (the name a link to the volume file), the records start at the
// entry's block in the volume's data file, record 0 is left out (kept for
// a direct file when it is not all zeros) and a zero record ends the file.
// The caller's own table (filled, as the report program fills its own) and
// the logical file it opened are given back.
class LogicalTableFiles : public ReportFileKinds {
 protected:
  void SetUp() override {
    ReportFileKinds::SetUp();
    DictBuilder d;
    d.file("CUSTL", "UN", kRecord, ' ', ' ', "", ' ', 0, 0, ' ', 'Y');
    d.recn("LCUST", "CUSTL", "Logical customers");
    d.field("CUSTL", {.name = "NAME", .type = 'A', .length = 20, .position = 6});
    write_dictionary(d);
    std::filesystem::create_symlink("CUSTVL", in_data("CUSTL"));
  }
  void TearDown() override {
    uVLclose();
    ReportFileKinds::TearDown();
  }
  // The volume's one entry: block 1, records of kRecord bytes.
  void volume(char type, const std::string& name = "CUSTL", const std::string& file = "CUSTVL", int block = 1) {
    std::string e(32, '\0');
    e.replace(0, name.size(), name);
    e[11] = static_cast<char>(block);
    e[13] = static_cast<char>(type == 'I' ? 0 : kRecord);
    e[14] = type;
    e[17] = 100;
    ASSERT_TRUE(qrt_test::write_file(in_data(file), e));
  }
  static std::string named(const std::string& name) {
    return qrt_test::RecordBytes(kRecord).text(0, "C", 6).text(6, name, 20).str();
  }
  // The bytes of LFTABL$ as dimensioned.
  static std::string table() {
    const int v = uSSTfind("LFTABL$");
    if (v < 0) return "";
    return std::string(reinterpret_cast<const char*>(uSpos(v)), uSSTmlen(v));
  }
  // Open channels holding the file name.
  static std::vector<int> channels_of(const std::string& name = "CUSTDB") {
    std::vector<int> out;
    for (int c = 0; c < MAX_CHAN; ++c)
      if (uCCB[c].fd >= 0 && std::string(uCCB[c].name).find(name) != std::string::npos) out.push_back(c);
    return out;
  }
};

TEST_F(LogicalTableFiles, RecordsFromTheEntrysStart) {
  using Names = std::vector<std::string>;
  struct Case {
    char type;
    std::string record0;
    Names names;
  } cases[] = {
      {'L', named("Zero"), {"One", "Two", "Three"}},
      {'D', std::string(kRecord, '\0'), {"One", "Two", "Three"}},
      {'D', named("Zero"), {"Zero", "One", "Two", "Three"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + c.names.front());
    volume(c.type);
    // Bytes before the entry's block, record 0, three records, a zero
    // record and one behind it that is never reached.
    ASSERT_TRUE(qrt_test::write_file(in_data("CUSTDB"), std::string(512, 'x') + c.record0 + named("One") +
                                                            named("Two") + named("Three") +
                                                            std::string(kRecord, '\0') + named("Behind")));
    for (const char* size : {"", "100"}) {
      SCOPED_TRACE(size);
      if (*size) setenv("QSQLBLOCK", size, 1);
      ASSERT_EQ(query("LIST NAME FROM LCUST"), 77) << block();
      unsetenv("QSQLBLOCK");
      EXPECT_EQ(names(), c.names);
      EXPECT_TRUE(range_empty());
      EXPECT_TRUE(channels_of().empty());
    }
  }
  expect_program_relists("LIST NAME FROM LCUST");
}

// A keyed file through the table: its index a logical file of its own in
// another volume, the record numbers its keys hold read by LREAD.
TEST_F(LogicalTableFiles, ByIndexThroughTheTable) {
  DictBuilder d;
  d.file("CUSTL", "IS", kRecord, ' ', ' ', "", ' ', 0, 0, ' ', 'Y');
  d.recn("LCUST", "CUSTL", "Logical customers");
  d.field("CUSTL", {.name = "CUSTNO", .type = 'A', .length = 6, .position = 0});
  d.field("CUSTL", {.name = "NAME", .type = 'A', .length = 20, .position = 6});
  d.indf("CUSTL", 1, "CUSTK", {"CUSTNO"});
  write_dictionary(d);
  volume('L');
  volume('I', "CUSTK", "KEYSVL", 0);
  std::filesystem::create_symlink("KEYSVL", in_data("CUSTK"));
  auto rec = [](const std::string& number, const std::string& name) {
    return qrt_test::RecordBytes(kRecord).text(0, number, 6).text(6, name, 20).str();
  };
  ASSERT_TRUE(qrt_test::write_file(in_data("CUSTDB"), std::string(512 + kRecord, '\0') + rec("C3", "Three") +
                                                          rec("C1", "One") + rec("C2", "Two")));
  ASSERT_TRUE(qrt_test::write_key_file(in_data("KEYSDB"), 6,
                                       {{DictBuilder::pad("C3", 6), 1}, {DictBuilder::pad("C1", 6), 2},
                                        {DictBuilder::pad("C2", 6), 3}}));
  ASSERT_EQ(query("LIST NAME FROM LCUST"), 77) << block();
  EXPECT_EQ(names(), (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_TRUE(channels_of().empty());
  EXPECT_TRUE(channels_of("KEYSDB").empty());
  expect_program_relists("LIST NAME FROM LCUST");
}

TEST_F(LogicalTableFiles, TheCallersTableIsGivenBack) {
  volume('L');
  ASSERT_TRUE(qrt_test::write_file(in_data("CUSTDB"), std::string(512 + kRecord, '\0') + named("One")));
  ASSERT_TRUE(qrt_test::write_file(in_data("OWNF"), std::string(40, 'o')));
  // The table filled first, as the report program fills its own, and a
  // table only dimensioned, whose entries LOPEN writes past its length.
  for (const char* fill : {" \\ LFTABL$=FILL$(0)", ""}) {
    SCOPED_TRACE(*fill ? "filled" : "dimensioned");
    ASSERT_EQ(qrt_test::type_at_prompt(std::string("CLOSE \\ DIM LFTABL$(52)") + fill +
                                       " \\ OPEN FILE(5,0),\"OWNF\" \\ LOPEN FILE(1,5),\"OWNF\",\"D\",20"),
              qrt_test::kLineEnded);
    const std::string before = table();
    ASSERT_EQ(before.size(), 52u);
    ASSERT_EQ(query("LIST NAME FROM LCUST"), 77) << block();
    EXPECT_EQ(names(), std::vector<std::string>{"One"});
    EXPECT_EQ(table(), before);
    EXPECT_TRUE(channels_of().empty());
    // Its data file on its channel only (the table's second entry is free).
    EXPECT_EQ(channels_of("OWNF"), std::vector<int>{5});
    // The caller's logical file still reads.
    ASSERT_EQ(qrt_test::type_at_prompt("DIM R$(20) \\ LREAD FILE(1,1),R$"), qrt_test::kLineEnded);
    EXPECT_EQ(str("R$"), std::string(20, 'o'));
    EXPECT_TRUE(range_empty());
  }
  expect_program_relists("LIST NAME FROM LCUST");
}

}  // namespace

namespace {

using qrt_test::DictBuilder;
using qrt_test::QueryReport;

class RecordChoice : public ReportFileKinds {
 protected:
  static std::string rec(const std::string& kind, const std::string& name) {
    return qrt_test::RecordBytes(kRecord).text(0, kind, 6).text(6, name, 20).str();
  }
};

// A single-record file whose record type has a condition, read without an
// index: its one record is the first that passes, and reading ends there.
TEST_F(RecordChoice, ASingleRecordOfItsType) {
  struct Case {
    const char* kind;  // the first record's first field
    std::vector<std::string> names;
  } cases[] = {{"CTL", {"Control"}}, {"OTHER", {"Second"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    DictBuilder d;
    d.file("CTLF", "UN", kRecord, 'N', 'Y', "", ' ', 0);
    d.recn("CTL", "CTLF", "Control", "KIND=\"CTL   \"");
    d.field("CTLF", {.name = "KIND", .type = 'A', .length = 6, .position = 0, .default_list = false});
    d.field("CTLF", {.name = "NAME", .type = 'A', .length = 20, .position = 6});
    write_dictionary(d);
    ASSERT_TRUE(qrt_test::write_file(in_data("CTLF"), rec(c.kind, "Control") + rec("CTL", "Second") +
                                                    rec("CTL", "Third")));
    ASSERT_EQ(query("LIST NAME FROM CTL"), 77) << block();
    EXPECT_EQ(names(), c.names);
    EXPECT_TRUE(range_empty());
  }
  expect_program_relists("LIST NAME FROM CTL");
}

// The dictionary's most records of a file end its reading, read in blocks
// or record by record.
TEST_F(RecordChoice, TheDictionarysRecordMaximum) {
  for (const char* type : {"UN", "IS"}) {
    SCOPED_TRACE(type);
    DictBuilder d;
    customer_file(d, "CUSTF", type, "BYNUM", "BYREGION");
    d.file("SMALLF", type, kRecord, ' ', ' ', "", ' ', 0, 2);
    d.recn("SMALL", "SMALLF", "Small");
    d.field("SMALLF", {.name = "NAME", .type = 'A', .length = 20, .position = 6});
    d.indf("SMALLF", 1, "BYSMALL", {"NAME"});
    write_dictionary(d);
    ASSERT_TRUE(qrt_test::write_file(in_data("SMALLF"), rec("", "One") + rec("", "Two") + rec("", "Three")));
    ASSERT_TRUE(qrt_test::write_key_file(in_data("BYSMALL"), 20, {}));
    qrt_test::SetLine s;
    // A keyed file read without its index, record by record.
    if (std::string(type) == "IS") s.more = "S$(70,70)=CHR$(255)";
    ASSERT_EQ(query("LIST NAME FROM SMALL", s), 77) << block();
    EXPECT_EQ(names(), (std::vector<std::string>{"One", "Two"}));
  }
}

TEST_F(RecordChoice, Dbg) {
  ASSERT_EQ(generate("LIST REGION SUM AMT AVE AMT FROM CUST GROUP BY REGION"), 0);
  std::cout << listing(51000, 54999);
}

}  // namespace
