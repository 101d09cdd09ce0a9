// Pipes: one TCP connection with a buffer, through which a side builds a
// message, sends it as one frame and reads the frame that answers it; and
// the server side's recognition of the peer and collection of a complete
// request without blocking.
//
// A frame is a status digit ("0" a request or normal reply, "1" an error
// reply), the body length as "%04d" in bytes 1 to 5 (a NUL at byte 5 below
// 10,000), then the body: at most 99,999 bytes on the wire. A body is a run
// of NUL-ended arguments; result rows travel as a fetch block, records of a
// 2-byte big-endian length and the row, ended by 0xFFFF. With compression
// on, status-0 bodies are zlib streams both ways; error frames never are.
//
// Every frame comes from outside: a status byte other than "0" or "1", a
// length that is not digits, a body that does not arrive or does not
// inflate, and every socket failure makes the pipe fatal (status 99, logged),
// and it stays so, also across PIPE_Reset, until its owner disconnects it.
// The received body always has a NUL after its last byte, so that its
// arguments read as texts without passing its end.
#pragma once

#include <cstdint>

constexpr int kPipeBufStep = 8192;     // the buffer at creation and each growth
constexpr int kPipeMaxBody = 99999;    // the largest body a header can carry
constexpr int kPipeHeader = 6;
constexpr int kPipeFatal = 99;         // the status after a fatal error
constexpr int kPipeTimedOut = -999;    // PIPE_Read: no reply within the time-out
constexpr int kPipePartialWrite = -998;
constexpr int kPipeBlockMax = 4096;    // the remote writer's blocks stay below this
constexpr int kFetchEnd = 0xFFFF;      // the end marker of a fetch block

// Peer types.
constexpr int kPeerUnknown = 0;
constexpr int kPeerFrames = 1;
constexpr int kPeerIiop = 2;
constexpr int kPeerTelnet = 3;
constexpr int kPeerHttpPost = 4;
constexpr int kPeerHttpGet = 5;
constexpr int kPeerHttpPostKeepAlive = 6;
constexpr int kPeerHttpGetKeepAlive = 7;
constexpr int kPeerComponent = 8;
constexpr int kPeerHttpOther = 9;
constexpr int kPeerNothingYet = 98;
constexpr int kPeerTooFew = 99;

struct PIPE {
  PIPE* next;       // for the owner's lists
  int type;         // peer type
  int sock;
  char* buf;
  int bufsize;
  int len;          // bytes put, or of the received body
  int pos;          // read position in the received body
  int status;       // 0, the last frame's status digit, or 99
  int deblock;      // reading a fetch block row by row
  int row_start;
  int row_len;
  char first[4];    // the first bytes of a new connection
  int first_pending;
  int timeout;      // general time-out, ms (0 none)
  int read_timeout; // ms (0: the general one)
  int format;       // 1, or 2 for an HTTP peer
  int remainder;    // bytes still to come of a partly read body
  int dontwait;
  int compress;
  char* work;       // the compression work buffer
  int worksize;
  long long bytes_sent;         // before compression, while compressing
  long long actual_bytes_sent;  // on the wire, while compressing
  int http_header;
  int write_state;  // 3 at creation, 1 after a complete write, 2 after a partial one
  int frame_status; // of a body that is still coming
};

extern "C" {
// A pipe on the socket with a zeroed 8,192-byte buffer; null without memory.
// A client makes its pipe with type 1, a server with type 0.
PIPE* PIPE_New(int type, int sock);
// Empties the body and clears the status unless it is 99.
void PIPE_Reset(PIPE* p);
// ---- building a body (0, or -1 when the buffer cannot grow) ----
int PIPE_PutStr(PIPE* p, const char* text);
int PIPE_PutInt(PIPE* p, int value);
int PIPE_PutBuf(PIPE* p, const void* bytes, int n);
int PIPE_PutBufAt(PIPE* p, int position, const void* bytes, int n);
int PIPE_PadBuf(PIPE* p, int n);
// n as 2 bytes big-endian (-1: the end marker); it never grows the buffer.
int PIPE_PutRecLen(PIPE* p, int n);
// Rewrites the index-th of a run of leading one-character arguments.
int PIPE_SetArgInt(PIPE* p, int index, int value);
// True when n + body length + 2 reaches 4,096.
int PIPE_Full(PIPE* p, int n);
int PIPE_Length(PIPE* p);
int PIPE_Empty(PIPE* p);
// ---- sending and receiving ----
// 0, the pipe's non-zero status, or 1 after a fatal error (a body above
// 99,999 bytes is refused so).
int PIPE_Send(PIPE* p);
// The frame's status digit, the pipe's non-zero status, 1 after a fatal
// error, or -999 when nothing of a header came within the time-out (or only
// part of a body in don't-wait mode).
int PIPE_Read(PIPE* p);
// Send then Read: the pipe's status afterwards. A reply that does not come
// within the time-out makes the pipe fatal, so that a late reply is never
// read as the answer to the next request.
int PIPE_Xchng(PIPE* p);
// The text as an error frame (never compressed): 1, or the pipe's status.
int PIPE_RtnError(PIPE* p, const char* text);
int PIPE_Flush(PIPE* p);
int PIPE_Write(PIPE* p, const void* bytes, int n);
// The put bytes without blocking: 0, or -998 with the rest kept.
int PIPE_RawWrite(PIPE* p);
// n raw bytes into bytes, the pending first bytes first: 0, -2 on time-out.
int PIPE_RawRead(PIPE* p, void* bytes, int n);
int PIPE_RawReadBlock(PIPE* p, void* bytes, int n);
int PIPE_RawReadTimeOut(PIPE* p, void* bytes, int n, int ms);
// Appends what the socket has now to the received body: the count.
int PIPE_ReadAvail(PIPE* p);
// n bytes from the front of the received body, when there are that many:
// 0, else -1 with nothing consumed; the rest moves to the front.
int PIPE_GetBuf(PIPE* p, void* memory, int n);
// ---- reading a received body ----
// The n-th argument (of the current row while deblocking); "" past the end.
const char* PIPE_Arg(PIPE* p, int n);
int PIPE_NumArg(PIPE* p);
const char* PIPE_GetStr(PIPE* p);
int PIPE_GetInt(PIPE* p);
// The next record of a fetch block: 0 a row, 1 the end marker, 2 the block
// is used up without one (or its next record is damaged).
int PIPE_DeBlock(PIPE* p);
// ---- peers and readiness ----
int PIPE_Type(PIPE* p);
// The type's name into name (16 bytes); the type.
int PIPE_TypeStr(PIPE* p, char* name);
int PIPE_IsHTTP(PIPE* p);
int PIPE_IsHTTPKeepAlive(PIPE* p);
void PIPE_SetHTTPKeepAlive(PIPE* p, int on);
void PIPE_SetType(PIPE* p, int type);
int PIPE_GetFormat(PIPE* p);
void PIPE_SetFormat(PIPE* p, int format);
void PIPE_SetHTTPHeader(PIPE* p, int on);
int PIPE_HTTPHeader(PIPE* p);
int PIPE_Used(PIPE* p);
int PIPE_InitString(PIPE* p, char* buffer);
// True (non-zero) when a complete request is in the buffer; never blocks.
int PIPE_Ready(PIPE* p);
// ---- settings and accessors ----
void PIPE_TimeOut(PIPE* p, int ms);
int PIPE_ReadTimeOut(PIPE* p, int ms);
int PIPE_SetCompression(PIPE* p, int on);
int PIPE_IncBufSize(PIPE* p);
void PIPE_SetDontWait(PIPE* p, int on);
void PIPE_Disconnect(PIPE* p, int check);
PIPE* PIPE_Next(PIPE* p);
void PIPE_SetNext(PIPE* p, PIPE* next);
int PIPE_Is(PIPE* p, int sock);
int PIPE_Id(PIPE* p);
char* PIPE_Buffer(PIPE* p);
int PIPE_BufLen(PIPE* p);
int PIPE_BufPos(PIPE* p);
char* PIPE_BufferEnd(PIPE* p);
int PIPE_BufSize(PIPE* p);
int PIPE_State(PIPE* p);
int PIPE_Status(PIPE* p);
long long PIPE_BytesSent(PIPE* p);
long long PIPE_ActualBytesSent(PIPE* p);
// ---- memory ----
void* p_alloc(int size);
void* p_realloc(void* block, int old_size, int new_size);
void p_free(void* block);
}

// Makes the pipe fatal: logged with the name, status 99.
void pipe_fatal(PIPE* p, const char* name, int error);
// Room for n more bytes after the body and its NUL: false without memory.
bool pipe_room(PIPE* p, int n);
// The status and length of a header; false for one that no pipe sends (a
// status other than "0" or "1", a length that is not four digits and a fifth
// digit or NUL).
bool pipe_parse_header(const char* header, int* status, int* length);
// Inflates the received body in place; false (and fatal) when it does not
// inflate to at most the largest body.
bool pipe_inflate(PIPE* p);
