// 200,000 distinct random 10-digit keys with 90-byte records: insert, look
// up in another random order, and scan in key order. Every system compared
// survives a kill -9 after each acknowledged insert and serves several
// processes:
//   - the keyed files (key file plus data file, 512- and 2048-byte blocks),
//     this process as a job of an installation of the bench's own: GETREC
//     under the chain lock, the record written, KADD under the automatic key
//     lock; a find or step takes the key lock when the statements take it;
//     the block cache serves index blocks and data records;
//   - Berkeley DB with locking, buffer pool, transactions and log, the log
//     written (not flushed) at each commit, one transaction an insert;
//   - SQLite in WAL mode with synchronous=OFF, one transaction an insert;
// all with the block cache's size of cache. Beside them, labelled, Berkeley
// DB without transactions, which writes only at close, and the same work as
// a BASIC program in a job: GETREC, LWRITE and KADD; KFIND and LREAD; KNEXT
// and LREAD, and the keyed files without the lock table (one job only, to
// show what the files cost alone). Each system runs three times, in turns;
// the figures are the medians, with the machine's load before and after.
// BENCH_KEYS sets another number of keys, BENCH_DIR the files' directory;
// BENCH_ONLY=512 or 2048 runs the keyed files alone once (BENCH_NOLOCKS=1
// without the lock table), for a trace or an instruction count.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/job_state.h"
#include "../common/bench_installation.h"
#include "../common/demo_job.h"
#include "files/block_cache.h"
#include "files/job_table.h"
#include "files/key_access.h"
#include "files/key_operations.h"
#include "files/keyed_create.h"
#include "files/linked_records.h"
#include "files/lock_table.h"
#include "files/shared_area.h"
#include "files/table_attach.h"

#ifdef QRT_HAVE_BDB
#include <db.h>
#endif
#ifdef QRT_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

const int kKeys = std::getenv("BENCH_KEYS") ? std::atoi(std::getenv("BENCH_KEYS")) : 200000;
constexpr int kKeyLen = 10;
constexpr int kRecLen = 90;
constexpr int kRuns = 3;

struct Times {
  double insert = 0, lookup = 0, scan = 0;
  bool ran = false;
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

std::string load() {
  char b[128] = {};
  FILE* f = std::fopen("/proc/loadavg", "r");
  if (f) {
    if (!std::fgets(b, sizeof b, f)) b[0] = 0;
    std::fclose(f);
  }
  std::string s(b);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// With BENCH_ONLY set, a write to no descriptor marks each phase of the keyed
// run for a system call trace (bench/keyed/host_calls.sh counts them), and
// callgrind --dump-before=*phase_mark* cuts its instruction counts there.
bool g_marks = false;
[[gnu::noinline]] void phase_mark(const char* name) {
  if (g_marks && ::write(-1, name, std::strlen(name)) < 0) {}
}

// The lock names of the keyed run: the key lock and the data file's chain lock.
constexpr char kKeyLockName[kLockNameLen + 1] = "BENCHKEY  ";
constexpr char kChainLockName[kLockNameLen + 1] = "BENCHDAT  ";

// Every record in key order: the number of records read. A function of its
// own, so that an instruction count can be taken of it alone.
template <typename KeyOp>
[[gnu::noinline]] int scan_phase(KeyOp& key_op, int dfd, const unsigned char* key, unsigned char* rec) {
  int short_read = 0;
  int64_t n = key_op(kKeyFind, 0);
  int seen = 0;
  n = n < 0 ? -n : n;
  while (n > 0) {
    QRTI_Lread(dfd, 0, kRecLen, n, rec, kRecLen, 0, &short_read);
    if (std::memcmp(rec, key, kKeyLen) != 0) die("scan read a wrong record");
    ++seen;
    n = key_op(kKeyNext, 0);
  }
  return seen;
}

// The keyed files as the keyed and record statements use them, under their
// locks. blocks chooses the block size: 30000 initial blocks give 512-byte
// blocks, 80000 give 2048.
Times run_keyed(const std::string& dir, int64_t blocks, const std::vector<std::string>& keys,
                const std::vector<std::string>& lookups, bool locks = true) {
  const std::string kpath = dir + "/keys" + std::to_string(blocks), dpath = dir + "/data" + std::to_string(blocks);
  const int kfd = QRTI_Init(kpath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'I', kKeyLen, blocks, nullptr, 0,
                            nullptr, 0);
  const int dfd = QRTI_Init(dpath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'D', kRecLen, kKeys, nullptr, 0,
                            nullptr, 1);
  if (kfd < 0 || dfd < 0) die("cannot create the keyed files");
  const bool resident = blocks > 65535;  // a 2048-byte leaf copy in the position block, as BB2048=RESIZE gives
  std::vector<unsigned char> pb(kPosBlockResident), work(2048);
  unsigned char key[kKeyLen + 2], rec[kRecLen];
  int code = 0;
  KeyRequest r;
  r.fd = kfd;
  r.key = key;
  r.posblk = pb.data();
  r.work = work.data();
  r.keylen = r.keyvarlen = kKeyLen;
  r.resident = resident;
  auto key_op = [&](int op, int64_t recno) {
    const bool lock = QRTI_AutoLock(op, locks, pb.data(), resident);
    if (lock) uKlock(0, 0, kKeyLockName, 0, kKeyLockBytes);
    r.op = op;
    r.recno = recno;
    const int64_t v = kroutine(r, &code);
    if (lock) uKunlk();
    return v;
  };
  Times t;
  phase_mark("insert");
  double t0 = now();
  for (const std::string& k : keys) {
    if (locks) uKlock(0, 0, kChainLockName, 0, 14);
    const int64_t n = QRTI_Getrec_LFS(dfd, kRecLen, 0, 0, kKeys + 1, 0, 0, 0, &code);
    if (locks) uKunlk();
    if (n <= 0) die("GETREC failed");
    record_for(k, rec);
    if (QRTI_Lwrite(dfd, 0, kRecLen, n, rec, kRecLen, 0) != 0) die("record write failed");
    std::memcpy(key, k.data(), kKeyLen);
    if (key_op(kKeyAdd, n) != n) die("key add failed");
  }
  t.insert = now() - t0;
  phase_mark("lookup");
  t0 = now();
  int short_read = 0;
  for (const std::string& k : lookups) {
    std::memcpy(key, k.data(), kKeyLen);
    const int64_t n = key_op(kKeyFind, 0);
    if (n <= 0) die("key find failed");
    QRTI_Lread(dfd, 0, kRecLen, n, rec, kRecLen, 0, &short_read);
    if (std::memcmp(rec, k.data(), kKeyLen) != 0) die("wrong record found");
  }
  t.lookup = now() - t0;
  phase_mark("scan");
  t0 = now();
  std::memset(key, 0, sizeof key);
  const int seen = scan_phase(key_op, dfd, key, rec);
  t.scan = now() - t0;
  phase_mark("end");
  if (seen != kKeys || code != 0) die("scan missed keys");
  IC_Close_cache(kfd);
  IC_Close_cache(dfd);
  close(kfd);
  close(dfd);
  unlink(kpath.c_str());
  unlink(dpath.c_str());
  t.ran = true;
  return t;
}

#ifdef QRT_HAVE_BDB
// durable: the transactional environment; otherwise a plain B-tree file
// written only at close.
Times run_bdb(const std::string& dir, bool durable, const std::vector<std::string>& keys,
              const std::vector<std::string>& lookups) {
  const std::string home = dir + (durable ? "/bdbenv" : "/bdbplain");
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  DB_ENV* env = nullptr;
  if (db_env_create(&env, 0) != 0) die("db_env_create");
  if (env->set_cachesize(env, 0, static_cast<u_int32_t>(kBlockCacheBytes), 1) != 0) die("set_cachesize");
  u_int32_t flags = DB_CREATE | DB_INIT_MPOOL;
  if (durable) {
    flags |= DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_TXN;
    if (env->set_flags(env, DB_TXN_WRITE_NOSYNC, 1) != 0) die("set_flags");
  }
  if (env->open(env, home.c_str(), flags, 0644) != 0) die("db env open");
  DB* db = nullptr;
  if (db_create(&db, env, 0) != 0) die("db_create");
  if (db->open(db, nullptr, "keyed.db", nullptr, DB_BTREE, DB_CREATE | (durable ? DB_AUTO_COMMIT : 0), 0644) != 0)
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
    DB_TXN* txn = nullptr;
    if (durable && env->txn_begin(env, nullptr, &txn, 0) != 0) die("txn_begin");
    if (db->put(db, txn, &key, &data, DB_NOOVERWRITE) != 0) die("db put");
    if (txn && txn->commit(txn, 0) != 0) die("commit");
  }
  t.insert = now() - t0;
  t0 = now();
  for (const std::string& k : lookups) {
    DBT key{}, data{};
    key.data = const_cast<char*>(k.data());
    key.size = kKeyLen;
    if (db->get(db, nullptr, &key, &data, 0) != 0 || std::memcmp(data.data, k.data(), kKeyLen) != 0) die("db get");
    std::memcpy(rec, data.data, kRecLen);
  }
  t.lookup = now() - t0;
  t0 = now();
  DBC* cur = nullptr;
  if (db->cursor(db, nullptr, &cur, 0) != 0) die("db cursor");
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
  env->close(env, 0);
  std::filesystem::remove_all(home);
  t.ran = true;
  return t;
}
#endif

#ifdef QRT_HAVE_SQLITE
void sql(sqlite3* db, const char* text) {
  char* error = nullptr;
  if (sqlite3_exec(db, text, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench_keyed: %s: %s\n", text, error ? error : "?");
    std::exit(1);
  }
}

Times run_sqlite(const std::string& dir, const std::vector<std::string>& keys,
                 const std::vector<std::string>& lookups) {
  sqlite3* db = nullptr;
  const std::string path = dir + "/sqlite";
  for (const char* end : {"", "-wal", "-shm"}) unlink((path + end).c_str());
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) die("sqlite open");
  sql(db, "PRAGMA journal_mode=WAL");
  sql(db, "PRAGMA synchronous=OFF");
  const std::string cache = "PRAGMA cache_size=-" + std::to_string(kBlockCacheBytes / 1024);
  sql(db, cache.c_str());
  sql(db, "CREATE TABLE t (k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID");
  unsigned char rec[kRecLen];
  Times t;
  double t0 = now();
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &ins, nullptr);
  for (const std::string& k : keys) {
    record_for(k, rec);
    sqlite3_bind_text(ins, 1, k.data(), kKeyLen, SQLITE_STATIC);
    sqlite3_bind_blob(ins, 2, rec, kRecLen, SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) die("sqlite insert");  // its own transaction
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  t.insert = now() - t0;
  t0 = now();
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?", -1, &sel, nullptr);
  for (const std::string& k : lookups) {
    sqlite3_bind_text(sel, 1, k.data(), kKeyLen, SQLITE_STATIC);
    if (sqlite3_step(sel) != SQLITE_ROW || std::memcmp(sqlite3_column_blob(sel, 0), k.data(), kKeyLen) != 0)
      die("sqlite select");
    std::memcpy(rec, sqlite3_column_blob(sel, 0), kRecLen);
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
  for (const char* end : {"", "-wal", "-shm"}) unlink((path + end).c_str());
  t.ran = true;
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

void leave_job() {
  uFREEjob();
  shared_tables_detach();
  uLrlse();
}

// The BASIC program's keys: "100" and the 7 digits of i x 7919 mod 1000003
// (distinct for i below 1000003); looked up in the order 1 + j x 7 mod n, a
// permutation of 1..n. The records are the key and 80 blanks. Phase L runs
// the loop that makes the keys alone, so the keyed statements' share shows.
void write_basic_program(const std::string& prog, const std::string& kpath, const std::string& dpath) {
  FILE* f = std::fopen(prog.c_str(), "w");
  if (!f) die("cannot write the BASIC program");
  std::fprintf(f,
               "10 DIM K$(18),P$(544),A$(10),R$(90),B$(90),LFTABL$(26),D$(10)\n"
               "20 OPEN FILE(1,0),\"%s\" \\ OPEN FILE(2,0),\"%s\"\n"
               "25 LOPEN FILE(1,2),\"BENCHDAT\",\"L\",90,%d,0\n"
               "30 K$=CHR$(0),CHR$(1),CHR$(0,6),\"BENCHKEY\"\n"
               "35 R$=\"          \" \\ FOR I=1 TO 8 \\ R$=R$,\"          \" \\ NEXT I\n"
               "36 D$=\"0123456789\"\n"
               "40 N=%d \\ PRINT \"PL\"\n"
               "45 FOR I=1 TO N \\ GOSUB 200 \\ NEXT I\n"
               "46 PRINT \"P0\"\n"
               "50 FOR I=1 TO N \\ GOSUB 200 \\ GETREC 1,R \\ R$(1,10)=A$ \\ LWRITE FILE(1,R),R$ \\ KADD K$,P$,A$,R \\ NEXT I\n"
               "60 PRINT \"P1\"\n"
               "70 FOR J=1 TO N \\ I=J*7-INT(J*7/N)*N+1 \\ GOSUB 200 \\ KFIND K$,P$,A$,R\n"
               "74 LREAD FILE(1,R),B$\n"
               "75 IF B$(1,10)<>A$ THEN STOP\n"
               "76 NEXT J\n"
               "80 PRINT \"P2\"\n"
               "90 A$=CHR$(0,10) \\ KFIND K$,P$,A$,R \\ C=0 \\ R=ABS(R)\n"
               "100 IF R=0 THEN 120\n"
               "110 LREAD FILE(1,R),B$ \\ C=C+1 \\ KNEXT K$,P$,A$,R \\ GOTO 100\n"
               "120 PRINT \"P3\";C \\ STOP\n"
               "200 X=I*7919-INT(I*7919/1000003)*1000003 \\ A$=\"100\" \\ Q=1000000\n"
               "210 E=INT(X/Q) \\ A$=A$,D$(E+1,E+1) \\ X=X-E*Q \\ Q=INT(Q/10) \\ IF Q>0 THEN 210\n"
               "220 RETURN\n"
               "RUN\nBYE\n",
               kpath.c_str(), dpath.c_str(), kKeys + 1, kKeys);
  std::fclose(f);
}

// The phases as the job prints them, timed where their lines arrive; the
// scan ends at the end key, where KNEXT gives 0.
Times run_basic(const std::string& dir, double* loop_only) {
  Times t;
  const std::string kpath = dir + "/basickeys", dpath = dir + "/basicdata", prog = dir + "/basic.in";
  for (const std::string& p : {kpath, dpath}) unlink(p.c_str());
  const int kfd = QRTI_Init(kpath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'I', kKeyLen, 30000, nullptr, 0,
                            nullptr, 0);
  const int dfd = QRTI_Init(dpath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644, 0, 'D', kRecLen, kKeys, nullptr, 0,
                            nullptr, 1);
  if (kfd < 0 || dfd < 0) die("cannot create the BASIC program's files");
  close(kfd);
  close(dfd);
  write_basic_program(prog, kpath, dpath);
  // The job runs in a copy of the demo installation's files, so that what it
  // leaves behind goes with the scratch directory.
  const std::string job_dir = dir + "/demo";
  std::filesystem::create_directories(job_dir);
  copy_demo_files(QRT_DEMO_DIR, job_dir);
  pid_t c = 0;
  FILE* from = start_demo_job(QRT500_PATH, job_dir, prog, {{"BBSHARE", ""}}, &c);
  if (!from) die("pipe");
  char line[512];
  const char* tags[] = {"PL", "P0", "P1", "P2", "P3"};
  double mark[5] = {};
  int seen = 0;
  long scanned = -1;
  std::string said;
  while (from && std::fgets(line, sizeof line, from)) {
    said += line;
    for (int p = 0; p < 5; ++p) {
      if (std::strncmp(line, tags[p], 2) != 0) continue;
      if (p < 4 && line[2] != '\n' && line[2] != '\r') continue;
      mark[p] = now();
      seen |= 1 << p;
      if (p == 4) scanned = std::strtol(line + 2, nullptr, 10);
    }
  }
  if (from) std::fclose(from);
  int status = 0;
  waitpid(c, &status, 0);
  for (const std::string& p : {kpath, dpath}) unlink(p.c_str());
  if (seen != 31 || scanned != kKeys) {
    std::printf("BASIC program: did not finish (phases seen %d, records scanned %ld)\n%s\n", seen, scanned,
                said.substr(said.size() > 2000 ? said.size() - 2000 : 0).c_str());
    return t;
  }
  *loop_only = mark[1] - mark[0];
  t.insert = mark[2] - mark[1];
  t.lookup = mark[3] - mark[2];
  t.scan = mark[4] - mark[3];
  t.ran = true;
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Series {
  explicit Series(std::string n) : name(std::move(n)) {}
  std::string name;
  std::vector<Times> runs;
  Times median() const {
    Times m;
    std::vector<double> a, b, c;
    for (const Times& t : runs)
      if (t.ran) {
        a.push_back(t.insert);
        b.push_back(t.lookup);
        c.push_back(t.scan);
      }
    if (a.empty()) return m;
    m.insert = ::median(a);
    m.lookup = ::median(b);
    m.scan = ::median(c);
    m.ran = true;
    return m;
  }
};

void print(const Series& s) {
  const Times t = s.median();
  if (!t.ran) {
    std::printf("%-34s not run\n", s.name.c_str());
    return;
  }
  std::printf("%-34s insert %7.3f s   lookup %7.3f s   scan %7.3f s   (median of %zu)\n", s.name.c_str(),
              t.insert, t.lookup, t.scan, s.runs.size());
}

void ratio(const Series& a, const Series& b) {
  const Times x = a.median(), y = b.median();
  if (!x.ran || !y.ran) return;
  std::printf("%-29s / %-28s insert %5.2f   lookup %5.2f   scan %5.2f\n", a.name.c_str(), b.name.c_str(),
              x.insert / y.insert, x.lookup / y.lookup, x.scan / y.scan);
}

// The aim: insert, lookup and scan each at most 1.0 times the other's.
bool aim(const Series& a, const Series& b) {
  const Times x = a.median(), y = b.median();
  const bool met = x.ran && y.ran && x.insert <= y.insert && x.lookup <= y.lookup && x.scan <= y.scan;
  std::printf("aim: %s at most 1.0x %s on insert, lookup and scan: %s\n", a.name.c_str(), b.name.c_str(),
              !x.ran || !y.ran ? "not measured" : met ? "met" : "not met");
  return met;
}

}  // namespace

int main() {
  std::mt19937_64 rng(20261221);
  std::set<std::string> distinct;
  std::vector<std::string> keys;
  while (static_cast<int>(keys.size()) < kKeys) {
    char b[16];
    std::snprintf(b, sizeof b, "%010llu", static_cast<unsigned long long>(rng() % 10000000000ULL));
    if (distinct.insert(b).second) keys.emplace_back(b);
  }
  std::vector<std::string> lookups = keys;
  std::shuffle(lookups.begin(), lookups.end(), rng);
  char tmpl[] = "/tmp/bench_keyedXXXXXX";
  const char* d = std::getenv("BENCH_DIR");
  const std::string dir = d ? d : mkdtemp(tmpl);
  std::printf("%d keys of %d digits, %d-byte records, cache %zu bytes each, files in %s\n", kKeys, kKeyLen, kRecLen,
              kBlockCacheBytes, dir.c_str());
  std::printf("load before: %s\n", load().c_str());

  ::setenv("BBMONLOGDIR", dir.c_str(), 1);
  ShmKeys inst_keys;
  const bool installed = install_bench_installation(0, 4, inst_keys);
  // BENCH_ONLY=512 or 2048: one keyed run of that block size alone, marked.
  if (const char* only = std::getenv("BENCH_ONLY")) {
    if (!installed) die("no installation");
    g_marks = true;
    become_job();
    const Times t = run_keyed(dir, std::strcmp(only, "2048") == 0 ? 80000 : 30000, keys, lookups,
                              std::getenv("BENCH_NOLOCKS") == nullptr);
    leave_job();
    remove_installation(inst_keys);
    std::printf("keyed %s: insert %.3f s lookup %.3f s scan %.3f s\n", only, t.insert, t.lookup, t.scan);
    if (!d) std::filesystem::remove_all(dir);
    return 0;
  }
  if (!installed) std::printf("no installation number free from 90: the keyed runs and the BASIC program are skipped\n");
  Series k512("keyed 512"), k2048("keyed 2048"), basic("BASIC job (512)");
  // The same work without the lock table: what the keyed files cost alone,
  // fit for one job only.
  Series n512("keyed 512, no locks, one job"), n2048("keyed 2048, no locks, one job");
  Series bdb("Berkeley DB, txn per insert"), lite("SQLite WAL, txn per insert");
  Series plain("Berkeley DB written at close");
  std::vector<double> loops;
  BlockCacheStats cache512, cache2048;
  for (int run = 0; run < kRuns; ++run) {
    if (installed) {
      become_job();
      block_cache_reset();
      k512.runs.push_back(run_keyed(dir, 30000, keys, lookups));
      cache512 = block_cache_stats();
      block_cache_reset();
      k2048.runs.push_back(run_keyed(dir, 80000, keys, lookups));
      cache2048 = block_cache_stats();
      block_cache_reset();
      n512.runs.push_back(run_keyed(dir, 30000, keys, lookups, false));
      block_cache_reset();
      n2048.runs.push_back(run_keyed(dir, 80000, keys, lookups, false));
      block_cache_reset();
      leave_job();
      double loop = 0;
      basic.runs.push_back(run_basic(dir, &loop));
      loops.push_back(loop);
    }
#ifdef QRT_HAVE_BDB
    bdb.runs.push_back(run_bdb(dir, true, keys, lookups));
    plain.runs.push_back(run_bdb(dir, false, keys, lookups));
#endif
#ifdef QRT_HAVE_SQLITE
    lite.runs.push_back(run_sqlite(dir, keys, lookups));
#endif
  }
  if (installed) remove_installation(inst_keys);
  std::printf("load after:  %s\n", load().c_str());
  for (const Series* s : {&k512, &k2048, &bdb, &lite, &plain, &basic, &n512, &n2048}) print(*s);
  if (installed) std::printf("%-34s the loop that makes the keys alone: %.3f s\n", "BASIC job (512)", median(loops));
  for (const auto& [name, s] : {std::pair{"keyed 512", cache512}, std::pair{"keyed 2048", cache2048}})
    std::printf("%-34s block cache, last run: %lld hits, %lld misses, %lld drops, %lld counter moves\n", name,
                static_cast<long long>(s.hits), static_cast<long long>(s.misses), static_cast<long long>(s.drops),
                static_cast<long long>(s.moves));
#ifndef QRT_HAVE_BDB
  std::printf("Berkeley DB: not built in (library not found)\n");
#endif
#ifndef QRT_HAVE_SQLITE
  std::printf("SQLite: not built in (library not found)\n");
#endif
  for (const Series* a : {&k512, &k2048, &basic, &n512, &n2048})
    for (const Series* b : {&bdb, &lite, &plain}) ratio(*a, *b);
  for (const Series* a : {&k512, &k2048})
    for (const Series* b : {&bdb, &lite}) aim(*a, *b);
  std::printf("the same measures without the lock table (the keyed files alone, one job):\n");
  for (const Series* a : {&n512, &n2048})
    for (const Series* b : {&bdb, &lite}) aim(*a, *b);
  if (!d) std::filesystem::remove_all(dir);
  return 0;
}
