// The client dialect's writers and readers: what each request and reply
// holds, the strict numbers of a received request, blob chunks and the
// service description text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/pipe_requests.h"

namespace {

// Requests are written into this pipe and read back from it, so a test sees a whole body in
// memory; the destructor gives the pipe back, also when an ASSERT leaves the test early.
struct Body {
  PIPE* p = PIPE_New(kPeerFrames, -1);
  ~Body() { PIPE_Disconnect(p, 0); }
  // Copies each argument up to its NUL. An empty argument stays in the list as an empty string, so
  // the comparisons below also check positions.
  std::vector<std::string> args() const {
    std::vector<std::string> out;
    for (int i = 0; i < PIPE_NumArg(p); ++i) out.emplace_back(PIPE_Arg(p, i));
    return out;
  }
  // The body as a received one (the read position at its start).
  void received(const std::string& bytes) {
    // The reset drops the body left by an earlier step, so the given bytes are the whole body. The
    // length goes along because the bytes hold NULs.
    PIPE_Reset(p);
    PIPE_PutBuf(p, bytes.data(), static_cast<int>(bytes.size()));
  }
};

TEST(PipeRequests, NamesAndKinds) {
  // Each kind goes to its name and back, so two kinds that shared a name, or a name the reader
  // lacks, would show here.
  for (ClientRequest k : {ClientRequest::Connect, ClientRequest::Disconnect, ClientRequest::Service, ClientRequest::Drop,
                          ClientRequest::Execute, ClientRequest::ExecAsync, ClientRequest::ExecuteCtxt,
                          ClientRequest::ExecAsyncCtxt, ClientRequest::Poll, ClientRequest::Fetch, ClientRequest::Cancel,
                          ClientRequest::Retire, ClientRequest::GetSetting, ClientRequest::Blob})
    EXPECT_EQ(client_request(client_request_name(k)), k) << client_request_name(k);
  EXPECT_EQ(client_request("EXECUTE"), ClientRequest::Unknown) << "names are exact";
  EXPECT_EQ(client_request(""), ClientRequest::Unknown);
  EXPECT_EQ(client_request(nullptr), ClientRequest::Unknown);
  EXPECT_TRUE(is_async(ClientRequest::ExecAsyncCtxt));
  EXPECT_FALSE(is_async(ClientRequest::ExecuteCtxt));
  EXPECT_TRUE(with_context(ClientRequest::ExecuteCtxt));
  EXPECT_FALSE(is_execute(ClientRequest::Poll));
}

TEST(PipeRequests, IntArgumentsAreStrict) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // The limits of a 32-bit int are taken and one step above the upper one is refused. The lowest
  // value is written as -2147483647 - 1 because 2147483648 is no int literal that could be
  // negated.
  for (const Case& c : {Case{"0", true, 0}, Case{"-17", true, -17}, Case{"2147483647", true, 2147483647},
                        Case{"-2147483648", true, -2147483647 - 1}, Case{"2147483648", false, 0}, Case{"", false, 0},
                        Case{"-", false, 0}, Case{" 1", false, 0}, Case{"1x", false, 0}, Case{"+1", false, 0},
                        Case{"12345678901", false, 0}}) {
    // No case expects 99, so a reader that reports success without storing a number is caught.
    // After a refusal v is not looked at.
    int v = 99;
    EXPECT_EQ(request_int(c.text, &v), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(PipeRequests, ConnectRequestAndReply) {
  Body b;
  ConnectRequest r;
  r.user = "ann";
  r.ip = "10.0.0.1";
  r.pid = 4711;
  r.connect_type = 8;
  r.client_id = 12;
  put_connect_request(b.p, r);
  // The test sets neither "notused", "7" nor "S"; they come from the request's defaults or the
  // writer, and the reader must give the first two back.
  EXPECT_EQ(b.args(), (std::vector<std::string>{"connect", "notused", "7", "ann", "10.0.0.1", "4711", "8", "S", "12"}));
  ConnectRequest back;
  ASSERT_TRUE(read_connect_request(b.p, &back));
  EXPECT_EQ(back.app, "notused");
  EXPECT_EQ(back.version, 7);
  EXPECT_EQ(back.pid, 4711);
  EXPECT_EQ(back.connect_type, 8);
  EXPECT_EQ(back.client_id, 12);
  // An octal escape takes up to three digits, so \0001 is a NUL followed by the character 1, while
  // \0x7 is a NUL followed by x7.
  b.received(std::string("connect\0a\0x7\0u\0i\0001\0001\0S\0000\0", 26));
  EXPECT_FALSE(read_connect_request(b.p, &back)) << "the version is no number";
  b.received(std::string("connect\0a\0007\0u\0", 16));
  EXPECT_FALSE(read_connect_request(b.p, &back)) << "arguments missing";

  struct ReplyCase {
    const char* version;
    const char* flag;
    int compression;
  };
  // Compression needs both the flag and a version that knows it: version 6 with flag 1 gives 1,
  // while version 5 or an empty version with the same flag gives 0.
  for (const ReplyCase& c : {ReplyCase{"", "1", 0}, ReplyCase{"5", "1", 0}, ReplyCase{"6", "1", 1}, ReplyCase{"6", "0", 0}}) {
    ConnectReply out;
    out.connection_id = 3;
    out.services = "demo.ECHO;";
    out.version = c.version;
    out.compression = std::atoi(c.flag);
    put_connect_reply(b.p, out);
    // The writer puts the flag down as it is, whatever the version; it is the reader that drops it
    // for the older ones.
    EXPECT_EQ(b.args(), (std::vector<std::string>{"3", "demo.ECHO;", "", c.version, c.flag}));
    const ConnectReply in = read_connect_reply(b.p);
    EXPECT_EQ(in.connection_id, 3);
    EXPECT_EQ(in.version, c.version);
    EXPECT_EQ(in.compression, c.compression) << "version '" << c.version << "'";
  }
}

TEST(PipeRequests, OtherRequests) {
  Body b;
  put_service_request(b.p, 5, "demo.ECHO");
  EXPECT_EQ(b.args(), (std::vector<std::string>{"service", "5", "demo.ECHO"}));
  // The empty middle parameter must keep its place, otherwise "c" would arrive as the second one.
  put_execute_request(b.p, ClientRequest::ExecAsyncCtxt, 2, {"a", "", "c"});
  EXPECT_EQ(b.args(), (std::vector<std::string>{"execasyncctxt", "2", "a", "", "c"}));
  put_id_request(b.p, ClientRequest::Fetch, 9);
  EXPECT_EQ(b.args(), (std::vector<std::string>{"fetch", "9"}));
  put_getsetting_request(b.p, "Port");
  EXPECT_EQ(b.args(), (std::vector<std::string>{"getsetting", "Port"}));
}

TEST(PipeRequests, BlobChunks) {
  // An empty blob still takes one chunk, so there is a request to carry its total of 0. Above that
  // the count rounds up by 8000: 20000 is 8000 + 8000 + 4000, three chunks.
  EXPECT_EQ(blob_chunks(0), 1);
  EXPECT_EQ(blob_chunks(8000), 1);
  EXPECT_EQ(blob_chunks(8001), 2);
  EXPECT_EQ(blob_chunks(20000), 3);
  Body b;
  const std::string bytes("a\0b\0c", 5);
  // The chunk holds 5 of a total of 9 bytes; a chunk smaller than the total is the normal case for
  // a blob sent in parts.
  put_blob_chunk_request(b.p, 4, 9, bytes.data(), 5);
  int total = 0, chunk = 0;
  const char* got = nullptr;
  // The flag chooses the form to read: true for a request, false for a reply, whose body starts
  // directly with the total.
  ASSERT_TRUE(read_blob_chunk(b.p, true, &total, &got, &chunk));
  EXPECT_EQ(total, 9);
  EXPECT_EQ(std::string(got, static_cast<std::size_t>(chunk)), bytes) << "raw bytes, NULs and all";
  put_blob_chunk_reply(b.p, 5, bytes.data(), 5);
  ASSERT_TRUE(read_blob_chunk(b.p, false, &total, &got, &chunk));
  EXPECT_EQ(std::string(got, 5), bytes);

  struct Bad {
    const char* name;
    std::string body;
  };
  // Each body is the total, the chunk size and the bytes. The first promises 5 bytes and has 3,
  // the second has a chunk of 3 in a total of 2, and the third is one byte over the chunk limit
  // though within its total.
  for (const Bad& c : {Bad{"ChunkBeyondBody", std::string("10\0005\0abc", 8)}, Bad{"ChunkAboveTotal", std::string("2\0003\0abc", 7)},
                       Bad{"ChunkAbove8000", std::string("9000\0008001\0", 10)}, Bad{"NoNumbers", std::string("x\0y\0", 4)},
                       Bad{"Negative", std::string("-1\0000\0", 5)}, Bad{"Missing", std::string("5", 1)}}) {
    b.received(c.body);
    EXPECT_FALSE(read_blob_chunk(b.p, false, &total, &got, &chunk)) << c.name;
  }
}

TEST(PipeRequests, DescriptionTextBothWays) {
  // The name is followed by four counted lists: 3 parameters of name, type, precision, scale and
  // direction; 2 test rows; 1 column, which has no direction; and 1 row of fetched values.
  const std::string text =
      "pay.GETEMP;3;A;1;10;0;1;B;2;6;2;2;C;5;0;0;3;2;x;;z;u;v;w;1;LINE;1;40;0;1;row one;";
  ServiceDescription d;
  ASSERT_TRUE(parse_description(text, &d));
  EXPECT_EQ(d.name, "pay.GETEMP");
  ASSERT_EQ(d.params.size(), 3u);
  EXPECT_EQ(d.params[1].name, "B");
  EXPECT_EQ(d.params[1].scale, 2);
  EXPECT_EQ(d.params[1].direction, 2);
  // C has type 5 and precision 0, A has type 1 and precision 10.
  EXPECT_TRUE(is_blob_item(d.params[2]));
  EXPECT_FALSE(is_blob_item(d.params[0]));
  // Rows carry no count of their own cells. Six texts for three parameters make two rows, and the
  // empty text between two semicolons is a cell.
  EXPECT_EQ(d.test_rows, (std::vector<std::vector<std::string>>{{"x", "", "z"}, {"u", "v", "w"}}));
  ASSERT_EQ(d.columns.size(), 1u);
  EXPECT_EQ(d.columns[0].precision, 40);
  EXPECT_EQ(d.test_fetch_rows, (std::vector<std::vector<std::string>>{{"row one"}}));
  EXPECT_EQ(format_description(d), text);
  ServiceDescription none;
  none.name = "a.b";
  EXPECT_EQ(format_description(none), "a.b;0;0;0;0;") << "no parameters: the name part and the counts";
  // In turn: a count that is no number, a second parameter that is missing, a column cut off after
  // its type, a text that ends after the test row count, nothing at all, and the last of the four
  // counts missing.
  for (const char* bad : {"a.b;x;", "a.b;2;A;1;10;0;1;", "a.b;0;0;1;C;1;", "a.b;0;1;", "", "a.b;0;0;0;"}) {
    ServiceDescription out;
    EXPECT_FALSE(parse_description(bad, &out)) << bad;
  }
}

}  // namespace
