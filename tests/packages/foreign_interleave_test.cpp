// Operations interleaved on two files of one reader (the C-ISAM reader's
// one node buffer serves both) and on files of all five readers.
#include "foreign_basic.h"

#include "cisam_writer.h"
#include "random_records.h"

using foreign_test::ForeignBasic;
using foreign_test::Gave;
using foreign_test::gave;
using foreign_test::keys;
using foreign_writer::Record;

namespace {

class Interleaved : public ForeignBasic {};

// The program's GAVE calls list each status and record, and the loop after it replays the same
// steps on the sorted records in memory for comparison.
TEST_F(Interleaved, TwoCisamFilesWalkedInTurnsWithGetsBetween) {
  std::vector<std::vector<Record>> files;
  // Node size, key length and seed all differ, so a node of one file taken for the other's should
  // show as a wrong record.
  const int node_sizes[] = {64, 128};
  for (int f = 0; f < 2; ++f) {
    foreign_writer::RecordShape s;
    s.count = 200;
    s.key_lengths = {static_cast<std::size_t>(8 + 2 * f)};
    s.data_length = 24;
    s.seed = 100 + static_cast<uint64_t>(f);
    files.push_back(foreign_writer::random_records(s));
    foreign_writer::CisamOptions o;
    o.node_size = node_sizes[f];
    o.record_length = 24;
    o.key_parts = {{8 + 2 * f}};
    const auto image = foreign_writer::cisam_image(o, files.back());
    const std::string n = "c" + std::to_string(f);
    make(n + ".idx", image.index);
    make(n + ".dat", image.data);
  }
  // A walks, B walks, and every third step a GET on A of a key far ahead.
  const auto order_a = foreign_writer::order_by_key(files[0], 0), order_b = foreign_writer::order_by_key(files[1], 0);
  // 7 shares no factor with 200, so the picks 50, 57, 64 and so on never repeat. The program takes
  // 66 of them, one at every third I.
  for (std::size_t j = 0; j < 200; ++j) keys.push_back(files[0][order_a[(j * 7 + 50) % 200]].keys[0]);
  ASSERT_EQ(type({"NEW", "10 DIM K$(8),R$(24)", "20 CIOPEN \"c0\",0,A \\ CIOPEN \"c1\",0,B", "30 FOR I=1 TO 200",
                  "40 CINEXT A,0,R$,S \\ GAVE S,R$ \\ CINEXT B,0,R$,S \\ GAVE S,R$",
                  "50 IF I-INT(I/3)*3=0 THEN TAKEKEY K$,E \\ CIGET A,0,K$,R$,S \\ GAVE S,R$ \\ CISTART A,0,K$,S", "60 NEXT I",
                  "RUN"}),
            0);
  std::vector<Gave> want;
  std::size_t a = 0, taken = 0;
  for (std::size_t i = 1; i <= 200; ++i) {
    want.push_back({0, files[0][order_a[a++]].data});
    // B is never repositioned, so its index follows i whatever GET and START do to A.
    want.push_back({0, files[1][order_b[i - 1]].data});
    if (i % 3 == 0) {
      // The 66 picks include 197 but neither 198 nor 199, so the three reads after a START stay
      // within the 200 records.
      const std::size_t j = (taken++ * 7 + 50) % 200;
      want.push_back({0, files[0][order_a[j]].data});
      a = j;  // the START puts A's walk at the key got
    }
  }
  ASSERT_EQ(gave.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(gave[i], want[i]) << i;
}

TEST_F(Interleaved, FilesOfAllFiveReadersInTurns) {
  make_fixture("c.idx", "cisam_min.idx.hex");
  make_fixture("c.dat", "cisam_min.dat.hex");
  make_fixture("i.nx", "icobol_v1.nx.hex");
  make_fixture("i.xd", "icobol_v1.xd.hex");
  make_fixture("b", "bbx_min.hex");
  make_fixture("t", "tb_min.hex");
  make_fixture("v", "vision_min.hex");
  // Only Thoroughbred gets a START, as its NEXT gives -1 on a file never positioned. R$ needs 9
  // bytes for the BBx record, A4 and A5.
  ASSERT_EQ(type({"NEW", "10 DIM R$(9)",
                  "20 CIOPEN \"c\",0,C \\ ICOPEN \"i\",0,I \\ BBXOPEN \"b\",0,\"A4A5\",B \\ TBOPEN \"t\",0,\"A4A2\",T \\ "
                  "ACUOPEN \"v\",0,\"\",V",
                  "30 TBSTART T,0,\"KEY0\",S", "40 FOR J=1 TO 3",
                  "50 CINEXT C,0,R$,S \\ GAVE S,R$ \\ ICNEXT I,0,R$,S \\ GAVE S,R$ \\ BBXNEXT B,0,R$,S \\ GAVE S,R$",
                  "60 TBNEXT T,0,R$,S \\ GAVE S,R$ \\ ACUNEXT V,0,R$,S \\ GAVE S,R$", "70 NEXT J", "RUN"}),
            0);
  // At the end each NEXT leaves R$ as the last record read made it.
  const std::string last = "KEY2xyzw";
  // One row for each J, in the order C, I, B, T, V. The text 2.5 is padded to five bytes, while
  // -1.25 fills them. Vision is read last, so its second record is still in R$ throughout the
  // third row.
  const std::vector<Gave> want = {
      {0, "KEY1ab"}, {0, "AB1abc"}, {0, "KEY1-1.25"}, {0, "KEY1-3"}, {0, "KEY1abcd"},
      {0, "KEY2xy"}, {0, "AB2xyz"}, {0, "KEY22.5  "}, {0, "KEY225"}, {0, last},
      {1, last},     {1, last},     {1, last},        {1, last},     {1, last},
  };
  EXPECT_EQ(gave, want);
}

}  // namespace
