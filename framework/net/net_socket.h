// The socket layer of the framework: TCP connects with retries, listening
// and accepting, reads and writes with time-outs, non-blocking forms, and a
// traffic monitor that copies every byte sent or received into two files.
//
// Time-outs are in whole seconds (milliseconds / 1,000, rounded down: 500 ms
// gives -2 at once unless data is waiting; 0 means none). A wait polls the
// descriptor against a monotonic deadline, takes an interrupted wait up with
// the time left, and never touches the alarm. Sends never raise SIGPIPE: a
// peer that has gone gives EPIPE.
//
// Results: 0 success, a positive errno for a failed read or write, -2 a
// time-out, the negated errno for a failed connect or accept (the resolver's
// number when a host name cannot be resolved).
#pragma once

#include <stdint.h>

constexpr int kNetTimedOut = -2;
constexpr int kNetClientIdMax = 32;  // "%s:%d" of HVNetClientId, with its NUL

using HVNetLogFunc = void (*)(const char* text);

extern "C" {
// ---- connecting: 0 with the socket, or the negated errno ----
int HVNetConnectToServer3(const char* host, int port, int* sock, int retries, int nodelay);
int HVNetConnectToServer2(const char* host, int port, int* sock, int retries);
// No-delay and 10 retries (HVNetConnServ without no-delay): the socket, or
// the negated errno.
int HVNetConnectToServer(const char* host, int port);
int HVNetConnServ(const char* host, int port);

// ---- serving: the listening socket, -1 no socket, -2 the bind failed ----
int HVNetServerInit2(int port, int backlog, const char* address);
int HVNetServerInit(int port, int backlog);
int HVNetServerInitLocal(int port, int backlog);
// The new socket, -2 on time-out (or, with interrupted given, when the wait
// was interrupted), else the negated errno.
int HVNetAcceptConnTOut2(int sock, int nodelay_off, int ms, int* interrupted);
int HVNetAcceptConnTOut(int sock, int nodelay_off, int ms);
int HVNetAcceptConnectTimeOut(int sock, int ms);
int HVNetAcceptConnect(int sock);

// ---- writing ----
int HVNetWriteTimeOut(int sock, const void* bytes, int length, int ms);
int HVNetWrite(int sock, const void* bytes, int length);
// One non-blocking send; EINTR, EAGAIN and ENOBUFS count as 0 bytes written.
int HVNetWriteNoBlock(int sock, const void* bytes, int length, int* written);

// ---- reading ----
// Exactly length bytes; with count given, what one receive brings (and with
// no time-out only what is there), the count added to *count.
int HVNetReadTimeOut2(int sock, void* buffer, int length, int ms, int* count);
int HVNetReadTimeOut(int sock, void* buffer, int length, int ms);
int HVNetRead(int sock, void* buffer, int length);
int HVNetReadTimeOutMustBlock(int sock, void* buffer, int length, int ms);
int HVNetReadTimeOutMustBlock2(int sock, void* buffer, int length, int ms, int* timed_out, int* count);
int HVNetReadTimeOutnRead(int sock, void* buffer, int length, int ms, int* count);
// What is there now, up to size bytes, without waiting.
int HVNetReadNoWait(int sock, void* buffer, int size, int* count);
// One non-blocking receive: EINTR, EAGAIN and ENOBUFS give 0 bytes; a closed
// connection gives -1.
int HVNetReadNoBlock(int sock, void* buffer, int size, int* count);
// Waits up to seconds for data, then one receive: 0 nothing came, the count,
// or -2 when the peer closed the connection.
int HVNetReadSomething(int sock, void* buffer, int size, int seconds);
int HVNetReadAvail(int sock);

// ---- the rest ----
int HVNetDisconnect(int sock);
int HVGentleNetDisconnect(int sock);
int HVNetSetTimeOut(int sock, int ms);
int HVNetSetBlocking(int sock, int blocking);
int HVNetInheritSocket(int sock, int inherit);
// The peer as "address:port" into out (kNetClientIdMax bytes), or "UNKNOWN".
void HVNetClientId(int sock, char* out);
int HVNetClientAddrAndPort(uint32_t* address, uint16_t* port, int sock);
uint32_t HVNetClientIP(int sock);
uint32_t HVNet_inet_addr(const char* text);
void HVNetStatistics(long long* read, long long* sent);
void HVNetMSsleep(int ms);
int HVNetLastError(int resolver);
int HVNetInit(void);
int HVNetResetLastError(void);
int HVNetCleanup(void);
// Copies of all traffic: each non-empty path is made afresh (0600, never
// through a symbolic link) as the file of bytes read or sent.
int HVInitNetMonitor(const char* in_path, const char* out_path);
void HVNetLogErrFunc(HVNetLogFunc f);
void HVNetLogInfoFunc(HVNetLogFunc f);
}

// The local port of a socket (0 when unknown), for tests and logs.
int net_local_port(int sock);
// Waits up to ms (0: as long as it takes) for at least one byte, then reads
// what is there, at most max bytes, in one receive: 0 with *got bytes, -2 on
// time-out, or the errno.
int net_read_some(int sock, void* buffer, int max, int ms, int* got);
// The layer's process state as at start: counters at 0, the monitor and the
// log functions off.
void reset_net_state();
