// Message ports: numbered local ports of this job, each a host message queue
// whose key is the job's process id plus the port number x 65536 (unsigned
// 32-bit arithmetic); named ports published in port files; sends by key and
// port, receives by port, and a request that waits for its reply. STME 20
// to 26 reach them. Every queue and port file this job made is removed at
// its orderly end (uKILLmsg); a fatal end leaves them behind.
//
// Port table uIPC: kPortSlots slots (ports 0 to 127) of {queue id (-1 free),
// key (-1 none, 0 the private queue), created by this job, port file path}.
// Slot 0 also holds the job's private queue once it is made.
//
// Port header (a string of the program, big-endian fields): 0 flags (0x8000
// private queue; 0x0800 or 0x1000 no wait to send; 0x0800 or 0x2000 no wait
// to receive; 0x4000 refuse a message longer than the receive string), 2 the
// two message bytes, 4 the destination key (send) or the message type to
// take (receive; 0 any), 8 the port, 10 the data length in words (STME 21),
// 18 the reply's length in words (STME 22). The header, a message and a
// port file are outside input: lengths and port numbers are checked first.
//
// A message on a port queue: type = destination port x 65536 + the sender's
// pid, then the two message bytes, then at most 8190 bytes of data.
//
// Port file: 8 bytes in host order, the mark 7777 and the queue's key.
#pragma once

#include <cstdint>
#include <string>

constexpr int kPortSlots = 128;
constexpr int kPortFileMark = 7777;
constexpr int kPortHeader = 12;
constexpr int kPortRequestHeader = 20;
constexpr int kPortMessageMax = 8192;  // the two message bytes and the data

// Results besides -1 (done) and the host's error numbers.
constexpr int kPortNoQueue = 47;      // ENOENT
constexpr int kPortQueueFull = 45;    // EAGAIN, no wait
constexpr int kPortNoMessage = 44;    // ENOMSG, no wait
constexpr int kPortTooLong = 42;      // E2BIG with flag 0x4000
constexpr int kPortBadNumber = 46;    // a port of no slot
constexpr int kPortFileExists = 22;
constexpr int kPortFileNotMade = -10;
constexpr int kPortFileBadMark = 68;
constexpr int kPortFileUnreadable = 10;
constexpr int kPortDataCut = 7;       // the message was longer than the string

// The key of port p of the process pid.
inline uint32_t port_key(uint32_t pid, uint32_t port) { return pid + port * 65536u; }

void uSETmsg();
void uKILLmsg();
int uNUM_QS();

// The debugger's listings, a line at a time through out, which returns
// false to stop: the ports with a queue, and the status of queue id.
using PortListingOut = bool (*)(const char* line);
void uDBqid(PortListingOut out);
void uDMPmsg(int id, PortListingOut out);
// The queue id of port p's slot, -1 when it has none (or p is no port).
int port_queue_id(int port);

// STME 20 to 26 on the engine's registers (numeric result 1 the status).
void stme_port_send();      // 20: header (string 1), data (string 2)
void stme_port_receive();   // 21: header (string 1), data out (string 2)
void stme_port_request();   // 22: header, request (string 2), reply out (string 3)
void stme_port_create();    // 23: port (number 1), port file (string 1)
void stme_port_key_parts(); // 24: key (number 1): pid part, port part
void stme_port_file_key();  // 25: port file (string 1): its key
void stme_port_own_key();   // 26: port (number 2): this job's key of it
