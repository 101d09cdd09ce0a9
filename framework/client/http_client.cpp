// The HTTP client. See http_client.h.
#include "client/http_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "net/net_socket.h"
#include "support/log_writer.h"

namespace {

constexpr int kMsgRequestFailed = 1175;
constexpr int kMsgNetworkError = 1176;
constexpr int kDefaultPort = 80;
constexpr int kStatusCodeLength = 3;
constexpr int kReadChunk = 4096;

struct Url {
  std::string host;
  int port = kDefaultPort;
  std::string path = "/";
};

// Why a request failed: the code and text of a failure of the client's own,
// or the network call and its error.
struct Failure {
  // The pair code and text is set for request_fail, the pair call and error for net_error. The
  // function that reports a failure must match the pair that was filled, because each one formats
  // its own pair without checking for null.
  const char* code = nullptr;
  const char* text = nullptr;
  const char* call = nullptr;
  int error = 0;
};

bool parse_url(const std::string& url, Url* u, Failure* f) {
  const std::size_t colon = url.find(':');
  if (colon == std::string::npos) {
    *f = {"400", "Bad Request"};
    return false;
  }
  if (url.compare(0, colon, "http") != 0 || colon != 4) {
    *f = {"501", "Unsupported protocol"};
    return false;
  }
  if (url.compare(colon + 1, 2, "//") != 0) {
    *f = {"500", "Bad hostname"};
    return false;
  }
  const std::size_t host_at = colon + 3;
  const std::size_t end = url.find_first_of(":/", host_at);
  u->host = url.substr(host_at, end == std::string::npos ? std::string::npos : end - host_at);
  std::size_t slash = url.find('/', host_at);
  // atoi stops at the first character that is not a digit, so the path after the port does no
  // harm. Without a colon after the host the port keeps its default of 80.
  if (end != std::string::npos && url[end] == ':') u->port = std::atoi(url.c_str() + end + 1);
  u->path = slash == std::string::npos ? "/" : url.substr(slash);
  if (u->host.empty()) {
    *f = {"500", "Bad hostname"};
    return false;
  }
  return true;
}

// The bytes of a response, read in chunks, each wait at most 60 s.
struct Reader {
  // One Reader must serve the whole response: a chunk read for the headers may already hold the
  // first bytes of the body, which would be lost with the object.
  int sock;
  char buf[kReadChunk];
  int pos = 0, len = 0;
  bool eof = false;
  // 1 a byte, 0 end of file, -1 a failed read or time-out (in *f).
  int next(char* c, Failure* f) {
    if (pos == len) {
      if (eof) return 0;
      const int n = HVNetReadSomething(sock, buf, sizeof buf, kHttpWaitSeconds);
      // -2 is taken as end of file and remembered, so later calls return 0 without touching the
      // socket again. A result of 0 is a time-out and becomes kNetTimedOut.
      if (n == -2) {
        eof = true;
        return 0;
      }
      if (n <= 0) {
        *f = Failure{nullptr, nullptr, "HVNetReadSomething", n == 0 ? kNetTimedOut : n};
        return -1;
      }
      pos = 0;
      len = n;
    }
    *c = buf[pos++];
    return 1;
  }
  // One line without its "\r\n", kept to max characters: false at a failure
  // or end of file before the line ended.
  bool line(std::string* out, Failure* f) {
    out->clear();
    char c;
    for (;;) {
      const int r = next(&c, f);
      if (r < 0) return false;
      if (r == 0) {
        // End of file is a failure only when no character of the line had come; an unfinished last
        // line is still handed back as a line.
        if (out->empty()) *f = Failure{nullptr, nullptr, "read_line", -1};
        return !out->empty();
      }
      if (c == '\n') break;
      // One character more than the maximum is kept so that the "\r" after a line of exactly 8,191
      // characters is seen and removed. The rest of a longer line is read and dropped, which
      // leaves the reader at the start of the next line.
      if (static_cast<int>(out->size()) < kHttpHeaderLineMax + 1) out->push_back(c);
    }
    if (!out->empty() && out->back() == '\r') out->pop_back();
    if (static_cast<int>(out->size()) > kHttpHeaderLineMax) out->resize(kHttpHeaderLineMax);
    return true;
  }
};

bool write_all(int sock, const std::string& s, Failure* f) {
  if (s.empty()) return true;
  const int r = HVNetWrite(sock, s.data(), static_cast<int>(s.size()));
  if (r != 0) *f = Failure{nullptr, nullptr, "HVNetWrite", r};
  return r == 0;
}

std::string after_blanks(const std::string& s, std::size_t at) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
  return s.substr(at);
}

// On entry *size is the room in body, on return the length of the text without its NUL. With 10
// bytes of room "Error 500 : Connect fail" is cut to "Error 500" and *size becomes 9. With no room
// body is left alone.
int request_fail(const Failure& f, char* status, char* content_type, int* size, char* body) {
  char line[256];
  std::snprintf(line, sizeof line, "%s : %s", f.code, f.text);
  LogInfo(kLogAlways, kMsgRequestFailed, line, 0);
  std::snprintf(status, kStatusCodeLength + 1, "%s", f.code);
  std::snprintf(content_type, kHttpContentTypeMax + 1, "%s", "text/plain");
  if (*size > 0) {
    std::snprintf(body, static_cast<std::size_t>(*size), "Error %s : %s", f.code, f.text);
    *size = static_cast<int>(strnlen(body, static_cast<std::size_t>(*size)));
  }
  return 1;
}

int net_error(const Failure& f, char* status) {
  char line[256];
  // The error codes kept in a Failure are negative, so the sign is turned for the log: an end of
  // file in place of a line is logged as "read_line : 1".
  std::snprintf(line, sizeof line, "%s : %d", f.call, -f.error);
  LogInfo(kLogAlways, kMsgNetworkError, line, 0);
  std::snprintf(status, kStatusCodeLength + 1, "%s", "502");
  return 1;
}

// The response after the request was sent: false with the failure.
bool read_response(Reader& r, char* status, char* content_type, int* size, char* body, Failure* f) {
  std::string line;
  if (!r.line(&line, f)) return false;
  if (line.rfind("HTTP/", 0) == 0) {
    const std::size_t sp = line.find(' ');
    if (sp != std::string::npos) {
      // For "HTTP/1.0 200 OK" the first blank is at 8, the rest is "200 OK" and its first three
      // characters are the status.
      const std::string code = after_blanks(line, sp).substr(0, kStatusCodeLength);
      std::snprintf(status, kStatusCodeLength + 1, "%s", code.c_str());
    }
  }
  int length = *size;
  bool announced = false;
  for (;;) {
    if (!r.line(&line, f)) return false;
    if (line.empty()) break;
    // Header names are compared without regard to case, as HTTP has them.
    if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) {
      const int n = std::atoi(line.c_str() + 15);
      announced = true;
      // The announced length can only lower the limit: with room for 100 bytes, 40 gives 40 and
      // 500 leaves 100, so the body never runs past the caller's buffer.
      if (n >= 0 && n < length) length = n;
    } else if (strncasecmp(line.c_str(), "Content-Type:", 13) == 0) {
      std::snprintf(content_type, kHttpContentTypeMax + 1, "%s", after_blanks(line, 13).c_str());
    }
  }
  // Exactly the length when it came; else up to end of file.
  int got = 0;
  char c;
  while (got < length) {
    const int k = r.next(&c, f);
    if (k < 0) return false;
    if (k == 0) break;
    body[got++] = c;
  }
  // A body that ends early is an error only if its length was announced; otherwise end of file is
  // its normal end. *size is set only after this check, so it reports a byte count only on
  // success.
  if (got < length && announced) {
    *f = Failure{nullptr, nullptr, "HVNetRead", -1};
    return false;
  }
  *size = got;
  return true;
}

// Runs one request from start to end: parse, connect, send, read, disconnect. Failures before the
// connection is up go through request_fail, later ones through net_error. A result of 0 means a
// response was read, whatever its status: a 404 also returns 0.
int do_request(const char* method, const char* url, char* status, const char* request_type, const char* request_body,
               char* content_type, int* size, char* body) {
  if (*size > 0) std::memset(body, 0, static_cast<std::size_t>(*size));
  content_type[0] = 0;
  Url u;
  Failure f;
  // A null URL is treated as an empty one, which has no colon and so gives 400.
  if (!parse_url(url ? url : "", &u, &f)) return request_fail(f, status, content_type, size, body);
  int sock = -1;
  if (HVNetConnectToServer3(u.host.c_str(), u.port, &sock, 1, 0) != 0) {
    f = {"500", "Connect fail"};
    return request_fail(f, status, content_type, size, body);
  }
  std::string head = std::string(method) + " " + u.path + " HTTP/1.0\r\n";
  // From here ok guards every step: after the first failed write the later ones and the reading
  // are skipped, and f still holds that first failure when net_error logs it.
  bool ok = write_all(sock, head, &f);
  if (ok && request_type) ok = write_all(sock, std::string("Content-Type: ") + request_type + "\r\n", &f);
  if (ok && request_body)
    ok = write_all(sock, "Content-Length: " + std::to_string(std::strlen(request_body)) + "\r\n", &f);
  // The empty line ends the headers and is sent without a body too.
  if (ok) ok = write_all(sock, "\r\n", &f);
  if (ok && request_body) ok = write_all(sock, std::string(request_body) + "\r\n\r\n", &f);
  Reader r{sock, {}, 0, 0, false};
  if (ok) ok = read_response(r, status, content_type, size, body, &f);
  // Reached on success and failure alike, so a connected socket is closed on every path.
  HVNetDisconnect(sock);
  return ok ? 0 : net_error(f, status);
}

}  // namespace

extern "C" {

// The two nulls keep Content-Type and Content-Length out of the request. The caller must set *size
// to the room in body before each call, since it is overwritten with the received count.
int SVCHTTPGET(const char* url, char* status, char* content_type, int* size, char* body) {
  return do_request("GET", url, status, nullptr, nullptr, content_type, size, body);
}

int SVCHTTPPOST(const char* url, char* status, const char* request_type, const char* request_body,
                char* content_type, int* size, char* body) {
  return do_request("POST", url, status, request_type, request_body, content_type, size, body);
}

}  // extern "C"
