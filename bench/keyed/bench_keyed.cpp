// 200,000 distinct random 10-digit keys with 90-byte records: insert, look
// up in another random order, and scan in key order, through the keyed file
// library (key file plus data file, 512- and 2048-byte blocks), Berkeley DB's
// B-tree and SQLite (one transaction). The library runs twice: as a single
// user, whose blocks are read again by every operation, and as a job of an
// installation of the bench's own, through the block cache with its change
// counters checked at every operation. Beside them the same keys as a BASIC
// program in a job of that installation: KADD, KFIND and KNEXT with the
// automatic key lock. Prints seconds per phase, ratios and the aims.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/job_state.h"
#include "../common/bench_installation.h"
#include "files/block_cache.h"
#include "files/job_table.h"
#include "files/key_operations.h"
#include "files/keyed_create.h"
#include "files/linked_records.h"
#include "files/shared_area.h"
#include "files/table_attach.h"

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

// This process as a job of the installation: attached and in a slot.
void become_job() {
  glob_init();
  glob_set(kGlobPort, -1);
  ::setenv("BBSHARE", "", 1);
  uSHMinitkeys();
  uLattach();
  shared_tables_attach();
  uSETjob(kForcedNone);
}

// The keys of the BASIC program: "KEY000" and the 4 bytes of
// i x 7919 mod 1000003 (distinct for i below 1000003); looked up in the order
// 1 + j x 7 mod n, a permutation of 1..n.
constexpr int kBasicKeys = kKeys;

Times run_basic(const std::string& dir) {
  Times t;
  const std::string kpath = dir + "/basickeys", prog = dir + "/basic.in";
  int kfd = QRTI_Init(kpath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'I', kKeyLen, 30000, nullptr, 0,
                      nullptr, 0);
  if (kfd < 0) die("cannot create the BASIC key file");
  close(kfd);
  if (FILE* f = std::fopen(prog.c_str(), "w")) {
    std::fprintf(f,
                 "10 DIM K$(18),P$(544),A$(10)\n"
                 "20 OPEN FILE(1,0),\"%s\"\n"
                 "30 K$=CHR$(0),CHR$(1),CHR$(0,6),\"BENCHKEY\"\n"
                 "40 N=%d \\ PRINT \"P0\"\n"
                 "50 FOR I=1 TO N \\ GOSUB 200 \\ R=I \\ KADD K$,P$,A$,R \\ NEXT I\n"
                 "60 PRINT \"P1\"\n"
                 "70 FOR J=1 TO N \\ I=J*7-INT(J*7/N)*N+1 \\ GOSUB 200 \\ KFIND K$,P$,A$,R\n"
                 "75 IF R<>I THEN STOP\n"
                 "76 NEXT J\n"
                 "80 PRINT \"P2\"\n"
                 "90 A$=CHR$(0,10) \\ KFIND K$,P$,A$,R \\ C=0\n"
                 "100 IF R=0 THEN 120\n"
                 "110 C=C+1 \\ KNEXT K$,P$,A$,R \\ GOTO 100\n"
                 "120 PRINT \"P3\";C \\ STOP\n"
                 "200 X=I*7919-INT(I*7919/1000003)*1000003\n"
                 "210 B1=INT(X/16777216) \\ X=X-B1*16777216 \\ B2=INT(X/65536) \\ X=X-B2*65536\n"
                 "220 B3=INT(X/256) \\ B4=X-B3*256\n"
                 "230 A$=\"KEY000\",CHR$(B1),CHR$(B2),CHR$(B3),CHR$(B4) \\ RETURN\n"
                 "RUN\nBYE\n",
                 kpath.c_str(), kBasicKeys);
    std::fclose(f);
  }
  // The job runs in a copy of the demo installation's files, so that what it
  // leaves behind goes with the scratch directory.
  const std::string job_dir = dir + "/demo";
  std::filesystem::create_directories(job_dir);
  for (const auto& e : std::filesystem::directory_iterator(QRT_DEMO_DIR))
    if (e.is_regular_file() && !e.is_symlink())
      std::filesystem::copy_file(e.path(), job_dir + "/" + e.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
  int out[2];
  if (pipe(out) != 0) die("pipe");
  const pid_t c = fork();
  if (c == 0) {
    int in = open(prog.c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    if (chdir(job_dir.c_str()) != 0) _exit(127);
    ::setenv("BBENV", "./qrt.env", 1);
    ::setenv("BBSHARE", "", 1);
    execl(QRT500_PATH, "qrt500", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* from = fdopen(out[0], "r");
  char line[512];
  double mark[4] = {};
  int seen = 0;
  long scanned = -1;
  while (from && std::fgets(line, sizeof line, from)) {
    for (int p = 0; p < 4; ++p) {
      char tag[4] = {'P', static_cast<char>('0' + p), 0, 0};
      if (std::strncmp(line, tag, 2) == 0 && (line[2] == '\n' || line[2] == ' ' || line[2] == '\r' || p == 3)) {
        mark[p] = now();
        seen |= 1 << p;
        if (p == 3) scanned = std::strtol(line + 2, nullptr, 10);
      }
    }
  }
  if (from) std::fclose(from);
  int status = 0;
  waitpid(c, &status, 0);
  if (seen != 15 || scanned != kBasicKeys) {
    std::printf("BASIC program: did not finish (phases seen %d, keys scanned %ld)\n", seen, scanned);
    return t;
  }
  t.insert = mark[1] - mark[0];
  t.lookup = mark[2] - mark[1];
  t.scan = mark[3] - mark[2];
  return t;
}

void print(const char* name, const Times& t) {
  std::printf("%-22s insert %7.3f s   lookup %7.3f s   scan %7.3f s\n", name, t.insert, t.lookup, t.scan);
}

void ratio(const char* name, const Times& a, const char* other, const Times& b) {
  std::printf("%-22s / %-14s insert %5.2f   lookup %5.2f   scan %5.2f\n", name, other,
              a.insert / b.insert, a.lookup / b.lookup, a.scan / b.scan);
}

void cache_figures(const char* name) {
  const BlockCacheStats s = block_cache_stats();
  std::printf("%-22s block cache: %lld hits, %lld misses, %lld drops, %lld counter moves\n", name,
              static_cast<long long>(s.hits), static_cast<long long>(s.misses), static_cast<long long>(s.drops),
              static_cast<long long>(s.moves));
  block_cache_reset();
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

  Times u512 = run_keyed(dir, 30000, keys, lookups);
  print("uncached 512", u512);
  Times u2048 = run_keyed(dir, 80000, keys, lookups);
  print("uncached 2048", u2048);
  block_cache_reset();

  // The cached runs, the BASIC program and the counters need an installation.
  ::setenv("BBMONLOGDIR", dir.c_str(), 1);
  ShmKeys inst_keys;
  const bool installed = install_bench_installation(0, 4, inst_keys);
  Times k512, k2048, basic;
  if (installed) {
    become_job();
    k512 = run_keyed(dir, 30000, keys, lookups);
    print("cached 512", k512);
    cache_figures("cached 512");
    k2048 = run_keyed(dir, 80000, keys, lookups);
    print("cached 2048", k2048);
    cache_figures("cached 2048");
    uFREEjob();
    shared_tables_detach();
    uLrlse();
    basic = run_basic(dir);
    print("BASIC KADD/KFIND/KNEXT", basic);
    remove_installation(inst_keys);
  } else {
    std::printf("no installation number free from 90: the cached runs and the BASIC program are skipped\n");
  }
  ratio("cached 512", k512, "uncached 512", u512);
  ratio("cached 2048", k2048, "uncached 2048", u2048);
#ifdef QRT_HAVE_BDB
  Times bdb = run_bdb(dir, keys, lookups);
  print("Berkeley DB B-tree", bdb);
  ratio("uncached 512", u512, "Berkeley DB", bdb);
  ratio("uncached 2048", u2048, "Berkeley DB", bdb);
  ratio("cached 512", k512, "Berkeley DB", bdb);
  ratio("cached 2048", k2048, "Berkeley DB", bdb);
  ratio("BASIC", basic, "Berkeley DB", bdb);
#else
  std::printf("Berkeley DB: not built in (library not found)\n");
#endif
#ifdef QRT_HAVE_SQLITE
  Times lite = run_sqlite(dir, keys, lookups);
  print("SQLite", lite);
  ratio("cached 512", k512, "SQLite", lite);
  ratio("cached 2048", k2048, "SQLite", lite);
  ratio("BASIC", basic, "SQLite", lite);
#else
  std::printf("SQLite: not built in (library not found)\n");
#endif
#if defined(QRT_HAVE_BDB) && defined(QRT_HAVE_SQLITE)
  for (const auto& [name, k] : {std::pair{"512", k512}, std::pair{"2048", k2048}}) {
    const bool met = installed && k.insert <= 1.5 * bdb.insert && k.lookup <= 1.5 * bdb.lookup &&
                     k.scan <= 1.5 * bdb.scan && k.scan <= 2 * lite.scan;
    std::printf("aim for cached %s (within 1.5x Berkeley DB on insert, lookup and scan, scan within 2x SQLite): %s\n",
                name, met ? "met" : "not met");
  }
#endif
  if (!d) {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) {}
  }
  return 0;
}
