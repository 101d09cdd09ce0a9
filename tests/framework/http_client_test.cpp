// The HTTP client against a tiny server of the tests' own and against
// python3's http.server, both on loopback.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "client/http_client.h"
#include "support/framework_peers.h"
#include "support/framework_scratch.h"

using qrt_test::FrameworkScratch;
using qrt_test::PeerProcess;

namespace {

struct Response {
  int result = -1;
  std::string status, type, body;
  int size = 0;
};

// The size goes in as the room in the body and comes back as the number of bytes received. The
// vector has one byte more than the client is told of, a guard that must keep its 0x55. The status
// starts as "xyz" so that a test can tell when the client left it alone.
Response get(const std::string& url, int size = 256) {
  Response r;
  char status[8] = "xyz";
  char type[kHttpContentTypeMax + 1] = "unset";
  std::vector<char> body(static_cast<std::size_t>(size) + 1, '\x55');
  r.size = size;
  r.result = SVCHTTPGET(url.c_str(), status, type, &r.size, body.data());
  r.status = status;
  r.type = type;
  r.body.assign(body.data(), static_cast<std::size_t>(std::max(r.size, 0)));
  EXPECT_EQ(body[static_cast<std::size_t>(size)], '\x55') << "nothing written past the buffer";
  return r;
}

// Members are built in order, so the scratch directory must stand before the process whose error
// file lies in it. The constructor reads the peer's first line, "ready " and a port; any other
// line leaves the port at 0, which is why each test asserts that it is above 0 first.
struct HttpPeer {
  FrameworkScratch s;
  PeerProcess p{CF_HTTP_PEER_PATH, {}, s.dir.file("http.err")};
  int port = 0;
  HttpPeer() {
    const std::string ready = p.line();
    if (ready.rfind("ready ", 0) == 0) port = std::atoi(ready.c_str() + 6);
  }
  ~HttpPeer() { p.stop(SIGTERM); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

TEST(HttpClient, BadUrlsGiveTheirOwnStatus) {
  FrameworkScratch s;
  const struct {
    const char* url;
    const char* status;
    const char* body;
  } kCases[] = {{"nothing", "400", "Error 400 : Bad Request"},
                {"ftp://h/x", "501", "Error 501 : Unsupported protocol"},
                {"HTTP://h/x", "501", "Error 501 : Unsupported protocol"},
                {"http:h/x", "500", "Error 500 : Bad hostname"}};
  for (const auto& k : kCases) {
    const Response r = get(k.url);
    EXPECT_EQ(r.result, 1) << k.url;
    EXPECT_EQ(r.status, k.status) << k.url;
    EXPECT_EQ(r.type, "text/plain");
    EXPECT_EQ(r.body, k.body);
  }
  // Of the 10 bytes offered 9 come back, whereas a server's body cut to 3 below fills all 3.
  const Response cut = get("ftp://h/x", 10);
  EXPECT_EQ(cut.body, "Error 501") << "cut to the caller's size";
}

TEST(HttpClient, AnswersOfTheTestServer) {
  HttpPeer h;
  ASSERT_GT(h.port, 0);
  Response r = get(h.url("/len"));
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.status, "200");
  EXPECT_EQ(r.type, "text/html");
  EXPECT_EQ(r.body, "hello");
  r = get(h.url("/len"), 3);
  EXPECT_EQ(r.body, "hel") << "a longer Content-Length reads only the caller's size";
  r = get(h.url("/nolen"));
  EXPECT_EQ(r.result, 0) << "without a length the body ends at end of file";
  EXPECT_EQ(r.body, "abcdefghij");
  r = get(h.url("/nolen"), 4);
  EXPECT_EQ(r.body, "abcd");
  // Too few bytes turn the whole call into a failure, although the server had begun an answer.
  r = get(h.url("/short"));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.status, "502") << "a body shorter than announced";
  r = get(h.url("/wide"));
  EXPECT_EQ(r.type, std::string(255, 'w'));
  EXPECT_EQ(r.body, "ok");
  r = get(h.url("/blanks"));
  EXPECT_EQ(r.type, "") << "the header line is cut to 8,191 characters before its value";
  EXPECT_EQ(r.body, "ok");
  r = get(h.url("/plain"));
  EXPECT_EQ(r.status, "xyz") << "not an HTTP status line: the status is left";
  EXPECT_EQ(r.body, "z");
  r = get(h.url("/nowhere"));
  EXPECT_EQ(r.status, "404");
  // Nothing listens: the connect fails.
  const int port = h.port;
  // The destructor stops the peer again, so stop must bear a second call.
  h.p.stop(SIGTERM);
  r = get("http://127.0.0.1:" + std::to_string(port) + "/len");
  EXPECT_EQ(r.status, "500");
  EXPECT_EQ(r.body, "Error 500 : Connect fail");
}

TEST(HttpClient, PostSendsTypeLengthAndBody) {
  HttpPeer h;
  ASSERT_GT(h.port, 0);
  char status[8] = {}, type[kHttpContentTypeMax + 1] = {};
  std::vector<char> body(1024);
  int size = 1023;
  ASSERT_EQ(SVCHTTPPOST(h.url("/echo").c_str(), status, "application/x-test", "a=1&b=2", type, &size, body.data()),
            0);
  EXPECT_STREQ(status, "200");
  // The peer sends back the request as it came. Content-Length is 7, the length of a=1&b=2 alone;
  // the two line ends after the body are not counted.
  EXPECT_EQ(std::string(body.data(), static_cast<std::size_t>(size)),
            "POST /echo HTTP/1.0\r\nContent-Type: application/x-test\r\nContent-Length: 7\r\n\r\na=1&b=2\r\n\r\n");
}

TEST(HttpClient, ASilentServerGives502AfterItsWait) {
  HttpPeer h;
  ASSERT_GT(h.port, 0);
  // No answer at all gives the same 502 as a body that ends too soon, while a refused connect
  // gives 500.
  const Response r = get(h.url("/silent"));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.status, "502");
}

TEST(HttpClient, PythonHttpServer) {
  FrameworkScratch s;
  std::ofstream(s.dir.file("page.txt")) << "served by python";
  // Port 0 lets the system choose a free port, which the server then announces on its first line.
  // Without -u python would hold that line back in its buffer, as its output is not a terminal,
  // and the read below would wait for it.
  PeerProcess py("/usr/bin/python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                                      s.dir.path.string()},
                 s.dir.file("py.err"));
  const std::string line = py.line();
  // The number starts 6 characters on, the length of " port ".
  const std::size_t at = line.find(" port ");
  ASSERT_NE(at, std::string::npos) << line;
  const int port = std::atoi(line.c_str() + at + 6);
  const Response r = get("http://127.0.0.1:" + std::to_string(port) + "/page.txt");
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.status, "200");
  EXPECT_EQ(r.type, "text/plain") << "its \"Content-type\" found without regard to case";
  EXPECT_EQ(r.body, "served by python");
  EXPECT_EQ(get("http://127.0.0.1:" + std::to_string(port) + "/missing").status, "404");
  py.stop(SIGTERM);
}

}  // namespace
