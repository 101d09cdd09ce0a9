// 200,000 distinct random 10-digit keys with 90-byte records: insert, look
// up in another random order, and scan in key order, through the keyed file
// library (key file plus data file, 512- and 2048-byte blocks), Berkeley DB's
// B-tree and SQLite (one transaction). Prints seconds per phase and ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/key_operations.h"
#include "files/keyed_create.h"
#include "files/linked_records.h"

#ifdef QRT_HAVE_BDB
#include <db.h>
#endif
#ifdef QRT_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

constexpr int kKeys = 200000;
constexpr int kKeyLen = 10;
constexpr int kRecLen = 90;

struct Times {
  double insert = 0, lookup = 0, scan = 0;
};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void record_for(const std::string& key, unsigned char* rec) {
  std::memset(rec, ' ', kRecLen);
  std::memcpy(rec, key.data(), kKeyLen);
}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "bench_keyed: %s\n", what);
  std::exit(1);
}

Times run_keyed(const std::string& dir, int64_t blocks, const std::vector<std::string>& keys,
                const std::vector<std::string>& lookups) {
  std::string kpath = dir + "/keys" + std::to_string(blocks), dpath = dir + "/data" + std::to_string(blocks);
  int kfd = QRTI_Init(kpath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'I', kKeyLen, blocks,
                      nullptr, 0, nullptr, 0);
  int dfd = QRTI_Init(dpath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'D', kRecLen, kKeys,
                      nullptr, 0, nullptr, 1);
  if (kfd < 0 || dfd < 0) die("cannot create the keyed files");
  std::vector<unsigned char> pb(kPosBlockResident), work(2048);
  unsigned char key[kKeyLen + 2], rec[kRecLen];
  int code = 0;
  KeyRequest r;
  r.fd = kfd;
  r.key = key;
  r.posblk = pb.data();
  r.work = work.data();
  r.keylen = r.keyvarlen = kKeyLen;
  r.resident = true;
  auto key_op = [&](int op, int64_t recno) {
    r.op = op;
    r.recno = recno;
    return kroutine(r, &code);
  };
  Times t;
  double t0 = now();
  for (const std::string& k : keys) {
    int64_t n = QRTI_Getrec_LFS(dfd, kRecLen, 0, 0, kKeys + 1, 0, 0, 0, &code);
    if (n <= 0) die("GETREC failed");
    record_for(k, rec);
    if (QRTI_Lwrite(dfd, 0, kRecLen, n, rec, kRecLen, 0) != 0) die("record write failed");
    std::memcpy(key, k.data(), kKeyLen);
    if (key_op(kKeyAdd, n) != n)
      die("key add failed");
  }
  t.insert = now() - t0;
  t0 = now();
  int short_read = 0;
  for (const std::string& k : lookups) {
    std::memcpy(key, k.data(), kKeyLen);
    int64_t n = key_op(kKeyFind, 0);
    if (n <= 0) die("key find failed");
    QRTI_Lread(dfd, 0, kRecLen, n, rec, kRecLen, 0, &short_read);
    if (std::memcmp(rec, k.data(), kKeyLen) != 0) die("wrong record found");
  }
  t.lookup = now() - t0;
  t0 = now();
  std::memset(key, 0, sizeof key);
  int64_t n = key_op(kKeyFind, 0);
  int seen = 0;
  n = n < 0 ? -n : n;
  while (n > 0) {
    QRTI_Lread(dfd, 0, kRecLen, n, rec, kRecLen, 0, &short_read);
    ++seen;
    n = key_op(kKeyNext, 0);
  }
  t.scan = now() - t0;
  if (seen != kKeys) die("scan missed keys");
  close(kfd);
  close(dfd);
  return t;
}

#ifdef QRT_HAVE_BDB
Times run_bdb(const std::string& dir, const std::vector<std::string>& keys,
              const std::vector<std::string>& lookups) {
  DB* db = nullptr;
  if (db_create(&db, nullptr, 0) != 0) die("db_create");
  db->set_cachesize(db, 0, 32 * 1024 * 1024, 1);
  std::string path = dir + "/bdb";
  if (db->open(db, nullptr, path.c_str(), nullptr, DB_BTREE, DB_CREATE | DB_TRUNCATE, 0644) != 0)
    die("db open");
  unsigned char rec[kRecLen];
  Times t;
  double t0 = now();
  for (const std::string& k : keys) {
    record_for(k, rec);
    DBT key{}, data{};
    key.data = const_cast<char*>(k.data());
    key.size = kKeyLen;
    data.data = rec;
    data.size = kRecLen;
    if (db->put(db, nullptr, &key, &data, DB_NOOVERWRITE) != 0) die("db put");
  }
  t.insert = now() - t0;
  t0 = now();
  for (const std::string& k : lookups) {
    DBT key{}, data{};
    key.data = const_cast<char*>(k.data());
    key.size = kKeyLen;
    if (db->get(db, nullptr, &key, &data, 0) != 0 || std::memcmp(data.data, k.data(), kKeyLen) != 0)
      die("db get");
  }
  t.lookup = now() - t0;
  t0 = now();
  DBC* cur = nullptr;
  db->cursor(db, nullptr, &cur, 0);
  DBT key{}, data{};
  int seen = 0;
  while (cur->get(cur, &key, &data, DB_NEXT) == 0) {
    std::memcpy(rec, data.data, kRecLen);
    ++seen;
  }
  cur->close(cur);
  t.scan = now() - t0;
  if (seen != kKeys) die("db scan missed keys");
  db->close(db, 0);
  return t;
}
#endif

#ifdef QRT_HAVE_SQLITE
Times run_sqlite(const std::string& dir, const std::vector<std::string>& keys,
                 const std::vector<std::string>& lookups) {
  sqlite3* db = nullptr;
  std::string path = dir + "/sqlite";
  unlink(path.c_str());
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open");
  sqlite3_exec(db, "CREATE TABLE t (k TEXT PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr);
  unsigned char rec[kRecLen];
  Times t;
  double t0 = now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &ins, nullptr);
  for (const std::string& k : keys) {
    record_for(k, rec);
    sqlite3_bind_text(ins, 1, k.data(), kKeyLen, SQLITE_STATIC);
    sqlite3_bind_blob(ins, 2, rec, kRecLen, SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) die("sqlite insert");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  t.insert = now() - t0;
  t0 = now();
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?", -1, &sel, nullptr);
  for (const std::string& k : lookups) {
    sqlite3_bind_text(sel, 1, k.data(), kKeyLen, SQLITE_STATIC);
    if (sqlite3_step(sel) != SQLITE_ROW || std::memcmp(sqlite3_column_blob(sel, 0), k.data(), kKeyLen) != 0)
      die("sqlite select");
    sqlite3_reset(sel);
  }
  sqlite3_finalize(sel);
  t.lookup = now() - t0;
  t0 = now();
  sqlite3_stmt* scan = nullptr;
  sqlite3_prepare_v2(db, "SELECT k, v FROM t ORDER BY k", -1, &scan, nullptr);
  int seen = 0;
  while (sqlite3_step(scan) == SQLITE_ROW) {
    std::memcpy(rec, sqlite3_column_blob(scan, 1), kRecLen);
    ++seen;
  }
  sqlite3_finalize(scan);
  t.scan = now() - t0;
  if (seen != kKeys) die("sqlite scan missed keys");
  sqlite3_close(db);
  return t;
}
#endif

void print(const char* name, const Times& t) {
  std::printf("%-22s insert %7.3f s   lookup %7.3f s   scan %7.3f s\n", name, t.insert, t.lookup, t.scan);
}

void ratio(const char* name, const Times& a, const char* other, const Times& b) {
  std::printf("%-22s / %-14s insert %5.2f   lookup %5.2f   scan %5.2f\n", name, other,
              a.insert / b.insert, a.lookup / b.lookup, a.scan / b.scan);
}

}  // namespace

int main() {
  std::mt19937_64 rng(20261221);
  std::map<std::string, bool> seen;
  std::vector<std::string> keys;
  while (static_cast<int>(keys.size()) < kKeys) {
    char b[16];
    std::snprintf(b, sizeof b, "%010llu", static_cast<unsigned long long>(rng() % 10000000000ULL));
    if (seen.emplace(b, true).second) keys.emplace_back(b);
  }
  std::vector<std::string> lookups = keys;
  std::shuffle(lookups.begin(), lookups.end(), rng);
  char tmpl[] = "/tmp/bench_keyedXXXXXX";
  const char* d = std::getenv("BENCH_DIR");
  std::string dir = d ? d : mkdtemp(tmpl);
  std::printf("%d keys of %d digits, %d-byte records, files in %s\n", kKeys, kKeyLen, kRecLen, dir.c_str());

  Times k512 = run_keyed(dir, 30000, keys, lookups);
  print("keyed 512-byte blocks", k512);
  Times k2048 = run_keyed(dir, 80000, keys, lookups);
  print("keyed 2048-byte blocks", k2048);
#ifdef QRT_HAVE_BDB
  Times bdb = run_bdb(dir, keys, lookups);
  print("Berkeley DB B-tree", bdb);
  ratio("keyed 512", k512, "Berkeley DB", bdb);
  ratio("keyed 2048", k2048, "Berkeley DB", bdb);
#else
  std::printf("Berkeley DB: not built in (library not found)\n");
#endif
#ifdef QRT_HAVE_SQLITE
  Times lite = run_sqlite(dir, keys, lookups);
  print("SQLite", lite);
  ratio("keyed 512", k512, "SQLite", lite);
  ratio("keyed 2048", k2048, "SQLite", lite);
#else
  std::printf("SQLite: not built in (library not found)\n");
#endif
  if (!d) {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {}
  }
  return 0;
}
