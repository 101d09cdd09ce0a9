// The field formats of the BBx and Thoroughbred readers, as a table of
// format, field texts and the exact bytes of the record BASIC reads; the
// formats each refuses; and the Thoroughbred file's own edges.
#include "foreign_basic.h"

#include <fcntl.h>
#include <unistd.h>

#include "bbx_writer.h"
#include "packages/foreign/bbx_reader.h"
#include "packages/foreign/tb_reader.h"
#include "tb_writer.h"

using foreign_test::ForeignBasic;
using foreign_test::Gave;
using foreign_test::gave;
using foreign_writer::Record;

namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

struct FieldCase {
  const char* format;
  std::vector<std::string> fields;
  int bbx_status;  // of BBXOPEN when negative, else of the GET
  std::string bbx;
  int tb_status;   // of the GET
  std::string tb;
};

class FieldFormats : public ForeignBasic {
 protected:
  // Opens a one-record file of the format with key "K" and GETs the record.
  Gave read(const char* prefix, const std::string& file, const char* format, int length) {
    gave.clear();
    EXPECT_EQ(type({"NEW", "10 DIM R$(" + std::to_string(std::max(length, 1)) + ")",
                    std::string("20 ") + prefix + "OPEN \"" + file + "\",0,\"" + format + "\",H",
                    "30 IF H<0 THEN GAVE H,\"\" \\ STOP",
                    std::string("40 R$=\"\" \\ ") + prefix + "GET H,0,\"K\",R$,S \\ GAVE S,R$ \\ " + prefix + "CLOSE H",
                    "RUN"}),
              0);
    EXPECT_EQ(gave.size(), 1u);
    return gave.empty() ? Gave{99, ""} : gave[0];
  }
};

TEST_F(FieldFormats, FieldTextsBecomeTheseBytes) {
  const std::string sixteen(16, ' ');
  const FieldCase cases[] = {
      {"A10N6.2N4", {"ABC", "12.345", "7"}, 0, "ABC       " + bytes({0, 0, 0, 0, 4, 0xd3, 0, 0, 0, 7}), 0,
       std::string("ABC\0\0\0\0\0\0\0", 10) + bytes({0, 0, 0, 0, 4, 0xd3, 0, 0, 0, 7})},
      {"N4", {"2.5"}, 0, bytes({0, 0, 0, 3}), 0, bytes({0, 0, 0, 3})},
      {"N4", {"-2.5"}, 0, bytes({0xff, 0xff, 0xff, 0xfd}), 0, bytes({0xff, 0xff, 0xff, 0xfd})},
      {"N4.1", {"1.25"}, 0, bytes({0, 0, 0, 0x0d}), 0, bytes({0, 0, 0, 0x0d})},
      {"N4", {"2.49"}, 0, bytes({0, 0, 0, 2}), 0, bytes({0, 0, 0, 2})},
      // Beyond 32 bits: -2147483648.
      {"N4", {"3000000000"}, 0, bytes({0x80, 0, 0, 0}), 0, bytes({0x80, 0, 0, 0})},
      {"N4.2", {"21474836.48"}, 0, bytes({0x80, 0, 0, 0}), 0, bytes({0x80, 0, 0, 0})},
      {"N4", {"2147483647"}, 0, bytes({0x7f, 0xff, 0xff, 0xff}), 0, bytes({0x7f, 0xff, 0xff, 0xff})},
      {"N4", {"-2147483648"}, 0, bytes({0x80, 0, 0, 0}), 0, bytes({0x80, 0, 0, 0})},
      // Wider than 4 bytes the sign repeats; narrower keeps the low bytes.
      {"N6", {"-1"}, 0, bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), 0, bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
      {"N6", {"258"}, 0, bytes({0, 0, 0, 0, 1, 2}), 0, bytes({0, 0, 0, 0, 1, 2})},
      {"N2", {"258"}, 0, bytes({1, 2}), 0, bytes({1, 2})},
      {"n3.2", {" -0.005"}, 0, bytes({0xff, 0xff, 0xff}), 0, bytes({0xff, 0xff, 0xff})},
      {"N4", {""}, 0, bytes({0, 0, 0, 0}), 0, bytes({0, 0, 0, 0})},
      {"N4", {"12abc"}, 0, bytes({0, 0, 0, 12}), 0, bytes({0, 0, 0, 12})},
      {"N4", {"1.5E2"}, 0, bytes({0, 0, 0, 150}), 0, bytes({0, 0, 0, 150})},
      {"a3A2", {"ab", "c"}, 0, "ab c ", 0, std::string("ab\0c\0", 5)},
      // A string longer than its field stops the conversion: BBx gives the
      // rest blank, Thoroughbred -3.
      {"A2N4", {"ABC", "5"}, 0, "      ", -3, ""},
      {"A3N4A2", {"ABC", "5"}, 0, "ABC" + bytes({0, 0, 0, 5}) + "  ", -3, ""},
      // Bad formats: BBx refuses them, Thoroughbred reads the record raw.
      {"P5", {"AB", "5"}, -5, "", 0, "AB\x8a" "5\x8a"},
      {"A", {"AB"}, -5, "", 0, "AB\x8a"},
      {"N4.", {"AB"}, -5, "", 0, "AB\x8a"},
      {"N4.12", {"AB"}, -5, "", 0, "AB\x8a"},
      {"A0", {"AB"}, -5, "", 0, "AB\x8a"},
      {"A4,N2", {"AB"}, -5, "", 0, "AB\x8a"},
      {"", {"AB"}, -5, "", 0, "AB\x8a"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.format);
    const std::vector<Record> one = {{{"K"}, "", c.fields, false}};
    foreign_writer::BbxOptions b;
    b.key_parts = {{1}};
    make("f.bbx", foreign_writer::bbx_image(b, one));
    foreign_writer::TbOptions t;
    t.key_length = 1;
    make("f.tb", foreign_writer::tb_image(t, one));
    const int bbx_length = static_cast<int>(c.bbx.size()), tb_length = static_cast<int>(c.tb.size());
    EXPECT_EQ(read("BBX", "f.bbx", c.format, bbx_length),
              (Gave{c.bbx_status, c.bbx_status < 0 ? "" : c.bbx}));
    EXPECT_EQ(read("TB", "f.tb", c.format, std::max(tb_length, 12)), (Gave{c.tb_status, c.tb}));
  }
}

// 200 fields are a format, 201 are not: BBx refuses it, Thoroughbred reads
// the records raw. Through the package a format$ is cut to 255 characters
// first, so that 128 fields "A1" lose the last one's width.
TEST_F(FieldFormats, TwoHundredFieldsAtMost) {
  std::string two_hundred;
  std::vector<std::string> fields;
  for (int i = 0; i < 201; ++i) fields.push_back(std::string(1, static_cast<char>('A' + i % 26)));
  for (int i = 0; i < 200; ++i) two_hundred += "A1";
  const std::string too_many = two_hundred + "A1";
  const std::vector<Record> one = {{{"K"}, "", fields, false}};
  foreign_writer::BbxOptions b;
  b.key_parts = {{1}};
  make("f.bbx", foreign_writer::bbx_image(b, one));
  foreign_writer::TbOptions t;
  t.key_length = 1;
  make("f.tb", foreign_writer::tb_image(t, one));
  const std::string bbx = scratch("f.bbx"), tb = scratch("f.tb");
  const int h = BBX_Open(bbx.c_str(), 0, two_hundred.c_str());
  ASSERT_GE(h, 0);
  EXPECT_EQ(BBX_RecLen(h), 200);
  EXPECT_EQ(BBX_Open(bbx.c_str(), 0, too_many.c_str()), -5);
  const int j = TB_Open(tb.c_str(), 0, too_many.c_str());
  ASSERT_GE(j, 0);
  EXPECT_EQ(TB_RecLen(j), 402);  // the raw record
  gave.clear();
  ASSERT_EQ(type({"NEW", "10 DIM F$(300) \\ F$=\"\" \\ FOR I=1 TO 128 \\ F$=F$,\"A1\" \\ NEXT I",
                  "20 BBXOPEN \"f.bbx\",0,F$,H \\ GAVE H,\"\"", "30 F$=F$(1,254) \\ BBXOPEN \"f.bbx\",0,F$,H \\ GAVE H,\"\"",
                  "RUN"}),
            0);
  ASSERT_EQ(gave.size(), 2u);
  EXPECT_EQ(gave[0].status, -5);
  EXPECT_GE(gave[1].status, 0);
}

std::vector<Record> numbered(int n, std::size_t key_length) {
  std::vector<Record> rs;
  for (int i = 0; i < n; ++i) {
    char k[32];
    std::snprintf(k, sizeof k, "%0*d", static_cast<int>(key_length), i * 3);
    rs.push_back({{k}, "", {"R" + std::to_string(i), std::to_string(i)}, false});
  }
  return rs;
}

// With K = 12 and N = 100 the data area begins at block
// ceil(100 / floor(256 / 16)) + 2 = 9; a key length of 253 leaves no room
// for a node entry in 256 bytes and is refused.
TEST_F(FieldFormats, ThoroughbredDataAreaAndKeyLength) {
  foreign_writer::TbOptions t;
  t.key_length = 12;
  t.index_count = 100;
  const std::vector<Record> rs = numbered(40, 12);
  const std::string image = foreign_writer::tb_image(t, rs);
  ASSERT_GE(image.size(), 9u * 512 + 4);
  EXPECT_EQ(image.substr(9 * 512, 4), "R0\x8a" "0");
  make("t", image);
  gave.clear();
  ASSERT_EQ(type({"NEW", "10 DIM R$(8)", "20 TBOPEN \"t\",0,\"A4N4\",H", "30 TBGET H,0,\"000000000117\",R$,S \\ GAVE S,R$",
                  "40 TBGET H,0,\"000000000118\",R$,S \\ GAVE S,R$", "RUN"}),
            0);
  EXPECT_EQ(gave, (std::vector<Gave>{{0, std::string("R39\0", 4) + bytes({0, 0, 0, 39})}, {-4, std::string("R39\0", 4) + bytes({0, 0, 0, 39})}}));
  t.header_key_length = 253;
  make("t253", foreign_writer::tb_image(t, rs));
  t.header_key_length = 252;
  make("t252", foreign_writer::tb_image(t, rs));
  ASSERT_EQ(type({"NEW", "10 TBOPEN \"t253\",0,\"A4\",H \\ TBOPEN \"t252\",0,\"A4\",J", "RUN"}), 0);
  EXPECT_EQ(number("H"), -1);
  EXPECT_GE(number("J"), 0);
}

// NEXT on a file never positioned gives -1; a key other than 0 gives -2;
// dump_lev shows the path of the last START.
TEST_F(FieldFormats, ThoroughbredNextUnpositionedKeyNumberAndPath) {
  foreign_writer::TbOptions t;
  t.key_length = 4;
  make("t", foreign_writer::tb_image(t, numbered(200, 4)));
  gave.clear();
  ASSERT_EQ(type({"NEW", "10 DIM R$(8)", "20 TBOPEN \"t\",0,\"A4N4\",H", "30 TBNEXT H,0,R$,S \\ GAVE S,\"\"",
                  "40 TBSTART H,1,\"0000\",S \\ GAVE S,\"\" \\ TBNEXT H,1,R$,S \\ GAVE S,\"\"",
                  "50 TBSTART H,0,\"0303\",S \\ GAVE S,\"\"", "RUN"}),
            0);
  EXPECT_EQ(gave, (std::vector<Gave>{{-1, ""}, {-2, ""}, {-2, ""}, {0, ""}}));
  // 200 entries of 8 bytes, 63 a node: the root holds the 51st, 101st and
  // 151st keys above four leaves; 0303, the 102nd, is the first of the third.
  qrt_test::TempDir out_dir;
  const std::string out = out_dir.file("out");
  std::fflush(stdout);
  const int saved = dup(1);
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  dump_lev(static_cast<int>(number("H")));
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(qrt_test::read_file(out), "nlevel=2 (b=0 p=2) (b=3 p=0) \n");
}

}  // namespace
