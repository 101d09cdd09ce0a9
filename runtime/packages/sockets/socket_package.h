// The call package "QRTSock": TCP connections for BASIC programs. A program
// names its sockets by handles 0 to 19 of its own choosing; the package keeps
// the host descriptor of each in the socket table, -1 when the handle is
// free. Every socket is made close-on-exec, so that no host command the job
// starts holds one, and every one still open is closed at job end.
//
// Failures are status numbers (the SockStatus values, or 1000 + the host's
// error number) written into the routine's optional status argument; without
// one a nonzero status ends the CALL with CALL error 37.
#pragma once

constexpr int kSocketHandles = 20;

enum SockStatus : int {
  kSockDone = 0,
  kSockInUse = 1,
  kSockNoColon = 2,
  kSockNotOpen = 4,
  kSockClosedByPeer = 5,
  kSockWrongKind = 7,  // a buffer that is no whole string variable; SOCKOPT
  kSockUnknownHost = 8,
  kSockConnectFailed = 12,
  kSockBadHandle = 13,
  kSockHostError = 1000,  // plus errno
};

// Registers "QRTSock" with its nine routine names and empties the table; the
// job goes on without the package when the name is taken.
int uSOCKinit();
// The dispatcher: routines 0 SOCKCONN to 8 SOCKFREE.
void Sample_Package();
// Closes every open socket and frees its handle (job end, SOCKCLOSE without
// arguments).
void uSOCKcleanup();
// The host descriptor behind a handle, -1 when it is free or out of range.
int socket_descriptor(int handle);
