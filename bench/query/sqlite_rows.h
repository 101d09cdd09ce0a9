// The SQLite side of the query benchmarks: a query's rows of name and amount
// in units of a hundredth written to a file as the report prints them.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <string>

inline void write_amount_rows(sqlite3* db, const char* sql, const std::string& path) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW) {
    const long long a = sqlite3_column_int64(q, 1);
    std::fprintf(out, "  %-20s %6lld.%02lld\n", reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), a / 100,
                 a % 100);
  }
  sqlite3_finalize(q);
  std::fclose(out);
}
