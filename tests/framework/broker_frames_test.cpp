// The client dialect on the wire: a client on the pipe layer talks to the
// stand-in, whose requests reach the demo component through the registry,
// and the component's answers come back as frames: output values, blocks
// of rows, blob chunks and error frames.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "support/broker_standin.h"

using qrt_test::BrokerStandin;
using qrt_test::FrameClient;
using qrt_test::Reply;

namespace {

// The stand-in and a client that has not connected yet.
struct Demo : qrt_test::DemoClients {
  FrameClient c{b.port};
  explicit Demo(const std::vector<std::string>& args = {}, const std::string& settings = "",
                const std::string& server_lines = "")
      : DemoClients(0, server_lines, {"FILL", "SLOW", "FAIL", "BLOB", "NOTE"}, settings, "", args) {}
  // The check is an EXPECT because a fatal gtest assertion cannot be used in a function that
  // returns a value.
  int connect() {
    const Reply r = c.connect();
    EXPECT_EQ(r.status, 0) << r.arg(0);
    return c.connection;
  }
  int service(const std::string& name) {
    Reply r;
    const int id = c.service(name, &r);
    EXPECT_GT(id, 0) << name << ": " << r.arg(0);
    return id;
  }
};

// The whole reply as raw bytes, with the length in the header taken from the body, so that a test
// can compare it byte for byte.
std::string frame(char status, const std::string& body) { return qrt_test::frame_header(status, static_cast<int>(body.size())) + body; }

TEST(BrokerFrames, ConnectServiceAndExecuteFrames) {
  Demo d;
  ASSERT_TRUE(d.b.ready()) << d.b.errors();
  const Reply r = d.c.connect();
  ASSERT_EQ(r.status, 0);
  // One server lists its first service with the server's name, the others
  // by their own names only.
  EXPECT_EQ(r.args, (std::vector<std::string>{std::to_string(d.c.connection), "demo.ECHO;ROWS;FILL;SLOW;FAIL;BLOB;NOTE;", "",
                                                "6", "0"}));
  EXPECT_GT(d.c.connection, 0);
  Reply s;
  const int id = d.c.service("demo.ECHO", &s);
  ASSERT_GT(id, 0);
  // The count 2 is followed by two parameters, IN and OUT, each a name with four numbers.
  EXPECT_EQ(s.arg(1), "demo.ECHO;2;IN;1;10;0;1;OUT;1;10;0;2;0;0;0;");
  for (ClientRequest kind : {ClientRequest::Execute, ClientRequest::ExecuteCtxt}) {
    // The length is given because a plain literal would end at its zero: five letters and the
    // closing zero make six bytes.
    put_execute_request(d.c.p, kind, id, {"hello"});
    EXPECT_EQ(d.c.raw_exchange(), frame('0', std::string("HELLO\0", 6))) << client_request_name(kind);
  }
  put_service_request(d.c.p, d.c.connection, "NOPE");
  EXPECT_EQ(d.c.raw_exchange(), frame('1', std::string("No service named 'NOPE' found.\0", 31)));
  // The refused request for NOPE used up no number, so the next handle follows directly on the
  // first.
  EXPECT_EQ(d.c.service("echo"), id + 1) << "a bare name finds it too, as a new handle";
  put_getsetting_request(d.c.p, "Port");
  EXPECT_EQ(d.c.exchange().args, std::vector<std::string>{"0"});
  EXPECT_EQ(d.c.request(ClientRequest::Drop, id).status, 0);
  EXPECT_EQ(d.c.execute(id, {"x"}).status, 1) << "a dropped service id is gone";
  EXPECT_EQ(d.c.request(ClientRequest::Disconnect, d.c.connection).status, 0);
  char byte;
  EXPECT_NE(HVNetReadTimeOut(d.c.p->sock, &byte, 1, 20000), 0) << "the stand-in closes the connection";
}

struct VersionCase {
  const char* name;
  std::vector<std::string> args;
  std::string version;
  std::string flag;
};

class ConnectVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ConnectVersions, ReplyCarriesVersionAndCompressionFlag) {
  Demo d(GetParam().args);
  ASSERT_TRUE(d.b.ready()) << d.b.errors();
  const Reply r = d.c.connect();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.arg(3), GetParam().version);
  EXPECT_EQ(r.arg(4), GetParam().flag);
  // Compressed or not as agreed, the next frames read the same.
  const int id = d.service("demo.ECHO");
  // This passes with and without compression, since the client unpacks the reply itself; only the
  // raw bytes below can show a difference.
  EXPECT_EQ(d.c.execute(id, {"abc"}).args, std::vector<std::string>{"ABC"});
  if (FrameClient::read_connect_flag(r)) {
    put_execute_request(d.c.p, ClientRequest::Execute, id, {"abc"});
    const std::string raw = d.c.raw_exchange();
    // The first six bytes are the frame header, so the comparison is with the body alone, which
    // uncompressed would be ABC and its zero.
    EXPECT_NE(raw.substr(6), std::string("ABC\0", 4)) << "the reply body travels compressed";
  }
}

// Compression does not depend on version 6, as Five shows, and an empty version is passed on as an
// empty text.
INSTANTIATE_TEST_SUITE_P(Table, ConnectVersions,
                         ::testing::Values(VersionCase{"Default", {}, "6", "0"},
                                           VersionCase{"Compressed", {"--compress"}, "6", "1"},
                                           VersionCase{"Five", {"--version", "5", "--compress"}, "5", "1"},
                                           VersionCase{"Empty", {"--version", ""}, "", "0"}),
                         [](const ::testing::TestParamInfo<VersionCase>& i) { return std::string(i.param.name); });

TEST(BrokerFrames, AsynchronousCallsArePolled) {
  Demo d;
  ASSERT_TRUE(d.b.ready()) << d.b.errors();
  d.connect();
  const int echo = d.service("demo.ECHO");
  for (ClientRequest kind : {ClientRequest::ExecAsync, ClientRequest::ExecAsyncCtxt}) {
    const Reply ack = d.c.execute(echo, {"later"}, kind);
    EXPECT_EQ(ack.status, 0);
    EXPECT_TRUE(ack.args.empty()) << "the asynchronous reply is an empty acknowledgement";
    Reply p;
    // A poll answers 1 while the call runs. The one that answers 0 brings the outputs in the same
    // reply, so p is declared outside the lambda and keeps that last reply for the check below.
    ASSERT_TRUE(qrt_test::eventually([&] {
      p = d.c.request(ClientRequest::Poll, echo);
      return p.arg(0) == "0";
    }));
    EXPECT_EQ(p.args, (std::vector<std::string>{"0", "LATER"}));
  }
  const int slow = d.service("demo.SLOW");
  // The call has to run long enough for the next poll and the cancel to find it unfinished.
  ASSERT_EQ(d.c.execute(slow, {"30"}, ClientRequest::ExecAsync).status, 0);
  EXPECT_EQ(d.c.request(ClientRequest::Poll, slow).arg(0), "1") << "still running";
  EXPECT_EQ(d.c.request(ClientRequest::Cancel, slow).status, 0);
  // The component notices the cancel in its own time, after the client has its reply, so the log
  // is watched until the line appears.
  EXPECT_TRUE(qrt_test::eventually([&] { return d.b.log_count("ABA : SVCCANCELLED 1") == 1; })) << d.b.log();
  EXPECT_EQ(d.c.request(ClientRequest::Poll, slow).args, std::vector<std::string>{"0"}) << "a cancelled call is over";
  EXPECT_EQ(d.c.request(ClientRequest::Retire, slow).status, 0);
}

// Both kinds of failure look the same to the client: status 1 and the component's own text as the
// first value.
TEST(BrokerFrames, ErrorsOfTheComponentComeBackAsErrorFrames) {
  Demo d;
  ASSERT_TRUE(d.b.ready()) << d.b.errors();
  d.connect();
  const int fail = d.service("demo.FAIL");
  const Reply plain = d.c.execute(fail, {"plain"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.arg(0), "plain failure");
  const Reply fatal = d.c.execute(fail, {"fatal"});
  EXPECT_EQ(fatal.status, 1);
  EXPECT_EQ(fatal.arg(0), "fatal failure");
  const int echo = d.service("demo.ECHO");
  EXPECT_EQ(d.c.execute(echo, {"on"}).args, std::vector<std::string>{"ON"}) << "the connection goes on";
}

// Rows of N: the rows in order, the bodies of the fetch replies.
struct Fetched {
  std::vector<std::string> rows;
  std::vector<std::string> blocks;
};

// Each call asks for a new handle, executes once and then fetches until the rows end. The raw
// bodies are kept beside the rows so that tests can check how the rows were cut into blocks.
Fetched fetch_rows(Demo& d, const std::string& service, const std::vector<std::string>& values) {
  Fetched f;
  const int id = d.service(service);
  const Reply r = d.c.execute(id, values);
  EXPECT_EQ(r.status, 0) << r.arg(0);
  f.rows = d.c.rows(id, &f.blocks);
  return f;
}

// The parameter says whether the component is started with --wait; rows and blocks must come out
// the same way in both cases.
class RowsWithAndWithoutWait : public ::testing::TestWithParam<bool> {};

TEST_P(RowsWithAndWithoutWait, ThreeThousandRowsInOrderInBlocks) {
  Demo d({}, "", GetParam() ? "args=--wait\n" : "");
  ASSERT_TRUE(d.b.ready()) << d.b.errors();
  d.connect();
  const Fetched f = fetch_rows(d, "demo.ROWS", {"3000"});
  ASSERT_EQ(f.rows.size(), 3000u);
  for (int i = 0; i < 3000; ++i) {
    char want[32];
    std::snprintf(want, sizeof want, "ROW-%016d", i);
    // A fatal check stops at the first wrong row instead of reporting up to 3,000 of them.
    ASSERT_EQ(f.rows[static_cast<std::size_t>(i)], want);
  }
  // Each row is 20 characters, so the text alone is 60,000 bytes and cannot fit in fewer than
  // eight blocks of 8,192.
  ASSERT_GT(f.blocks.size(), 2u);
  for (std::size_t k = 0; k < f.blocks.size(); ++k) {
    EXPECT_LE(f.blocks[k].size(), 8192u) << "block " << k;
    // The size is checked first because subtracting 2 from a shorter body's unsigned size would
    // wrap round and make substr throw.
    const bool marked = f.blocks[k].size() >= 2 && f.blocks[k].substr(f.blocks[k].size() - 2) == "\xFF\xFF";
    EXPECT_EQ(marked, k + 1 == f.blocks.size()) << "only the last block ends with the marker";
  }
  // The next call on the same service starts afresh.
  EXPECT_EQ(fetch_rows(d, "demo.ROWS", {"2"}).rows, (std::vector<std::string>{"ROW-0000000000000000", "ROW-0000000000000001"}));
}

INSTANTIATE_TEST_SUITE_P(Table, RowsWithAndWithoutWait, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Wait" : "NoWait"; });

TEST(BrokerFrames, RowsThatFillABlockExactlyEndWithTheMarkerAlone) {
  Demo d;
  ASSERT_TRUE(d.b.ready()) << d.b.errors();
  d.connect();
  // Records of 30 bytes take 32 with their lengths: 256 fill 8,192 bytes.
  const Fetched f = fetch_rows(d, "demo.FILL", {"256", "30"});
  EXPECT_EQ(f.rows.size(), 256u);
  // A full block has no room for the two marker bytes, so the client has to fetch once more to
  // learn that the rows are over.
  ASSERT_EQ(f.blocks.size(), 2u);
  EXPECT_EQ(f.blocks[0].size(), 8192u);
  EXPECT_EQ(f.blocks[1], "\xFF\xFF");
  // One row fewer leaves room for the marker in the same block.
  const Fetched g = fetch_rows(d, "demo.FILL", {"255", "30"});
  ASSERT_EQ(g.blocks.size(), 1u);
  // The 255 records take 8,160 bytes, and the marker brings the block to 8,162, still under 8,192.
  EXPECT_EQ(g.blocks[0].size(), 255u * 32 + 2);
  EXPECT_TRUE(d.b.log().find("overflow") == std::string::npos) << d.b.log();
}

// The order on the wire is execute, input chunks, outputs with the last of them, then one blob
// request for each output chunk.
TEST(BrokerFrames, BlobsTravelInChunksAndTheOutputsWithTheLastInputChunk) {
  Demo d;
  ASSERT_TRUE(d.b.ready()) << d.b.errors();
  d.connect();
  const int id = d.service("demo.BLOB");
  std::string data = qrt_test::pattern_bytes(20000);
  ASSERT_EQ(blob_chunks(20000), 3);
  const Reply ack = d.c.execute(id, {""});
  EXPECT_EQ(ack.status, 0);
  EXPECT_TRUE(ack.args.empty()) << "with input blobs the execute reply is an empty acknowledgement";
  Reply last;
  for (int sent = 0; sent < 20000;) {
    const int chunk = std::min(kBlobChunkMax, 20000 - sent);
    // Every chunk carries the total of 20,000 as well as its own length, which tells the receiver
    // when the last one has come.
    put_blob_chunk_request(d.c.p, id, 20000, data.data() + sent, chunk);
    last = d.c.exchange();
    ASSERT_EQ(last.status, 0) << last.arg(0);
    sent += chunk;
    if (sent < 20000) {
      EXPECT_TRUE(last.args.empty());
    }
  }
  EXPECT_EQ(last.args, std::vector<std::string>{"20000"}) << "the outputs come with the last chunk";
  std::string back;
  int chunks = 0;
  // The limit of ten ends the loop if replies stop bringing bytes.
  while (static_cast<int>(back.size()) < 20000 && chunks < 10) {
    put_id_request(d.c.p, ClientRequest::Blob, id);
    ASSERT_EQ(PIPE_Send(d.c.p), 0);
    ASSERT_EQ(PIPE_Read(d.c.p), 0) << PIPE_Arg(d.c.p, 0);
    int total = 0, chunk = 0;
    const char* bytes = nullptr;
    ASSERT_TRUE(read_blob_chunk(d.c.p, false, &total, &bytes, &chunk));
    EXPECT_EQ(total, 20000);
    EXPECT_LE(chunk, 8000);
    // The bytes are copied out before the pipe is reset for the next request, as the pointer came
    // from reading that pipe.
    back.append(bytes, static_cast<std::size_t>(chunk));
    PIPE_Reset(d.c.p);
    ++chunks;
  }
  // With at most 8,000 bytes a chunk, two would carry only 16,000 of the 20,000.
  EXPECT_EQ(chunks, 3);
  std::string reversed(data.rbegin(), data.rend());
  EXPECT_TRUE(back == reversed) << "the output blob is the input reversed";
  // An ordinary call afterwards shows that no blob bytes are left over on the connection.
  const int echo = d.service("demo.ECHO");
  EXPECT_EQ(d.c.execute(echo, {"after"}).args, std::vector<std::string>{"AFTER"});
}

}  // namespace
