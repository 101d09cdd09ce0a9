// Message ports of one job on the engine's registers: named ports and their
// port files, keys, sends and receives with the header's flags, the reply
// wait, ports beyond the table, the debugger's listing and the removal of
// what the job made.
#include "support/immediate_run_level.h"
#include "support/scratch_files.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>

#include "interp/message_ports.h"
#include "interp/registers.h"
#include "interp/stme_group.h"
#include "interp/string_target.h"
#include "store/string_store.h"

namespace {

std::string g_listing;
bool collect(const char* line) {
  g_listing += line;
  return true;
}

class Ports : public gen_test::RunLines {
 protected:
  void SetUp() override {
    RunLines::SetUp();
    uSETmsg();
  }
  void TearDown() override {
    uKILLmsg();
    RunLines::TearDown();
  }
  // String variable name, dimensioned once to at least n characters,
  // holding bytes.
  void bytes(const char* name, int n, const std::string& b) {
    room(name, n);
    str_out0(uSSTfind(name));
    store_into(strA, reinterpret_cast<const uint8_t*>(b.data()), static_cast<uint32_t>(b.size()));
  }
  // A port header: flags, the two message bytes, key or type, port.
  static std::string header(int flags, int two, uint32_t key, int port, int size = kPortHeader) {
    std::string h(static_cast<size_t>(size), '\0');
    auto be = [&](int at, uint32_t v, int n) {
      for (int i = n - 1; i >= 0; --i, v >>= 8) h[static_cast<size_t>(at + i)] = static_cast<char>(v & 0xFF);
    };
    be(0, static_cast<uint32_t>(flags), 2);
    be(2, static_cast<uint32_t>(two), 2);
    be(4, key, 4);
    be(8, static_cast<uint32_t>(port), 2);
    return h;
  }
  static uint32_t be_at(const std::string& s, int at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(s[static_cast<size_t>(at + i)]);
    return v;
  }
  // Dimensions name once, to 255 characters (the most a test needs).
  void room(const char* name, int n) {
    ASSERT_LE(n, 255);
    if (uSSTfind(name) >= 0 && uSSTmlen(uSSTfind(name)) == 255) return;
    dim(name, 255);
  }
  StrReg in(const char* name) {
    str_in0(uSSTfind(name));
    return strA;
  }
  StrReg out(const char* name) {
    str_out0(uSSTfind(name));
    return strA;
  }
  StrReg literal(const std::string& s) {
    texts_.push_back(s);
    uSLIT(reinterpret_cast<const uint8_t*>(texts_.back().data()), static_cast<uint32_t>(texts_.back().size()));
    return strA;
  }
  int64_t result(int k = 1) { return k == 1 ? var_get(uA) : var_get(NRES[k]); }
  // STME 23 of port with the port file name.
  int64_t create(int port, const std::string& file) {
    strA = literal(file);
    uA = var_make(port);
    stme_run(23);
    return result();
  }
  int64_t send(const std::string& hdr, const std::string& data) {
    bytes("H$", static_cast<int>(hdr.size()), hdr);
    bytes("D$", static_cast<int>(data.size()) + 1, data);
    str2 = in("D$");
    strA = in("H$");
    stme_run(20);
    return result();
  }
  int64_t receive(const std::string& hdr, int room) {
    bytes("H$", static_cast<int>(hdr.size()), hdr);
    // One receiving string for each room.
    received_ = "R" + std::to_string(room) + "$";
    if (uSSTfind(received_.c_str()) < 0) dim(received_, room);
    str2 = out(received_.c_str());
    strA = in("H$");
    stme_run(21);
    return result();
  }
  std::string received_;
  const uint32_t pid_ = static_cast<uint32_t>(getpid());
  qrt_test::TempDir dir_;
  std::list<std::string> texts_;
};

TEST_F(Ports, NamedPortFileHoldsMarkAndKeyAndIsMadeOnce) {
  const std::string file = "!" + dir_.file("PORT3");
  ASSERT_EQ(create(3, file), -1);
  const uint32_t key = port_key(pid_, 3);
  const std::string record = qrt_test::read_file(dir_.file("PORT3"));
  ASSERT_EQ(record.size(), 8u);
  int32_t words[2];
  std::memcpy(words, record.data(), 8);
  EXPECT_EQ(words[0], 7777);
  EXPECT_EQ(static_cast<uint32_t>(words[1]), key);
  const int qid = msgget(static_cast<key_t>(key), 0);
  EXPECT_GE(qid, 0);
  EXPECT_EQ(uNUM_QS(), 1);
  // Again: the file exists, nothing more is made.
  EXPECT_EQ(create(3, file), 22);
  EXPECT_EQ(uNUM_QS(), 1);
  // Another port with a file in its place: 22 and no queue of its key.
  EXPECT_EQ(create(4, file), 22);
  EXPECT_LT(msgget(static_cast<key_t>(port_key(pid_, 4)), 0), 0);
  // Its key read back; a file without the mark; a missing file.
  strA = literal(file);
  stme_run(25);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(static_cast<uint32_t>(result(2)), key);
  std::ofstream(dir_.file("BAD")) << "12345678";
  strA = literal("!" + dir_.file("BAD"));
  stme_run(25);
  EXPECT_EQ(result(), 68);
  EXPECT_EQ(result(2), 0);
  strA = literal("!" + dir_.file("NONE"));
  stme_run(25);
  EXPECT_EQ(result(), 10);
  // The job's end removes the queue and the file.
  uKILLmsg();
  EXPECT_LT(msgget(static_cast<key_t>(key), 0), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("PORT3")));
}

TEST_F(Ports, KeysOfPortsAndTheirParts) {
  struct {
    int port;
    int64_t status;
  } cases[] = {{0, -1}, {3, -1}, {128, -1}, {129, 46}, {-1, 46}};
  for (auto& c : cases) {
    ARG[2] = var_make(c.port);
    stme_run(26);
    EXPECT_EQ(result(), c.status) << c.port;
    if (c.status == -1) {
      EXPECT_EQ(static_cast<uint32_t>(result(2)), port_key(pid_, static_cast<uint32_t>(c.port)));
    }
  }
  ARG[2] = var_make(3);
  stme_run(26);
  uA = NRES[2];
  stme_run(24);
  EXPECT_EQ(result(), -1);
  if (pid_ < 65536) {
    EXPECT_EQ(result(2), pid_);
  }
  EXPECT_EQ(result(3), 3);
  // The key's parts in unsigned 32-bit arithmetic.
  uA = var_make(static_cast<int32_t>(0xFFFF0001u));
  stme_run(24);
  EXPECT_EQ(result(2), 1);
  EXPECT_EQ(result(3), 0xFFFF);
}

TEST_F(Ports, ALongMessageIsCutIntoTheStringOrRefused) {
  ASSERT_EQ(create(3, "!" + dir_.file("P")), -1);
  const uint32_t key = port_key(pid_, 3);
  std::string data(100, 'x');
  for (int i = 0; i < 100; ++i) data[static_cast<size_t>(i)] = static_cast<char>('A' + i % 26);
  ASSERT_EQ(send(header(0, 0x1234, key, 3), data), -1);
  ASSERT_EQ(receive(header(0, 0, 0, 3), 10), 7);
  EXPECT_EQ(text(received_.c_str()), data.substr(0, 9) + std::string(1, '\0'));
  const std::string h = text("H$");
  ASSERT_EQ(h.size(), 12u);
  EXPECT_EQ(be_at(h, 2, 2), 0x1234u);
  EXPECT_EQ(be_at(h, 4, 4), 3u * 65536 + pid_);
  EXPECT_EQ(be_at(h, 10, 2), 5u);
  // With 0x4000 a longer message fails and stays; a string that holds it
  // takes it whole.
  ASSERT_EQ(send(header(0, 0, key, 3), data), -1);
  EXPECT_EQ(receive(header(0x4000, 0, 0, 3), 10), 42);
  EXPECT_EQ(receive(header(0x4000, 0, 0, 3), 100), -1);
  EXPECT_EQ(text(received_.c_str()), data);
  EXPECT_EQ(be_at(text("H$"), 10, 2), 50u);
  // Nothing waiting: 44 at once with a no-wait flag.
  for (int flag : {0x0800, 0x2000}) EXPECT_EQ(receive(header(flag, 0, 0, 3), 10), 44) << flag;
  // No queue of the key: 47.
  EXPECT_EQ(send(header(0, 0, port_key(pid_, 9), 9), "x"), 47);
}

TEST_F(Ports, PortsBeyondTheTable) {
  EXPECT_EQ(create(128, "!" + dir_.file("P")), 46);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("P")));
  EXPECT_EQ(receive(header(0x0800, 0, 0, 128), 10), 46);
  bytes("H$", kPortRequestHeader, header(0x0800, 0, port_key(pid_, 200), 200, kPortRequestHeader));
  bytes("Q$", 4, "ping");
  dim("A$", 10);
  str3 = out("A$");
  str2 = in("Q$");
  strA = in("H$");
  stme_run(22);
  EXPECT_EQ(result(), 46);
}

TEST_F(Ports, RequestMakesTheLocalQueueAndWaitsForTheReply) {
  // The request to this job's own port 5 comes back as its reply: the local
  // queue is made first and the reply taken from it.
  const uint32_t key = port_key(pid_, 5);
  bytes("H$", kPortRequestHeader, header(0x0800, 7, key, 5, kPortRequestHeader));
  bytes("Q$", 6, "ping!!");
  dim("A$", 10);
  str3 = out("A$");
  str2 = in("Q$");
  strA = in("H$");
  stme_run(22);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(text("A$"), "ping!!");
  EXPECT_EQ(be_at(text("H$"), 18, 2), 3u);
  EXPECT_EQ(be_at(text("H$"), 2, 2), 7u);
  EXPECT_GE(msgget(static_cast<key_t>(key), 0), 0);
  g_listing.clear();
  uDBqid(collect);
  char line[64];
  std::snprintf(line, sizeof line, " %3d  %5d  %5ld\n", 5, msgget(static_cast<key_t>(key), 0), static_cast<long>(key));
  EXPECT_EQ(g_listing, std::string("\nLPORT   QID    KEY\n") + line);
  g_listing.clear();
  uDMPmsg(msgget(static_cast<key_t>(key), 0), collect);
  EXPECT_NE(g_listing.find("current # of msg's on q : 0\n"), std::string::npos) << g_listing;
  g_listing.clear();
  uDMPmsg(-5, collect);
  EXPECT_EQ(g_listing, "Invalid queue id : -5\n\n");
  uKILLmsg();
  EXPECT_LT(msgget(static_cast<key_t>(key), 0), 0);
}

}  // namespace
