// keyed_share_job FILE PUBDIR NAME: a job of the installation its settings
// name (BBSHMKEY, BBSHARE ...) that shares the key file FILE (8-byte keys,
// index at offset 0) with other jobs, every key operation under the
// automatic key lock, through the job's block cache. Keys it adds are
// published, one a line, in PUBDIR/NAME. One command a line on standard
// input, one answer line each:
//
//   turn N       under the lock TURN: adds N new keys and publishes them, then
//                finds every published key and scans the index both ways
//                against them: "ok ADDED FOUND SCANNED" or "bad WHAT"
//   scan         both scans: "scan COUNT HASH" (FNV-1a over the keys in
//                order) or "bad WHAT"
//   write SEED   answers "writing", then adds random keys until killed
//   job          the job's slot
//   clean JOB    removes the locks of a dead job: "ok"
//   stats        the block cache's "HITS MISSES DROPS MOVES"
//
// The job's last key operations, each with its outcome once it returned, are
// kept in PUBDIR/NAME.trail, a small file mapped shared so that they outlive
// a kill: one line an operation, the oldest overwritten first.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/block_cache.h"
#include "files/job_table.h"
#include "files/key_access.h"
#include "files/key_operations.h"
#include "files/lock_table.h"
#include "files/shared_area.h"
#include "files/table_attach.h"

namespace {

constexpr int kKeyLen = 8;
constexpr char kLockName[kLockNameLen + 1] = "SHAREKEY";

class Trail {
 public:
  static constexpr int kLines = 8, kWidth = 64;
  void open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (::ftruncate(fd, kLines * kWidth) == 0) {
      void* m = ::mmap(nullptr, kLines * kWidth, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (m != MAP_FAILED) at_ = static_cast<char*>(m);
    }
    ::close(fd);
    for (int i = 0; at_ && i < kLines; ++i) put(i, "");
  }
  // An operation about to run, then its outcome on the same line.
  void begin(int what, const unsigned char* key, int64_t recno) {
    static const char* const names[] = {"?", "add", "delete", "find", "next", "previous"};
    std::snprintf(op_, sizeof op_, "%lld %s %.8s %lld", static_cast<long long>(++count_),
                  names[what >= 1 && what <= 5 ? what : 0], reinterpret_cast<const char*>(key),
                  static_cast<long long>(recno));
    put(static_cast<int>(count_ % kLines), std::string(op_) + " running");
  }
  void end(int64_t value, int code, const unsigned char* key) {
    char out[kWidth];
    std::snprintf(out, sizeof out, "%s -> %lld code %d key %.8s", op_, static_cast<long long>(value), code,
                  reinterpret_cast<const char*>(key));
    put(static_cast<int>(count_ % kLines), out);
  }

 private:
  void put(int line, const std::string& text) {
    if (!at_) return;
    char* l = at_ + line * kWidth;
    std::memset(l, ' ', kWidth - 1);
    std::memcpy(l, text.data(), std::min<std::size_t>(text.size(), kWidth - 1));
    l[kWidth - 1] = '\n';
  }
  char* at_ = nullptr;
  char op_[kWidth] = {};
  int64_t count_ = 0;
};
Trail trail;

struct Index {
  int fd = -1;
  std::vector<unsigned char> pb = std::vector<unsigned char>(kPosBlockSize);
  std::vector<unsigned char> work = std::vector<unsigned char>(2048);
  unsigned char key[256] = {};

  // One operation under the automatic lock; the key buffer in and out.
  int64_t op(int what, int64_t recno, int* code) {
    uKlock(0, 0, kLockName, 0, kKeyLockBytes);
    KeyRequest r;
    r.op = what;
    r.fd = fd;
    r.key = key;
    r.posblk = pb.data();
    r.work = work.data();
    r.recno = recno;
    r.keylen = r.keyvarlen = kKeyLen;
    trail.begin(what, key, recno);
    const int64_t v = kroutine(r, code);
    trail.end(v, *code, key);
    uKunlk();
    return v;
  }
  void set(const std::string& k) {
    std::memset(key, 0, sizeof key);
    std::memcpy(key, k.data(), std::min<std::size_t>(k.size(), kKeyLen));
  }
  std::string get() const { return std::string(reinterpret_cast<const char*>(key), kKeyLen); }
};

Index ix;
std::string pubdir, name;
int64_t next_record = 1;

// Both scans; empty when they agree, else what went wrong.
std::string scan(std::vector<std::string>* keys) {
  int code = 0;
  keys->clear();
  ix.set(std::string(kKeyLen, '\0'));
  int64_t r = ix.op(kKeyFind, 0, &code);
  for (int guard = 0; code == 0 && r != 0 && guard < 1000000; ++guard) {
    keys->push_back(ix.get());
    r = ix.op(kKeyNext, 0, &code);
  }
  if (code != 0) return "forward code " + std::to_string(code);
  std::vector<std::string> back;
  ix.set(std::string(kKeyLen, '\xFF'));
  r = ix.op(kKeyFind, 0, &code);
  if (code == 0 && r == 0) r = ix.op(kKeyPrevious, 0, &code);
  for (int guard = 0; code == 0 && r != 0 && guard < 1000000; ++guard) {
    back.push_back(ix.get());
    r = ix.op(kKeyPrevious, 0, &code);
  }
  if (code != 0) return "backward code " + std::to_string(code);
  std::reverse(back.begin(), back.end());
  if (back != *keys)
    return "backward scan has " + std::to_string(back.size()) + " keys, forward " + std::to_string(keys->size());
  return {};
}

std::set<std::string> published() {
  std::set<std::string> all;
  for (const auto& e : std::filesystem::directory_iterator(pubdir)) {
    if (e.path().extension() == ".trail") continue;
    std::ifstream in(e.path());
    std::string k;
    while (std::getline(in, k))
      if (k.size() == kKeyLen) all.insert(k);
  }
  return all;
}

std::string turn(int n) {
  while (qrb_lock(1, "TURN", 0, 1) < 0) usleep(2000);
  std::string reply;
  std::ofstream pub(pubdir + "/" + name, std::ios::app);
  static int seq = 0;
  int code = 0;
  for (int i = 0; i < n && reply.empty(); ++i) {
    char k[32];
    std::snprintf(k, sizeof k, "%.3s%05d", name.c_str(), ++seq % 100000);
    ix.set(k);
    if (ix.op(kKeyAdd, next_record++, &code) <= 0 || code != 0)
      reply = "bad add " + std::string(k) + " code " + std::to_string(code);
    pub << k << "\n";
  }
  pub.close();
  const std::set<std::string> all = published();
  int found = 0;
  for (const std::string& k : all) {
    if (!reply.empty()) break;
    ix.set(k);
    const int64_t r = ix.op(kKeyFind, 0, &code);
    if (code != 0 || r <= 0 || ix.get() != k) reply = "bad find " + k + " gave " + std::to_string(r);
    ++found;
  }
  std::vector<std::string> keys;
  if (reply.empty()) reply = scan(&keys);
  if (reply.empty() && keys != std::vector<std::string>(all.begin(), all.end()))
    reply = "bad scan of " + std::to_string(keys.size()) + " keys, " + std::to_string(all.size()) + " published";
  (void)qrb_unlock(1);
  if (!reply.empty()) return reply.rfind("bad", 0) == 0 ? reply : "bad " + reply;
  return "ok " + std::to_string(n) + " " + std::to_string(found) + " " + std::to_string(keys.size());
}

uint64_t fnv(const std::vector<std::string>& keys) {
  uint64_t h = 1469598103934665603ull;
  for (const std::string& k : keys)
    for (unsigned char c : k) h = (h ^ c) * 1099511628211ull;
  return h;
}

[[noreturn]] void write_forever(unsigned seed) {
  std::mt19937 rng(seed);
  std::printf("writing\n");
  std::fflush(stdout);
  for (;;) {
    char k[32];
    std::snprintf(k, sizeof k, "%08u", static_cast<unsigned>(rng() % 100000000u));
    ix.set(k);
    int code = 0;
    (void)ix.op(kKeyAdd, next_record++, &code);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: keyed_share_job FILE PUBDIR NAME\n");
    return 64;
  }
  pubdir = argv[2];
  name = argv[3];
  trail.open(pubdir + "/" + name + ".trail");
  uSHMinitkeys();
  uLattach();
  shared_tables_attach();
  const int job = take_program_job("KEYED", kJobForeground);
  if (job == 0) return 3;
  qrb_lock_SetJobNo(job);
  qrb_lock_SetPid(static_cast<uint32_t>(getpid()));
  ix.fd = ::open(argv[1], O_RDWR);
  if (ix.fd < 0) return 2;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::string reply;
    if (verb == "turn") {
      int n = 0;
      in >> n;
      reply = turn(n);
    } else if (verb == "scan") {
      std::vector<std::string> keys;
      reply = scan(&keys);
      if (reply.empty()) reply = "scan " + std::to_string(keys.size()) + " " + std::to_string(fnv(keys));
      else reply = "bad " + reply;
    } else if (verb == "write") {
      unsigned seed = 0;
      in >> seed;
      write_forever(seed);
    } else if (verb == "job") {
      reply = std::to_string(job);
    } else if (verb == "clean") {
      int dead = 0;
      in >> dead;
      uLKclean(&dead, 1);
      reply = "ok";
    } else if (verb == "stats") {
      const BlockCacheStats s = block_cache_stats();
      reply = std::to_string(s.hits) + " " + std::to_string(s.misses) + " " + std::to_string(s.drops) + " " +
              std::to_string(s.moves);
    } else {
      reply = "unknown " + verb;
    }
    std::printf("%s\n", reply.c_str());
    std::fflush(stdout);
  }
  free_program_job(job);
  return 0;
}
