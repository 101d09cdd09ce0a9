// Pipes: the record, building a body, frames both ways, reading a received
// body and fetch blocks.
#include "net/pipe.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/net_socket.h"
#include "support/host_libraries.h"
#include "support/log_writer.h"
#include "support/os_calls.h"

namespace {

constexpr int kSystemCallFailed = 1023;
// Upper limit on what PIPE_RawWrite offers the socket in one call; a longer body goes out in
// several pieces.
constexpr int kRawWritePiece = 65536;

// The result is always a step above n, even when n is an exact multiple: n = kPipeBufStep gives
// two steps. That spare byte is where terminate_body puts its NUL, so callers pass a bare body
// length.
int round_up(int n) { return (n / kPipeBufStep + 1) * kPipeBufStep; }

// The compression work buffer for the buffer's size.
bool make_work(PIPE* p) {
  // Room for data that does not shrink: zlib's compress may need the source size plus 0.1 percent
  // plus 12 bytes. A bufsize of 10000 gives 10000 + 10 + 12 = 10022.
  const int want = p->bufsize + p->bufsize / 1000 + 12;
  if (p->work && p->worksize >= want) return true;
  char* w = static_cast<char*>(p_realloc(p->work, p->worksize, want));
  if (!w) return false;
  p->work = w;
  p->worksize = want;
  return true;
}

// Never shrinks. With compression on, the work buffer has to follow, because its size is derived
// from bufsize. Growing can move the buffer, so pointers into it taken earlier, such as those from
// PIPE_Arg or PIPE_Buffer, are stale afterwards.
bool grow_to(PIPE* p, int size) {
  if (size <= p->bufsize) return true;
  char* b = static_cast<char*>(p_realloc(p->buf, p->bufsize, size));
  if (!b) return false;
  p->buf = b;
  p->bufsize = size;
  return !p->compress || make_work(p);
}

// Needs len < bufsize. The NUL lies outside the body and is not counted in len; it stops strlen in
// the argument readers when the last text has none of its own.
void terminate_body(PIPE* p) { p->buf[p->len] = 0; }

// Zero means that no separate read time-out was set.
int read_timeout_of(const PIPE* p) { return p->read_timeout ? p->read_timeout : p->timeout; }

// Writes n bytes of the buffer with the general time-out; fatal on failure.
bool write_bytes(PIPE* p, const char* bytes, int n, const char* name) {
  const int r = HVNetWriteTimeOut(p->sock, bytes, n, p->timeout);
  if (r == 0) return true;
  pipe_fatal(p, name, r);
  return false;
}

// Writes the 6-byte header of a body of n bytes with the status digit.
void format_header(char* header, char digit, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%04d", digit, n);
  // Four digits and the NUL fill the six bytes: length 42 with digit '0' gives "00042" and a NUL.
  // Length 12345 gives "012345" and the NUL is not copied. pipe_parse_header accepts both shapes.
  std::memcpy(header, text, kPipeHeader);  // below 10,000 the NUL is byte 5
}

// The format has to take four ints: byte count, time-out, error and errno. Call this before
// pipe_fatal, whose own logging could change errno.
void log_read_failure(PIPE* p, const char* format, int bytes, int error) {
  char text[160];
  std::snprintf(text, sizeof text, format, bytes, read_timeout_of(p), error, errno);
  LogInfo(kLogAlways, kSystemCallFailed, text, error);
}

// The end of a received body: status set, inflated when agreed, read
// position at the start.
int finish_body(PIPE* p, int status) {
  p->len = p->len < 0 ? 0 : p->len;
  terminate_body(p);
  p->status = status;
  // Only status 0 bodies are inflated, since PIPE_RtnError sends its text uncompressed even when
  // compression is agreed. A failed inflate has already made the pipe fatal.
  if (p->compress && status == 0 && !pipe_inflate(p)) return 1;
  terminate_body(p);
  p->pos = 0;
  p->deblock = 0;
  return p->status;
}

// The start of the body of text's n-th argument in [from, end).
const char* nth_text(const char* from, const char* end, int n) {
  // Steps over one text and its NUL at a time: in "a", NUL, "bc", NUL, n = 1 starts at offset 2
  // and returns "bc". Too large an n gives an empty text and not null, so callers can pass the
  // result straight on.
  for (const char* s = from; s < end; s += std::strlen(s) + 1)
    if (n-- == 0) return s;
  return "";
}

}  // namespace

// The fatal status is sticky: sending and reading return it at once and PIPE_Reset keeps it. The
// socket stays open until PIPE_Disconnect. Clearing remainder drops any frame that was half read.
void pipe_fatal(PIPE* p, const char* name, int error) {
  char text[128];
  std::snprintf(text, sizeof text, "%s socket=%d", name, p->sock);
  LogInfo(kLogAlways, kSystemCallFailed, text, error);
  p->status = kPipeFatal;
  p->remainder = 0;
}

bool pipe_room(PIPE* p, int n) {
  // Written as a subtraction so that len + n + 1 cannot overflow in the line below.
  if (n < 0 || p->len > INT_MAX - n - 1) return false;
  const int need = p->len + n + 1;
  // need already counts the NUL, and round_up adds at least one byte itself, hence need - 1.
  return need <= p->bufsize || grow_to(p, round_up(need - 1));
}

// Both results are written only after every byte has passed, so a refused header leaves them
// alone. "00042" with a NUL gives status 0 and length 42; "112345" gives 1 and 12345. A NUL is
// accepted only as the last byte, and five digits at most cannot overflow n.
bool pipe_parse_header(const char* h, int* status, int* length) {
  if (h[0] != '0' && h[0] != '1') return false;
  int n = 0;
  for (int i = 1; i < kPipeHeader; ++i) {
    const char c = h[i];
    if (c >= '0' && c <= '9') n = n * 10 + (c - '0');
    else if (!(i == kPipeHeader - 1 && c == 0)) return false;
  }
  *status = h[0] - '0';
  *length = n;
  return true;
}

bool pipe_inflate(PIPE* p) {
  // The compressed length does not tell the inflated one, so the work buffer must hold the largest
  // body allowed before inflating starts.
  if (p->worksize < kPipeMaxBody + 1) {
    char* w = static_cast<char*>(p_realloc(p->work, p->worksize, kPipeMaxBody + 1));
    if (!w) {
      pipe_fatal(p, "uncompress", ENOMEM);
      return false;
    }
    p->work = w;
    p->worksize = kPipeMaxBody + 1;
  }
  // On input this is the space offered to the inflater, so a body that would exceed kPipeMaxBody
  // fails here instead of being written past it. On return it holds the real length.
  uLongf out = kPipeMaxBody;
  if (host_uncompress(reinterpret_cast<Bytef*>(p->work), &out, reinterpret_cast<const Bytef*>(p->buf),
                 static_cast<uLong>(p->len)) != Z_OK) {
    pipe_fatal(p, "uncompress", EINVAL);
    return false;
  }
  // Growing can move both buffers when compression is on, so the copy below reads p->work and
  // p->buf afresh.
  if (!grow_to(p, round_up(static_cast<int>(out)))) {
    pipe_fatal(p, "uncompress", ENOMEM);
    return false;
  }
  std::memcpy(p->buf, p->work, out);
  p->len = static_cast<int>(out);
  return true;
}

extern "C" {

// Zeroed memory is part of the contract: PIPE_New sets just a few fields and relies on the rest,
// such as len, status, work and the time-outs, starting at zero.
void* p_alloc(int size) {
  void* b = HCAmalloc(static_cast<size_t>(size));
  if (b) std::memset(b, 0, static_cast<size_t>(size));
  return b;
}

// Only the added tail is zeroed, so old_size must be the block's true size. A null block goes with
// old_size 0, as when make_work runs for the first time.
void* p_realloc(void* block, int old_size, int new_size) {
  void* b = HCArealloc(block, static_cast<size_t>(new_size));
  if (b && new_size > old_size) std::memset(static_cast<char*>(b) + old_size, 0, static_cast<size_t>(new_size - old_size));
  return b;
}

void p_free(void* block) { HCAfree(block); }

// On success the pipe takes over the socket, which PIPE_Disconnect later closes. On a null return
// the socket is still the caller's.
PIPE* PIPE_New(int type, int sock) {
  auto* p = static_cast<PIPE*>(p_alloc(sizeof(PIPE)));
  if (!p) return nullptr;
  p->buf = static_cast<char*>(p_alloc(kPipeBufStep));
  if (!p->buf) {
    p_free(p);
    return nullptr;
  }
  p->bufsize = kPipeBufStep;
  p->type = type;
  p->sock = sock;
  p->format = 1;
  // Stays 3 until the first PIPE_RawWrite, which sets 1 when all was written and 2 when a rest is
  // waiting.
  p->write_state = 3;
  return p;
}

void PIPE_Reset(PIPE* p) {
  p->len = p->pos = 0;
  p->remainder = 0;
  p->deblock = 0;
  terminate_body(p);
  // An error status from the peer is cleared so that the pipe can carry the next request; a fatal
  // one survives.
  if (p->status != kPipeFatal) p->status = 0;
}

// Appends and moves len on. The bytes must not lie in the pipe's own buffer, because pipe_room can
// move it.
int PIPE_PutBuf(PIPE* p, const void* bytes, int n) {
  if (n <= 0) return n == 0 ? 0 : -1;
  if (!pipe_room(p, n)) return -1;
  std::memcpy(p->buf + p->len, bytes, static_cast<size_t>(n));
  p->len += n;
  terminate_body(p);
  return 0;
}

// The NUL goes into the body as the separator, so "ab" adds three bytes. A null text becomes an
// empty one and keeps its place, so later arguments do not shift.
int PIPE_PutStr(PIPE* p, const char* text) {
  const char* t = text ? text : "";
  return PIPE_PutBuf(p, t, static_cast<int>(std::strlen(t)) + 1);
}

int PIPE_PutInt(PIPE* p, int value) { return PIPE_PutStr(p, std::to_string(value).c_str()); }

// Overwrites inside the body and extends it only past its end. With len 10, position 8 and n 4,
// end is 12: room for two more bytes is made and len becomes 12.
int PIPE_PutBufAt(PIPE* p, int position, const void* bytes, int n) {
  if (position < 0 || n < 0) return -1;
  const int end = position + n;
  if (end > p->len && !pipe_room(p, end - p->len)) return -1;
  std::memcpy(p->buf + position, bytes, static_cast<size_t>(n));
  if (end > p->len) p->len = end;
  terminate_body(p);
  return 0;
}

int PIPE_PadBuf(PIPE* p, int n) {
  if (n < 0 || !pipe_room(p, n)) return -1;
  // The space may still hold bytes of an earlier body, so it has to be cleared. To PIPE_Arg each
  // zero is one empty text.
  std::memset(p->buf + p->len, 0, static_cast<size_t>(n));
  p->len += n;
  terminate_body(p);
  return 0;
}

// Writes the two-byte length that PIPE_DeBlock reads, high byte first: 300 becomes 0x01 0x2C. A
// negative n writes the end mark. The buffer is not grown here; -1 means that two bytes and the
// NUL do not fit.
int PIPE_PutRecLen(PIPE* p, int n) {
  if (p->len + 2 + 1 > p->bufsize) return -1;
  const unsigned v = n < 0 ? kFetchEnd : static_cast<unsigned>(n) & 0xFFFFu;
  p->buf[p->len] = static_cast<char>(v >> 8);
  p->buf[p->len + 1] = static_cast<char>(v & 0xFF);
  p->len += 2;
  terminate_body(p);
  return 0;
}

// Finds the argument at 2 * index, which is right only while each text before it is a single
// character and its NUL. Index 3 with value 7 rewrites bytes 6 and 7. The body is never
// lengthened.
int PIPE_SetArgInt(PIPE* p, int index, int value) {
  const std::string text = std::to_string(value);
  const int at = 2 * index;
  if (index < 0 || at + static_cast<int>(text.size()) + 1 > p->len) return -1;
  std::memcpy(p->buf + at, text.c_str(), text.size() + 1);
  return 0;
}

int PIPE_Full(PIPE* p, int n) { return n + p->len + 2 >= kPipeBlockMax ? 1 : 0; }
int PIPE_Length(PIPE* p) { return p->len; }
int PIPE_Empty(PIPE* p) { return p->len == 0 ? 1 : 0; }

// The buffer goes out as it stands, so a header must already be in it. It is emptied even when the
// write fails.
int PIPE_Flush(PIPE* p) {
  const bool ok = write_bytes(p, p->buf, p->len, "HVNetWriteTimeOut");
  p->len = p->pos = 0;
  terminate_body(p);
  return ok ? 0 : 1;
}

int PIPE_Send(PIPE* p) {
  // Any status stops the send, also the 1 of an error reply, so call PIPE_Reset before the next
  // request.
  if (p->status) return p->status;
  if (p->type != kPeerComponent) p->type = kPeerFrames;
  if (p->compress) {
    if (!make_work(p)) {
      pipe_fatal(p, "compress", ENOMEM);
      return 1;
    }
    uLongf out = static_cast<uLongf>(p->worksize);
    // The plain length is checked before compressing, because the receiver inflates into at most
    // kPipeMaxBody bytes.
    if (p->len > kPipeMaxBody || host_compress(reinterpret_cast<Bytef*>(p->work), &out,
                                          reinterpret_cast<const Bytef*>(p->buf), static_cast<uLong>(p->len)) != Z_OK) {
      pipe_fatal(p, p->len > kPipeMaxBody ? "PIPE_Send" : "compress", EMSGSIZE);
      return 1;
    }
    // The counters move only with compression on: bytes_sent takes the plain length,
    // actual_bytes_sent the compressed one, both without the header.
    p->bytes_sent += p->len;
    p->actual_bytes_sent += static_cast<long long>(out);
    if (!grow_to(p, round_up(static_cast<int>(out) + kPipeHeader))) {
      pipe_fatal(p, "compress", ENOMEM);
      return 1;
    }
    std::memcpy(p->buf, p->work, out);
    p->len = static_cast<int>(out);
  }
  // Needed after compression too, since data that does not compress comes out slightly longer.
  if (p->len > kPipeMaxBody) {
    pipe_fatal(p, "PIPE_Send", EMSGSIZE);
    return 1;
  }
  if (!pipe_room(p, kPipeHeader)) {
    pipe_fatal(p, "PIPE_Send", ENOMEM);
    return 1;
  }
  // Header and body leave in one write, so the body is shifted up by six bytes. The ranges
  // overlap, which is why this is memmove.
  std::memmove(p->buf + kPipeHeader, p->buf, static_cast<size_t>(p->len));
  format_header(p->buf, '0', p->len);
  p->len += kPipeHeader;
  return PIPE_Flush(p);
}

int PIPE_Read(PIPE* p) {
  if (p->status) return p->status;
  const int to = read_timeout_of(p);
  // A remainder means that an earlier call has taken this frame's header and part of its body, so
  // reading goes on at p->len.
  if (!p->remainder) {
    char h[kPipeHeader];
    int have = 0;
    // PIPE_Type has already taken these four bytes off the socket; they are the start of the
    // header, and two more complete it.
    if (p->first_pending) {
      std::memcpy(h, p->first, 4);
      have = 4;
    } else {
      // Nothing of a header within the time-out is no failure: -999.
      int got = 0;
      const int r = net_read_some(p->sock, h, kPipeHeader, to, &got);
      if (r == kNetTimedOut) return kPipeTimedOut;
      if (r != 0) {
        log_read_failure(p, "HVNetReadTimeOut of %d bytes timeout =%d err=%d LastError=%d", kPipeHeader, r);
        pipe_fatal(p, "HVNetReadTimeOut", r);
        return 1;
      }
      have = got;
    }
    // Once part of a header is here a time-out is fatal: the bytes are in a local array and a
    // later call could not go on from them.
    const int r = have < kPipeHeader ? HVNetReadTimeOut(p->sock, h + have, kPipeHeader - have, to) : 0;
    if (r != 0) {
      log_read_failure(p, "HVNetReadTimeOut of %d bytes timeout =%d err=%d LastError=%d", kPipeHeader - have, r);
      pipe_fatal(p, "HVNetReadTimeOut", r);
      return 1;
    }
    p->first_pending = 0;
    int status = 0, length = 0;
    if (!pipe_parse_header(h, &status, &length)) {
      pipe_fatal(p, "PIPE_Read header", EPROTO);
      return 1;
    }
    if (!grow_to(p, round_up(length))) {
      pipe_fatal(p, "PIPE_Read", ENOMEM);
      return 1;
    }
    // Kept in the pipe because the body may take several calls when dontwait is on.
    p->frame_status = status;
    p->len = 0;
    p->remainder = length;
    // An empty body ends here, since a zero remainder would look like no frame at all to the next
    // call.
    if (length == 0) return finish_body(p, status);
  }
  if (p->dontwait) {
    int got = 0;
    const int r = HVNetReadNoWait(p->sock, p->buf + p->len, p->remainder, &got);
    if (r != 0) {
      log_read_failure(p, "HVNetReadTimeOutMustBlock of %d bytes timeout =%d err=%d LastError = %d", p->remainder, r);
      pipe_fatal(p, "HVNetReadTimeOutMustBlock", r);
      return 1;
    }
    p->len += got;
    p->remainder -= got;
    // Not a failure: len and remainder keep the progress, and the caller calls again for the rest.
    if (p->remainder > 0) return kPipeTimedOut;
  } else {
    const int r = HVNetReadTimeOutMustBlock(p->sock, p->buf + p->len, p->remainder, to);
    if (r != 0) {
      log_read_failure(p, "HVNetReadTimeOutMustBlock of %d bytes timeout =%d err=%d LastError = %d", p->remainder, r);
      pipe_fatal(p, "HVNetReadTimeOutMustBlock", r);
      return 1;
    }
    p->len += p->remainder;
    p->remainder = 0;
  }
  return finish_body(p, p->frame_status);
}

int PIPE_Xchng(PIPE* p) {
  if (PIPE_Send(p) != 0) return p->status;
  // A time-out is fatal here because a late reply would otherwise be read as the answer to the
  // next request. With dontwait on, a reply that is only partly there counts as timed out too.
  if (PIPE_Read(p) == kPipeTimedOut) pipe_fatal(p, "PIPE_Xchng", ETIMEDOUT);
  return p->status;
}

int PIPE_RtnError(PIPE* p, const char* text) {
  if (p->status) return p->status;
  // The text is added behind whatever the buffer holds, and all of it is sent as the error body.
  PIPE_PutStr(p, text);
  char h[kPipeHeader];
  format_header(h, '1', p->len);
  char line[512];
  std::snprintf(line, sizeof line, "%s", text ? text : "");
  LogInfo(0, 1058, line, p->sock);
  if (p->len > kPipeMaxBody) {
    pipe_fatal(p, "PIPE_RtnError", EMSGSIZE);
    return p->status;
  }
  if (!write_bytes(p, h, kPipeHeader, "HVNetWriteTimeOut") || !write_bytes(p, p->buf, p->len, "HVNetWriteTimeOut"))
    return p->status;
  p->len = p->pos = 0;
  terminate_body(p);
  // 1 says that the error was sent; p->status stays 0, so the pipe remains usable. Failures return
  // the fatal status instead.
  return 1;
}

int PIPE_Write(PIPE* p, const void* bytes, int n) {
  if (p->status) return p->status;
  return write_bytes(p, static_cast<const char*>(bytes), n, "HVNetWriteTimeOut") ? 0 : p->status;
}

int PIPE_RawWrite(PIPE* p) {
  if (p->status) return p->status;
  int done = 0;
  while (done < p->len) {
    const int n = p->len - done < kRawWritePiece ? p->len - done : kRawWritePiece;
    int written = 0;
    const int r = HVNetWriteNoBlock(p->sock, p->buf + done, n, &written);
    if (r != 0) {
      pipe_fatal(p, "HVNetWriteNoBlock", r);
      return p->status;
    }
    done += written;
    // A short write means that the socket takes no more for now, so stop instead of spinning.
    if (written < n) break;
  }
  if (done < p->len) {
    // The unsent rest moves to the front so that the same call can be repeated: with 60 of 100
    // bytes written, 40 remain and len is 40.
    std::memmove(p->buf, p->buf + done, static_cast<size_t>(p->len - done));
    p->len -= done;
    terminate_body(p);
    p->write_state = 2;
    return kPipePartialWrite;
  }
  p->len = p->pos = 0;
  terminate_body(p);
  p->write_state = 1;
  return 0;
}

int PIPE_RawReadTimeOut(PIPE* p, void* bytes, int n, int ms) {
  if (p->status) return p->status;
  char* out = static_cast<char*>(bytes);
  // Bytes taken by PIPE_Type come first in the stream, so they are handed over before the socket
  // is read.
  if (p->first_pending && n >= 4) {
    std::memcpy(out, p->first, 4);
    p->first_pending = 0;
    out += 4;
    n -= 4;
  }
  if (n <= 0) return 0;
  const int r = HVNetReadTimeOut(p->sock, out, n, ms);
  if (r == kNetTimedOut) return kNetTimedOut;
  if (r != 0) {
    pipe_fatal(p, "HVNetReadTimeOut", r);
    return p->status;
  }
  return 0;
}

int PIPE_RawRead(PIPE* p, void* bytes, int n) { return PIPE_RawReadTimeOut(p, bytes, n, p->timeout); }
int PIPE_RawReadBlock(PIPE* p, void* bytes, int n) { return PIPE_RawReadTimeOut(p, bytes, n, 0); }

// Returns the number of bytes appended. 0 stands for nothing there as well as for a failed pipe;
// PIPE_Status tells them apart.
int PIPE_ReadAvail(PIPE* p) {
  if (p->status) return 0;
  int avail = HVNetReadAvail(p->sock);
  if (avail <= 0) avail = kPipeBufStep;  // a closed peer shows as nothing available
  if (avail > kPipeMaxBody) avail = kPipeMaxBody;
  if (!pipe_room(p, avail)) {
    pipe_fatal(p, "PIPE_ReadAvail", ENOMEM);
    return 0;
  }
  int got = 0;
  const int r = HVNetReadNoWait(p->sock, p->buf + p->len, avail, &got);
  if (r != 0) {
    pipe_fatal(p, "HVNetReadNoWait", r);
    return 0;
  }
  p->len += got;
  terminate_body(p);
  return got;
}

int PIPE_GetBuf(PIPE* p, void* memory, int n) {
  if (n < 0 || n > p->len) return -1;
  std::memcpy(memory, p->buf, static_cast<size_t>(n));
  std::memmove(p->buf, p->buf + n, static_cast<size_t>(p->len - n));
  p->len -= n;
  // The body has moved down by n bytes, so the old read position no longer fits.
  p->pos = 0;
  terminate_body(p);
  return 0;
}

// After PIPE_DeBlock, n counts within the current row and no longer within the whole body. The
// result points into the buffer and lasts only until that changes.
const char* PIPE_Arg(PIPE* p, int n) {
  if (n < 0) return "";
  if (p->deblock && p->row_len > 0) return nth_text(p->buf + p->row_start, p->buf + p->row_start + p->row_len, n);
  if (p->deblock) return "";
  return nth_text(p->buf, p->buf + p->len, n);
}

int PIPE_NumArg(PIPE* p) {
  int n = 0;
  for (int i = 0; i < p->len; ++i)
    if (p->buf[i] == 0) ++n;
  // A last text without a NUL still counts: "a", NUL, "b" gives 2.
  if (p->len > 0 && p->buf[p->len - 1] != 0) ++n;
  return n;
}

const char* PIPE_GetStr(PIPE* p) {
  if (p->pos >= p->len) return "";
  const char* s = p->buf + p->pos;
  p->pos += static_cast<int>(std::strlen(s)) + 1;
  // Without its own NUL the last text ends at the one behind the body, which would leave pos one
  // past len.
  if (p->pos > p->len) p->pos = p->len;
  return s;
}

int PIPE_GetInt(PIPE* p) {
  const long v = std::strtol(PIPE_GetStr(p), nullptr, 10);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Returns 0 with a row ready for PIPE_Arg, 1 at the end mark and 2 when the body is used up or
// damaged. The first call switches the pipe to rows and rewinds it. At pos 0 a length of 5 gives
// row_start 2, row_len 5 and pos 7.
int PIPE_DeBlock(PIPE* p) {
  if (!p->deblock) {
    p->deblock = 1;
    p->pos = 0;
  }
  p->row_len = 0;
  if (p->pos + 2 > p->len) return 2;
  const unsigned n = (static_cast<unsigned char>(p->buf[p->pos]) << 8) | static_cast<unsigned char>(p->buf[p->pos + 1]);
  if (n == kFetchEnd) {
    p->pos += 2;
    return 1;
  }
  const int start = p->pos + 2;
  const int len = static_cast<int>(n);
  // A row that runs past the body, or whose last text has no NUL, is damaged.
  if (len > p->len - start || (len > 0 && p->buf[start + len - 1] != 0)) {
    // Moving to the end makes each later call return 2 as well.
    p->pos = p->len;
    return 2;
  }
  p->row_start = start;
  p->row_len = len;
  p->pos = start + len;
  return 0;
}

void PIPE_TimeOut(PIPE* p, int ms) {
  if (HVNetSetTimeOut(p->sock, ms) == 0) p->read_timeout = ms;
  else p->timeout = ms;
}

// The pipe's own setting is put back whatever the outcome. An ms of 0 falls back to the general
// time-out.
int PIPE_ReadTimeOut(PIPE* p, int ms) {
  const int before = p->read_timeout;
  p->read_timeout = ms;
  const int r = PIPE_Read(p);
  p->read_timeout = before;
  return r;
}

// Both ends have to switch at the same point of the conversation, because a frame header does not
// tell whether its body is compressed.
int PIPE_SetCompression(PIPE* p, int on) {
  p->compress = on ? 1 : 0;
  if (on) return make_work(p) ? 0 : -1;
  p_free(p->work);
  p->work = nullptr;
  p->worksize = 0;
  return 0;
}

int PIPE_IncBufSize(PIPE* p) { return grow_to(p, p->bufsize + kPipeBufStep) ? 0 : -1; }

void PIPE_SetDontWait(PIPE* p, int on) { p->dontwait = on ? 1 : 0; }

void PIPE_Disconnect(PIPE* p, int check) {
  if (!p) return;
  if (check && p->status == 0) {
    char c;
    // No data is expected at this point, so a successful read is what gets logged.
    if (HVNetRead(p->sock, &c, 1) == 0)
      LogInfo(kLogAlways, kSystemCallFailed, "Final HVNetRead() - got data where none expected\n", 0);
  }
  HVNetDisconnect(p->sock);
  p_free(p->work);
  p_free(p->buf);
  p_free(p);
}

PIPE* PIPE_Next(PIPE* p) { return p->next; }
// The link belongs to the caller's list: PIPE_Disconnect does not unlink a pipe before freeing it.
void PIPE_SetNext(PIPE* p, PIPE* next) { p->next = next; }
int PIPE_Is(PIPE* p, int sock) { return p->sock == sock ? 1 : 0; }
int PIPE_Id(PIPE* p) { return p ? p->sock : 0; }
char* PIPE_Buffer(PIPE* p) { return p->buf; }
int PIPE_BufLen(PIPE* p) { return p->len; }
int PIPE_BufPos(PIPE* p) { return p->pos; }
char* PIPE_BufferEnd(PIPE* p) { return p->buf + p->len; }
int PIPE_BufSize(PIPE* p) { return p->bufsize; }
int PIPE_State(PIPE* p) { return p->write_state; }
int PIPE_Status(PIPE* p) { return p->status; }
long long PIPE_BytesSent(PIPE* p) { return p->bytes_sent; }
long long PIPE_ActualBytesSent(PIPE* p) { return p->actual_bytes_sent; }

}  // extern "C"
