// The driver manager's library name as the loader keeps it, and the
// forwarders kept out of the run-time's exported names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "packages/odbc/odbc_loader.h"

namespace {

TEST(OdbcLoader, NamesGetTheDefaultExtensionWhereTheyLackOne) {
  const struct {
    const char* given;
    const char* kept;
  } cases[] = {
      {"libodbc", "libodbc.so"},
      {"libodbc.so.2", "libodbc.so.2"},
      {"/opt/odbc.d/libodbc", "/opt/odbc.d/libodbc.so"},  // the last full stop lies in a directory
      {"/opt/lib/libodbc.dylib", "/opt/lib/libodbc.dylib"},
  };
  EXPECT_STREQ(XDLL_managername(nullptr), "libiodbc.so");
  for (const auto& c : cases) EXPECT_STREQ(XDLL_managername(c.given), c.kept) << c.given;
  EXPECT_STREQ(XDLL_managername(nullptr), "/opt/lib/libodbc.dylib");
  odbc_loader_reset();
  EXPECT_FALSE(odbc_library_loaded());
}

// The run-time exports its names for the libraries it loads; a driver
// manager's own calls of the ODBC names must never bind to the forwarders.
TEST(OdbcLoader, RuntimeExportsNoOdbcName) {
  const std::string command = std::string("readelf --dyn-syms --wide '") + QRT500_PATH + "'";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[1024];
  int exported = 0, odbc = 0;
  while (std::fgets(line, sizeof line, p)) {
    const std::string l = line;
    if (l.find(" GLOBAL ") == std::string::npos || l.find(" UND ") != std::string::npos) continue;
    ++exported;
    if (l.find(" SQL") != std::string::npos) ++odbc;
  }
  EXPECT_EQ(pclose(p), 0);
  EXPECT_GT(exported, 0);  // the USR names are there
  EXPECT_EQ(odbc, 0);
}

}  // namespace
