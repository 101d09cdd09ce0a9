// The server side of pipes: what kind of peer opened a connection, and
// whether a complete request has arrived, without ever blocking.
#include "net/pipe.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "net/net_socket.h"
#include "support/bounded_text.h"

namespace {

constexpr int kHttpHeaderMax = 16384;          // what an HTTP request may hold before its body
constexpr int kHttpReadStep = 1024;
constexpr std::string_view kBlankLine = "\r\n\r\n";
constexpr const char* kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// Relies on the HTTP POST and GET types, with their keep-alive forms, being numbered next to each
// other.
bool is_http(int type) { return (type >= kPeerHttpPost && type <= kPeerHttpGetKeepAlive) || type == kPeerHttpOther; }

// The type of a connection by its first four bytes; a later match wins.
int classify(const char* b) {
  const std::string_view f(b, 4);
  int type = kPeerUnknown;
  if (f == "POST") type = kPeerHttpPost;
  if (f == "GET ") type = kPeerHttpGet;
  if (f == "GIOP") type = kPeerIiop;
  // Only four characters are known, so "OPTIONS" is matched as "OPTI" and "DELETE" as "DELE".
  for (const char* m : {"OPTIONS", "HEAD", "PUT ", "DELETE", "TRACE", "CONNECT"})
    if (f == std::string_view(m, 4)) type = kPeerHttpOther;
  if (f == "\n\r\n\r" || f == "\r\n\r\n") type = kPeerTelnet;
  // Four digits are the start of a frame header: a body of 42 bytes opens with "0004".
  bool digits = true;
  for (char c : f) digits = digits && c >= '0' && c <= '9';
  if (digits) type = kPeerFrames;
  return type;
}

void take_type(PIPE* p, int type) {
  p->type = type;
  if (is_http(type)) p->format = 2;
}

// Reads at most want more bytes of what is there now into the buffer;
// false when the pipe became fatal.
bool read_more(PIPE* p, int want) {
  // Nothing wanted counts as success. True does not mean that bytes came; callers compare p->len
  // again.
  if (want <= 0) return true;
  if (!pipe_room(p, want)) {
    pipe_fatal(p, "PIPE_Ready", ENOMEM);
    return false;
  }
  int got = 0;
  const int r = HVNetReadNoWait(p->sock, p->buf + p->len, want, &got);
  if (r != 0) {
    pipe_fatal(p, "HVNetReadNoWait", r);
    return false;
  }
  p->len += got;
  p->buf[p->len] = 0;
  return true;
}

std::string_view buffered(const PIPE* p) { return std::string_view(p->buf, static_cast<std::size_t>(p->len)); }

// A complete frame in the buffer: the body moved to the front.
int frame_ready(PIPE* p) {
  // While bytes are missing this yields 0, meaning come again, and 1 if the read made the pipe
  // fatal. What has arrived stays in the buffer.
  if (p->len < kPipeHeader && (!read_more(p, kPipeHeader - p->len) || p->len < kPipeHeader)) return p->status != 0;
  int status = 0, length = 0;
  if (!pipe_parse_header(p->buf, &status, &length)) {
    pipe_fatal(p, "PIPE_Ready header", EPROTO);
    return 1;
  }
  const int whole = kPipeHeader + length;
  // The header is parsed again on each call, so no progress is stored apart from len. For length
  // 42, whole is 48, and reading stops there, which leaves a following frame in the socket.
  if (p->len < whole && (!read_more(p, whole - p->len) || p->len < whole)) return p->status != 0;
  std::memmove(p->buf, p->buf + kPipeHeader, static_cast<std::size_t>(length));
  p->len = length;
  p->buf[p->len] = 0;
  // An error frame leaves status 1, and PIPE_Ready returns that at once until the pipe is reset.
  p->status = status;
  if (p->compress && status == 0 && !pipe_inflate(p)) return 1;
  p->pos = 0;
  p->deblock = 0;
  return 1;
}

// Reads what an HTTP request has so far, within its bound; false when the
// pipe became fatal.
bool read_http(PIPE* p, int limit) {
  // Reached only while the blank line is still missing, so a header that fills the limit ends the
  // pipe.
  if (p->len >= limit) {
    pipe_fatal(p, "HTTP request too large", EMSGSIZE);
    return false;
  }
  const int want = limit - p->len < kHttpReadStep ? limit - p->len : kHttpReadStep;
  return read_more(p, want);
}

// The value after "Name:" of a header line (blanks allowed around the
// colon), or npos when the line is not that header.
std::size_t header_value(std::string_view line, std::string_view name) {
  if (line.size() < name.size() || strncasecmp(line.data(), name.data(), name.size()) != 0) return std::string_view::npos;
  std::size_t i = name.size();
  while (i < line.size() && line[i] == ' ') ++i;
  // After the name only blanks may come before the colon, so a longer header name with the same
  // start does not match. "content-length : 12" returns 17, the offset of the 1.
  if (i >= line.size() || line[i] != ':') return std::string_view::npos;
  ++i;
  while (i < line.size() && line[i] == ' ') ++i;
  return i;
}

// Returns 1 when the request is complete or the pipe is fatal, and 0 when more must arrive. Each
// call parses the headers from the start, as nothing but the buffer is kept between calls.
int post_ready(PIPE* p) {
  std::size_t end = buffered(p).find(kBlankLine);
  if (end == std::string_view::npos) {
    if (!read_http(p, kHttpHeaderMax)) return 1;
    end = buffered(p).find(kBlankLine);
    if (end == std::string_view::npos) return 0;
  }
  // The header lines, after the request line.
  std::size_t at = buffered(p).find("\r\n");
  long length = -1;
  // at stands on the line break before the next header line. end is the break that closes the last
  // one, so the loop stops there. The buffer does not grow inside the loop, which keeps the line
  // views valid.
  while (at < end) {
    const std::size_t start = at + 2;
    const std::size_t stop = buffered(p).find("\r\n", start);
    const std::string_view line = buffered(p).substr(start, stop - start);
    if (std::size_t v = header_value(line, "Content-Length"); v != std::string_view::npos) {
      char* tail = nullptr;
      // strtol needs a NUL, which a view into the buffer does not have, hence the copy.
      const std::string digits(line.substr(v));
      length = std::strtol(digits.c_str(), &tail, 10);
      while (tail && *tail == ' ') ++tail;
      // Only digits and trailing blanks pass: an empty value, "-5" and "12x" are refused, as is a
      // length above kPipeMaxBody.
      if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits[0])) || (tail && *tail) ||
          length > kPipeMaxBody) {
        pipe_fatal(p, "HTTP POST request Content-Length too large", EMSGSIZE);
        return 1;
      }
    } else if (std::size_t e = header_value(line, "Expect"); e != std::string_view::npos) {
      if (line.size() - e >= 12 && strncasecmp(line.data() + e, "100-Continue", 12) == 0) {
        if (HVNetWriteTimeOut(p->sock, kContinue, static_cast<int>(std::strlen(kContinue)), p->timeout) != 0) {
          pipe_fatal(p, "HVNetWriteTimeOut", errno);
          return 1;
        }
        // The headers are parsed again on the next call, and the changed value keeps the interim
        // answer from being sent twice. Three bytes replace three, so no offset moves.
        std::memcpy(p->buf + start + e, "ZZZ", 3);  // answered once
      }
    }
    at = stop;
  }
  if (length < 0) {
    pipe_fatal(p, "HTTP POST request missing Content-Length header", EPROTO);
    return 1;
  }
  // With the blank line at offset 100 and a length of 20, the request is complete at 100 + 4 + 20
  // = 124 bytes.
  const std::size_t whole = end + kBlankLine.size() + static_cast<std::size_t>(length);
  if (static_cast<std::size_t>(p->len) < whole) {
    if (!read_more(p, static_cast<int>(whole) - p->len)) return 1;
  }
  return static_cast<std::size_t>(p->len) >= whole ? 1 : 0;
}

int get_ready(PIPE* p) {
  // A request already complete in the buffer is reported without another read.
  if (buffered(p).find(kBlankLine) != std::string_view::npos) return 1;
  if (!read_http(p, kHttpHeaderMax)) return 1;
  return buffered(p).find(kBlankLine) != std::string_view::npos ? 1 : 0;
}

}  // namespace

extern "C" {

// Takes the first four bytes off the socket into p->first and marks them pending, so that
// PIPE_Read and PIPE_RawReadTimeOut use them first. The result can also be a status when the pipe
// has failed.
int PIPE_Type(PIPE* p) {
  if (p->type != kPeerUnknown) return p->type;
  if (p->status) return p->status;
  // Four bytes were already taken and not recognised; taking four more would lose the first ones.
  if (p->first_pending) return p->type;
  const int avail = HVNetReadAvail(p->sock);
  if (avail == 0) return kPeerNothingYet;
  // Fewer than four bytes would make the read below wait, so the caller is told to come back.
  if (avail < 4) return kPeerTooFew;
  const int r = HVNetReadTimeOut(p->sock, p->first, 4, p->timeout);
  if (r != 0) {
    pipe_fatal(p, "HVNetReadTimeOut", r);
    return p->status;
  }
  p->first_pending = 1;
  take_type(p, classify(p->first));
  return p->type;
}

// name must have room for 16 bytes. As with PIPE_Type, asking can take the first four bytes off
// the socket.
int PIPE_TypeStr(PIPE* p, char* name) {
  const int t = PIPE_Type(p);
  const char* text = "UNKNOWN";
  if (t == kPeerFrames) text = "HCF";
  else if (t == kPeerIiop) text = "IIOP";
  else if (t == kPeerTelnet) text = "TELNET";
  else if (is_http(t)) text = "HTTP";
  else if (t == kPeerComponent) text = "COMPONENT";
  copy_bounded(name, 16, text);
  return t;
}

int PIPE_IsHTTP(PIPE* p) { return is_http(p->type) ? 1 : 0; }
int PIPE_IsHTTPKeepAlive(PIPE* p) { return p->type == kPeerHttpPostKeepAlive || p->type == kPeerHttpGetKeepAlive ? 1 : 0; }

void PIPE_SetHTTPKeepAlive(PIPE* p, int on) {
  if (p->type == kPeerHttpPost || p->type == kPeerHttpPostKeepAlive) p->type = on ? kPeerHttpPostKeepAlive : kPeerHttpPost;
  else if (p->type == kPeerHttpGet || p->type == kPeerHttpGetKeepAlive) p->type = on ? kPeerHttpGetKeepAlive : kPeerHttpGet;
}

void PIPE_SetType(PIPE* p, int type) { p->type = type; }
int PIPE_GetFormat(PIPE* p) { return p->format; }
void PIPE_SetFormat(PIPE* p, int format) { p->format = format; }
void PIPE_SetHTTPHeader(PIPE* p, int on) { p->http_header = on; }
int PIPE_HTTPHeader(PIPE* p) { return p->http_header; }

// Returns 0 once, when bytes taken by PIPE_Type are still pending, and gives up their replay. They
// stay in p->first for PIPE_InitString.
int PIPE_Used(PIPE* p) {
  if (!p->first_pending) return 1;
  p->first_pending = 0;
  return 0;
}

// buffer needs five bytes: the four first ones and a NUL.
int PIPE_InitString(PIPE* p, char* buffer) {
  std::memcpy(buffer, p->first, 4);
  buffer[4] = 0;
  return 4;
}

int PIPE_Ready(PIPE* p) {
  if (p->status) return p->status;
  if (p->type == kPeerUnknown || p->type == kPeerTooFew) {
    // Besides marking the wait, this type makes PIPE_Type return early, so it does not take bytes
    // that are being collected here.
    p->type = kPeerTooFew;  // waiting for the first bytes
    if (p->len < 4 && !read_more(p, 4 - p->len)) {
      p->type = kPeerNothingYet;
      return 1;
    }
    // The bytes so far stay in the buffer, and the next call asks only for the missing ones.
    if (p->len < 4) return 0;
    std::memcpy(p->first, p->buf, 4);
    take_type(p, classify(p->first));
    // The first bytes stay at the buffer's front as the request's own.
  }
  switch (p->type) {
    case kPeerFrames: return frame_ready(p);
    case kPeerHttpPost:
    case kPeerHttpPostKeepAlive: return post_ready(p);
    case kPeerHttpGet:
    case kPeerHttpGetKeepAlive: return get_ready(p);
    // Other peers have no known end of request, so they count as ready once four bytes are in.
    default: return 1;
  }
}

}  // extern "C"

