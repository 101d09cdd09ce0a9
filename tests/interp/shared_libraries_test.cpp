// The entries of a library area that the test lays out itself from the
// module tables: what the compiler's name services find in it.
#include "interp/shared_libraries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/token_list.h"
#include "compiler/tokeniser.h"
#include "files/procedure_library.h"
#include "interp/package_table.h"
#include "qrt/byte_order.h"
#include "qrt/shared_area.h"
#include "store/opcodes.h"
#include "support/fresh_job.h"
#include "support/scratch_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

void put32(Bytes& b, std::size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A library file of one module "LIB" with the entries NUM (one numeric
// parameter) and TXT, or second (a string and a numeric one), both at the
// module's one line, 100, which holds an empty statement; then the free
// rest's header.
Bytes library_file(const char* second = "TXT") {
  const std::size_t body = 8, entries = body + 72, desc = entries + 2 * 32, names = desc + 3 * 8;
  const std::size_t strings = names + 12, nodes = strings + 12, code = nodes + 2 * 16;
  const Bytes code_bytes = {2, op::LBEG, op::LEND};
  const std::size_t labels = code + code_bytes.size();
  const std::size_t end = labels + 8;
  const uint32_t length = static_cast<uint32_t>((end - body + 3) / 4 * 4);
  Bytes b(body + length + 8, 0);
  put32(b, 0, kShlibModule);
  put32(b, 4, length);
  std::memcpy(b.data() + body, "LIB", 3);
  const uint32_t fields[] = {2, static_cast<uint32_t>(entries), 1, 1, 2, static_cast<uint32_t>(names),
                             static_cast<uint32_t>(strings), static_cast<uint32_t>(nodes),
                             static_cast<uint32_t>(code), static_cast<uint32_t>(labels), 1,
                             static_cast<uint32_t>(code_bytes.size()), 8};
  for (std::size_t i = 0; i < std::size(fields); ++i) put32(b, body + 20 + 4 * i, fields[i]);
  std::memcpy(b.data() + entries, "NUM", 3);
  be_put(b.data() + entries + 20, 1, 4);
  put32(b, entries + 24, 1);
  put32(b, entries + 28, static_cast<uint32_t>(desc));
  std::memcpy(b.data() + entries + 32, second, std::strlen(second));
  be_put(b.data() + entries + 32 + 20, 1, 4);
  put32(b, entries + 32 + 24, 2);
  put32(b, entries + 32 + 28, static_cast<uint32_t>(desc + 8));
  const uint32_t descriptors[] = {1, 0, 6, 0, 1, 0};
  for (std::size_t i = 0; i < std::size(descriptors); ++i) put32(b, desc + 4 * i, descriptors[i]);
  b[names] = 'X';
  b[strings] = 'S';
  be_put(b.data() + nodes + 8, 1, 4);            // the head links to node 1
  be_put(b.data() + nodes + 16, 100, 2);         // line 100
  be_put(b.data() + nodes + 16 + 4, 0, 4);       // its code at offset 0
  std::memcpy(b.data() + code, code_bytes.data(), code_bytes.size());
  be_put(b.data() + labels, 2, 4);               // the label table's end item
  put32(b, body + length, kShlibFree);
  return b;
}

class SharedLibraryNames : public qrt_test::FreshJob {
 protected:
  void SetUp() override {
    FreshJob::SetUp();
    const Bytes b = library_file();
    std::ofstream(dir_.file("LIB"), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    setenv("BBSHLIBFILE", dir_.file("LIB").c_str(), 1);
    setenv("BBSHLIB", "2048", 1);
    slib_init_shlib();
    reset_package_table();
    uSL_init();
  }
  void TearDown() override {
    uSL_cleanup();
    reset_package_table();
    FreshJob::TearDown();
  }
  qrt_test::TempDir dir_;
};

TEST_F(SharedLibraryNames, EntriesAreRoutinesOfTheModulesIndexAbove64) {
  EXPECT_EQ(uSLis_entry("NUM"), (64 + 1) * 128 + 0);
  EXPECT_EQ(uSLis_entry("txt"), (64 + 1) * 128 + 1);
  EXPECT_EQ(uSLis_entry("NONE"), -1);
  int id = 0;
  char first = 0;
  EXPECT_EQ(uUSRproc("TXT", &id, 0, &first), 1);
  EXPECT_EQ(id, 65 * 128 + 1);
  EXPECT_EQ(first, 'T');
  // SHLIB's own routines follow as a package's.
  ASSERT_EQ(uUSRproc("SLIST", &id, 0, &first), 1);
  EXPECT_EQ(id % 128, kShlibList);
  char name[16];
  int library = -1;
  EXPECT_EQ(uUSRpdet(65 * 128 + 1, name, &library), kShlibCall);
  EXPECT_STREQ(name, "SHLIB");
}

TEST_F(SharedLibraryNames, NamesAndArgumentKindsOfAnEntry) {
  char name[20];
  uSLename(1, 1, name);
  EXPECT_STREQ(name, "TXT");
  uSLename(2, 0, name);
  EXPECT_STREQ(name, "????");
  uSLename(1, 5, name);
  EXPECT_STREQ(name, "????");
  const int string_number[] = {kTokStrName, kTokNumName};
  const int number_string[] = {kTokNumName, kTokStrName};
  EXPECT_EQ(uSLdif_args(1, 1, 2, string_number), 0);
  EXPECT_EQ(uSLdif_args(1, 1, 2, number_string), -1);
  EXPECT_EQ(uSLdif_args(1, 1, 1, string_number), -1);
  EXPECT_EQ(uSLdif_args(1, 0, 1, number_string), 0);
  EXPECT_EQ(uSLdif_args(2, 0, 0, nullptr), -1);
}

TEST_F(SharedLibraryNames, AllocationTakesTheFirstFitAndSplitsWhatKeepsAHundredBytes) {
  const ProcLibArea area = proc_library_area();
  ASSERT_NE(area.base, nullptr);
  EXPECT_EQ(area.size, 2048u);
  const std::size_t first_free = 8 + proc_u32(area.base + 4);
  const uint32_t free_length = proc_u32(area.base + first_free + 4);
  EXPECT_EQ(first_free + 8 + free_length, area.size - 4);
  // A split: the block takes exactly the size, a free header follows.
  const long at = slib_alloc(area, 200);
  EXPECT_EQ(at, static_cast<long>(first_free));
  EXPECT_EQ(proc_u32(area.base + at), kShlibModule);
  EXPECT_EQ(proc_u32(area.base + at + 4), 200u);
  EXPECT_EQ(proc_u32(area.base + at + 208 + 4), free_length - 208);
  // Less than 100 bytes would remain: the whole block is taken.
  const uint32_t rest = free_length - 208;
  const long whole = slib_alloc(area, rest - 96);
  EXPECT_EQ(proc_u32(area.base + whole + 4), rest);
  EXPECT_EQ(slib_alloc(area, 4), -1);
  proc_library_clear(area);
  EXPECT_EQ(proc_u32(area.base + 4), area.size - 12);
  EXPECT_EQ(uSLis_entry("NUM"), -1);
}

// A look-up answers from the names it took before; every change of the area
// must be seen at the next one.
TEST_F(SharedLibraryNames, LookUpsFollowEveryChangeOfTheArea) {
  ASSERT_EQ(uSLis_entry("NUM"), 65 * 128);
  EXPECT_EQ(uSLis_entry("NONE"), -1);
  const ProcLibArea area = proc_library_area();
  ASSERT_NE(area.base, nullptr);
  proc_library_clear(area);
  EXPECT_EQ(uSLis_entry("NUM"), -1);
  EXPECT_EQ(uSLis_entry("TXT"), -1);
  // Loaded again from the file, possibly at the same address.
  slib_init_shlib();
  EXPECT_EQ(uSLis_entry("txt"), 65 * 128 + 1);
  uSL_cleanup();
  EXPECT_EQ(uSLis_entry("NUM"), -1);
}

// The tokeniser looks up a word only where some routine name or entry name
// has its first character and length: an entry is found in either case, by
// the first 19 characters of a longer word too, and no longer once the area
// lost it.
TEST_F(SharedLibraryNames, TheTokeniserReadsEntriesAtAStatementStart) {
  const std::string long_name = "ABCDEFGHIJKLMNOPQRS";  // 19 characters, as many as are compared
  const Bytes b = library_file(long_name.c_str());
  std::ofstream(dir_.file("LIB"), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  slib_init_shlib();
  const struct {
    std::string text;
    int id;  // -1: read as a numeric name
  } cases[] = {
      {"NUM 1", 65 * 128},
      {"num 1", 65 * 128},
      {"NU 1", -1},
      {long_name + " 1", 65 * 128 + 1},
      {"abcdefghijklmnopqrsTUV 1", 65 * 128 + 1},
      {long_name.substr(0, 18) + " 1", -1},
  };
  auto first_token = [](const std::string& text) {
    uTOKENIZE(text.c_str());
    return std::make_pair(uTOKtype(0), uTOKnum(0));
  };
  for (const auto& c : cases) {
    const auto [kind, id] = first_token(c.text);
    if (c.id < 0) {
      EXPECT_EQ(kind, kTokNumName) << c.text;
    } else {
      EXPECT_EQ(kind, kTokProcedure) << c.text;
      EXPECT_EQ(id, c.id) << c.text;
    }
  }
  proc_library_clear(proc_library_area());
  EXPECT_EQ(first_token("NUM 1").first, kTokNumName);
}

}  // namespace
