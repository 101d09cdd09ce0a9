// The request cycle of a component in registry mode: attaching to the
// registry, waiting for requests, reading their parameters, handing over
// output records, rows and errors, and ending each request.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "component/component_state.h"
#include "component/debug_mode.h"
#include "component/remote_mode.h"
#include "registry/instances.h"
#include "registry/services.h"
#include "support/bounded_text.h"
#include "support/component_start.h"
#include "support/log_writer.h"

namespace {

// Takes a component through a request: SVCNEXT waits for one, SVCGET reads its parameters, the
// first SVCRTN returns the output record and later ones add rows, and SVCEND or SVCERR closes it.
// The calls for a request's data and replies first look for debug or remote mode and pass the work
// on if one is active. The process and the broker take turns with the instance: hand_over gives it
// away and wait_for_broker waits to have it back. The shared component state records whose turn it
// is in fetchwait, and whether rows have begun in fetching.
constexpr int kSvcProblem = 1022;
constexpr int kOverflow = 1012;
// Size of the marker after the last row, and also of the length in front of a row.
constexpr int kEndMarker = 2;

ComponentState& st() { return component_state(); }

// The format must take exactly one int; text beyond 127 characters is cut.
void trace_format(const char* format, int n) {
  char text[128];
  std::snprintf(text, sizeof text, format, n);
  CbindLog(text);
}

// Finds this process's instance, with the given handle or a new attach:
// 0, -1002 or -1003.
int attach(RegistryHandle* given) {
  ComponentState& s = st();
  // The first handle stays: one given later is ignored, and a retry after a missing instance uses
  // the handle already found.
  if (!s.ctrl) s.ctrl = given ? given : SVC_Get(nullptr);
  if (!s.ctrl) return kSvcNoRegistry;
  SVC_SetInstanceNotifyType(s.ctrl, kNotifyByLocks);
  s.myinst = SVI_MyInstance(s.ctrl);
  if (!s.myinst) return kSvcNoInstance;
  s.myserver = SVI_Server(s.ctrl, s.myinst);
  return 0;
}

int state_now() { return SVI_State(st().ctrl, st().myinst); }

bool has_columns() { return SVC_Returns(st().ctrl, SVI_Service(st().ctrl, st().myinst)) != nullptr; }

// With binding version 1, the remembered context is stored when the
// request ends.
void store_context_at_end() {
  ComponentState& s = st();
  if (s.CbindVersion == 1 && s.mycontext) SVI_PutContext(s.ctrl, s.myinst, s.myclientid, s.mycontext);
}

// Hands the block over with the value: 0, -1 (overflow, or the client
// cancelled while the block waited), -4.
int snd_fetch_buf(int value) {
  ComponentState& s = st();
  // Tested before the copy below, so no more than a block is read from fetchbuf.
  if (s.fetchp > kFetchBlock) {
    LogInfo(kLogAlways, kOverflow, "fetchbuf", s.fetchp);
    return -1;
  }
  // The previous block must have been taken before its buffer is replaced. If the wait fails,
  // fetchp is unchanged and the rows are still held.
  if (s.fetchwait) {
    const int r = wait_for_broker();
    if (r < 0) return r;
  }
  const int32_t m = SVI_AllocBuffer(s.ctrl, s.myinst, s.fetchp);
  if (s.fetchp > 0 && m) std::memcpy(MB_Buffer(s.ctrl, m), s.fetchbuf, static_cast<std::size_t>(s.fetchp));
  const int r = hand_over(value);
  s.fetchp = 0;
  // The block now belongs to the broker, so the next one has to wait first.
  s.fetchwait = 1;
  return r;
}

// Adds a row to the block, handing the full block over first.
int fetch_rtn(const char* row, int length) {
  // Rows are not split across blocks, so one that cannot fit an empty block with its two length
  // bytes is refused.
  ComponentState& s = st();
  if (length < 0 || length + kEndMarker > kFetchBlock) {
    LogInfo(kLogAlways, kOverflow, "fetchbuf", length);
    return -1;
  }
  // With 10 bytes left, a row of 8 just fits with its length, while a row of 9 sends the block off
  // first.
  if (length + s.fetchp + kEndMarker > kFetchBlock) {
    const int r = snd_fetch_buf(kReturnNormal);
    if (r < 0) return r;
  }
  // The length goes high byte first: 300 is stored as 0x01 0x2C, and fetchp then grows by 302.
  s.fetchbuf[s.fetchp] = static_cast<char>((length >> 8) & 0xFF);
  s.fetchbuf[s.fetchp + 1] = static_cast<char>(length & 0xFF);
  if (length > 0) std::memcpy(s.fetchbuf + s.fetchp + kEndMarker, row, static_cast<std::size_t>(length));
  s.fetchp += length + kEndMarker;
  return 0;
}

}  // namespace

bool component_attached() { return st().myinst != nullptr; }

int wait_for_broker() {
  ComponentState& s = st();
  if (SVI_Wait(s.ctrl, s.myinst) != 0) {
    CbindLog("SVCWAIT SVI_Wait failed");
    return -1;
  }
  // Cleared before the state is examined, so after a stop or a cancel no second wait is made for
  // the same hand-over.
  s.fetchwait = 0;
  if (state_now() == SIS_STOP) return kSvcStop;
  if (state_now() == kInstCancel) {
    CbindLog("SVCWAIT SVI_State failed");
    return -1;
  }
  return 0;
}

int hand_over(int value) {
  ComponentState& s = st();
  // The broker keeps the instance after this hand-over only for more rows
  // or for more data; otherwise the request ends here.
  const int mode = SVI_Mode(s.ctrl, s.myinst);
  // A normal return in execute or fetch mode keeps a service that has columns; one without columns
  // is finished by its output record. SVCEND and SVCERR set another mode beforehand, so their
  // normal return ends the request.
  const bool kept = (has_columns() && value == kReturnNormal && (mode == kRunExecute || mode == kRunFetch)) ||
                    value == kReturnMore;
  SVI_SetRtnValue(s.ctrl, s.myinst, value);
  SVI_SlaveFinished(s.ctrl, s.myinst);
  if (!kept) s.request_ended = true;
  return 0;
}

extern "C" {

// Returns the client id, or a negative value when there is no request to serve. Debug mode comes
// first, then a remote connection, then the registry.
int SVCNEXT(char* name, char* context) {
  ComponentState& s = st();
  if (component_attached()) {
    trace_format("SVCNEXT start. State = %d", state_now());
    if (state_now() == kInstFinished) ::sleep(1);
  } else {
    CbindLog("SVCNEXT start");
  }
  // From here on SVCERR answers a request instead of keeping its text as a startup error.
  s.next_has_been_called = 1;
  if (debug_mode_on()) {
    if (s.startup_error) {
      CbindLog("SVCNEXT error");
      SVCERR(1, s.stemsg);
      return -1;
    }
    s.fetching = 0;
    s.request_ended = false;
    s.myclientid = 0;
    s.mycontext = context;
    CbindLog("SVCNEXT dbg");
    return DBG_SVCNEXT(name, context);
  }
  // With HCFREMOTE set, the listening process stays inside REM_Component and the code below runs
  // in a child. A null result falls through to the registry.
  if (!component_attached() && remote_wanted()) set_remote_connection(REM_Component());
  if (RemoteConnection* rc = remote_connection()) {
    s.request_ended = false;
    s.fetching = 0;
    s.mycontext = context;
    const int r = REM_Next(rc, name, context);
    s.myclientid = r > 0 ? r : 0;
    return r;
  }
  if (!component_attached()) {
    const int r = attach(nullptr);
    if (r != 0) {
      CbindLog("SVCNEXT error - attach");
      return r;
    }
  }
  // Under binding version 0 the previous request's context is stored here, so this must run before
  // the client id and the context pointer are replaced.
  if (s.CbindVersion == 0 && s.mycontext) SVI_PutContext(s.ctrl, s.myinst, s.myclientid, s.mycontext);
  if (SVI_Mode(s.ctrl, s.myinst) == kRunPrestarted) SVI_SetMode(s.ctrl, s.myinst, kRunAsked);
  if (SVI_Wait(s.ctrl, s.myinst) != 0) {
    CbindLog("SVCNEXT error - SVI_Wait");
    return -2;
  }
  // Cleared before the startup test below, because SVCERR just logs its text when the request
  // counts as ended.
  s.request_ended = false;
  s.fetching = s.fetchwait = s.fetchp = 0;
  // Tested after the wait, since the broker may have died while it lasted.
  if (IsDead(SVI_BrokerPid(s.ctrl, s.myinst))) {
    CbindLog("SVCNEXT error - broker_dead");
    return -3;
  }
  if (state_now() == SIS_STOP) {
    CbindLog("SVCNEXT error - SIS_STOP");
    SVI_SetMode(s.ctrl, s.myinst, kRunStopping);
    SVI_SlaveFinished(s.ctrl, s.myinst);
    return kSvcStop;
  }
  ServiceRecord* service = SVI_Service(s.ctrl, s.myinst);
  // The waiting client is answered with the text kept by SVCERR, and the component gets -5.
  if (s.startup_error || !service) {
    CbindLog(s.startup_error ? "SVCNEXT error - startup_error" : "SVCNEXT error - startup_error2");
    SVCERR(1, s.stemsg);
    return -5;
  }
  copy_bounded(name, kServiceNameBuffer, SVC_Name(s.ctrl, service));
  s.myclientid = SVI_ClientId(s.ctrl, s.myinst);
  // The caller's buffer must have room for kContextReadMax bytes.
  if (context) SVI_GetContextLen(s.ctrl, s.myinst, s.myclientid, context, kContextReadMax);
  // Just the pointer is kept. The buffer must outlive this call, because later calls read the
  // component's changes from it.
  s.mycontext = context;
  setup_blobs();
  char text[256];
  std::snprintf(text, sizeof text, "SVCNEXT finished. clientid=%d, service=%s", s.myclientid, name);
  CbindLog(text);
  return s.myclientid;
}

// Ask before SVCGET, which frees the message buffer measured here. Debug mode gives a fixed size,
// and a process without an instance gets 0.
int SVCPARAMLEN(void) {
  ComponentState& s = st();
  if (debug_mode_on()) return kDebugParamArea;
  return component_attached() ? MB_Len(s.ctrl, SVI_MsgBuf(s.ctrl, s.myinst)) : 0;
}

// A size of -1 turns the length check off, which is how SVCGET calls it; the caller then answers
// for the room.
int SVCGETLEN(char* buffer, int size) {
  ComponentState& s = st();
  CbindLog("SVCGET start");
  if (debug_mode_on()) {
    CbindLog("SVCGET debug");
    s.fetching = 0;
    return buffer ? DBG_SVCGET(buffer) : -1;
  }
  if (RemoteConnection* rc = remote_connection()) {
    s.fetching = 0;
    // Unpacked here first, so a result that is too long leaves the caller's buffer untouched.
    std::vector<char> all(kContextReadMax * 8, 0);
    if (!buffer || REM_GetAll(rc, all.data()) != 0) return -1;
    DataItem* items[kMaxItems];
    const int n = REM_DataItems(rc, 0, items);
    std::size_t len = 0;
    // Adds up the packed strings with their NULs: "ab" and "c" make 3 + 2 = 5, so a size of 4 is
    // an overflow.
    for (int i = 0; i < n; ++i) len += std::strlen(all.data() + len) + 1;
    if (size != -1 && static_cast<std::size_t>(size) < len) return kSvcOverflow;
    std::memcpy(buffer, all.data(), len);
    return 0;
  }
  if (!component_attached()) return -1;
  if (state_now() == SIS_STOP) {
    CbindLog("SVCGET error - SIS_STOP");
    return kSvcStop;
  }
  int result = 0;
  const int32_t m = SVI_MsgBuf(s.ctrl, s.myinst);
  const int n = MB_Len(s.ctrl, m);
  if (m && n > 0) {
    // An overflow skips just the copy: the message buffer is still freed and the input blobs are
    // still received.
    if ((size != -1 && size < n) || !buffer) {
      char text[128];
      std::snprintf(text, sizeof text, "SVCGET buffer overflow (%d into %d buffer)", n, size);
      LogInfo(kLogAlways, kSvcProblem, text, 0);
      result = kSvcOverflow;
    } else {
      std::memcpy(buffer, MB_Buffer(s.ctrl, m), static_cast<std::size_t>(n));
    }
    SVI_FreeBuffer(s.ctrl, s.myinst);
  } else if (buffer) {
    buffer[0] = 0;
  }
  setup_blobs();
  const int blobs = receive_input_blobs();
  // An overflow already found takes precedence over a blob error.
  if (blobs < 0 && result == 0) result = blobs;
  s.fetching = 0;
  CbindLog("SVCGET end");
  return result;
}

int SVCGET(char* buffer) { return SVCGETLEN(buffer, -1); }

// Passes the buffer given to SVCNEXT, so a component can change its context in place.
int SVCRTN(const char* text, int length, int value) { return SVCRTNCTXT(text, length, value, st().mycontext); }

int SVCRTNCTXT(const char* text, int length, int value, const char* context) {
  ComponentState& s = st();
  if (RemoteConnection* rc = remote_connection()) {
    // The value and the context are not sent from here; context values go back at the start of the
    // next REM_Next.
    REM_Return(rc, text, length);
    s.fetching = 1;
    return 0;
  }
  if (debug_mode_on()) {
    CbindLog("SVCRTN start");
    CbindLog("SVCRTN debug");
    if (context && !s.fetching) DBG_PutContext(context);
    DBG_SVCRTN(text, length, s.fetching);
    s.fetching = 1;
    return 0;
  }
  if (!component_attached()) return -1;
  CbindLog("SVCRTN start");
  // After the end the instance is no longer this request's, so nothing more may be put in its
  // buffer.
  if (s.request_ended) return -1;
  if (state_now() == SIS_STOP) {
    CbindLog("SVCRTN error - SIS_STOP");
    return kSvcStop;
  }
  if (s.fetching) {
    CbindLog("SVCRTN end - fetching");
    return fetch_rtn(text, length);
  }
  const int32_t m = SVI_AllocBuffer(s.ctrl, s.myinst, length > 0 ? length : 0);
  if (length > 0 && m) std::memcpy(MB_Buffer(s.ctrl, m), text, static_cast<std::size_t>(length));
  // Without columns this hand-over ends the request, so the context must be stored before it. With
  // columns it waits for SVCEND or SVCERR.
  if (s.CbindVersion == 1 && context && !has_columns()) SVI_PutContext(s.ctrl, s.myinst, s.myclientid, context);
  const bool pending = !s.out_blobs.empty();
  // kReturnMore makes hand_over keep the request open so that the blobs can follow the record;
  // send_output_blobs is then given the normal return.
  hand_over(pending ? kReturnMore : value);
  int r = 0;
  if (pending) r = send_output_blobs(kReturnNormal);
  s.fetchp = 0;
  // Later calls for this request now add rows, and the first block of them waits until the broker
  // has taken what was sent here.
  s.fetching = 1;
  s.fetchwait = 1;
  CbindLog("SVCRTN end");
  return r;
}

int SVCRTNFETCH(void) { return st().fetching; }

int SVCWAIT(void) {
  ComponentState& s = st();
  if (remote_connection()) return REM_Wait();
  CbindLog("SVCWAIT start");
  if (debug_mode_on()) return DBG_Wait();
  if (!component_attached() || s.request_ended) return 0;
  if (state_now() == SIS_STOP) {
    CbindLog("SVCWAIT error - SIS_STOP");
    return kSvcStop;
  }
  // Nothing has been handed over since the last wait, so there is room to go on collecting rows.
  if (s.fetching && !s.fetchwait) {
    CbindLog("SVCWAIT end - fetching");
    return 0;
  }
  const int r = wait_for_broker();
  if (r == -1) return -1;
  CbindLog("SVCWAIT end");
  return 0;
}

int SVCEND(int value) {
  ComponentState& s = st();
  if (RemoteConnection* rc = remote_connection()) {
    if (s.request_ended) return 0;
    s.request_ended = true;
    return REM_EndResults(rc);
  }
  if (debug_mode_on()) return 0;
  CbindLog("SVCEND start");
  if (!component_attached()) return -1;
  if (s.request_ended) return 0;
  if (state_now() == SIS_STOP) {
    CbindLog("SVCEND error - SIS_STOP");
    return kSvcStop;
  }
  // Rows that leave no room for the end marker go out as a block of their
  // own; the marker follows alone at the next ask.
  if (s.fetchp + kEndMarker > kFetchBlock) {
    // This hand-over sets fetchwait again, so the wait below also covers it before the marker is
    // sent.
    const int r = snd_fetch_buf(kReturnNormal);
    if (r == kSvcStop) return r;
    if (r < 0) s.fetchp = 0;  // cancelled: the rows are not wanted
  }
  if (s.fetchwait) {
    const int r = wait_for_broker();
    if (r == kSvcStop) return r;
  }
  // The marker stands where the next row's length would be.
  s.fetchbuf[s.fetchp] = static_cast<char>(0xFF);
  s.fetchbuf[s.fetchp + 1] = static_cast<char>(0xFF);
  s.fetchp += kEndMarker;
  // Read before the mode is overwritten, so that a cancelled request keeps its cancelled mode.
  const bool cancelled = state_now() == kInstCancel || SVI_Mode(s.ctrl, s.myinst) == kRunCancelled;
  SVI_SetMode(s.ctrl, s.myinst, cancelled ? kRunCancelled : kRunEnded);
  // Done before the final hand-over, while the instance is still held for this client.
  store_context_at_end();
  const int r = snd_fetch_buf(value);
  // Needed as well when the block could not be sent, or when the value is kReturnMore, which
  // hand_over does not count as an end.
  s.request_ended = true;
  CbindLog("SVCEND end");
  return r;
}

int SVCERR(int fatal, const char* text) {
  ComponentState& s = st();
  const char* t = text ? text : "";
  if (RemoteConnection* rc = remote_connection()) {
    s.request_ended = true;
    return REM_Error(rc, fatal, t);
  }
  CbindLog("SVCERR start");
  if (debug_mode_on()) {
    CbindLog("SVCERR debug");
    return DBG_Error(fatal, t);
  }
  // No request exists yet to carry the error. It is kept, and the first SVCNEXT that receives a
  // request replies with it.
  if (!s.next_has_been_called) {
    s.startup_error = 1;
    copy_bounded(s.stemsg, sizeof s.stemsg, t);
    CbindLog("SVCERR end - special case");
    LogInfo(kLogAlways, 1046, t, 0);
    return 0;
  }
  // With no open request the text can go nowhere but the log.
  if (!component_attached() || s.request_ended) {
    LogInfo(kLogAlways, 1046, t, 0);
    return 0;
  }
  // A cancel does not stop the reply: the error is still handed over, and that closes the request.
  if (s.fetchwait && wait_for_broker() == kSvcStop) {
    LogInfo(kLogAlways, 1046, t, 0);
    return 0;
  }
  const int n = static_cast<int>(std::strlen(t));
  // The text takes the place of rows still waiting in fetchbuf, which are not sent; the next
  // SVCNEXT empties that block.
  const int32_t m = SVI_AllocBuffer(s.ctrl, s.myinst, n);
  if (n > 0 && m) std::memcpy(MB_Buffer(s.ctrl, m), t, static_cast<std::size_t>(n));
  LogInfo(kLogAlways, 1046, t, 0);
  // Set before hand_over, which would otherwise keep the request of a service with columns open.
  SVI_SetMode(s.ctrl, s.myinst, fatal ? kRunFatal : kRunError);
  store_context_at_end();
  hand_over(kReturnNormal);
  s.request_ended = true;
  CbindLog("SVCERR end");
  return 0;
}

int SVCCANCELLED(void) { return component_attached() ? SVI_Cancelled(st().ctrl, st().myinst) : 0; }

// In registry mode the instance is wired at once; in remote mode the wish travels with a later
// frame.
int SVCLOCK(void) {
  ComponentState& s = st();
  trace_format("SVCLOCK clientid=%d", s.myclientid);
  if (RemoteConnection* rc = remote_connection()) return REM_Lock(rc);
  if (component_attached()) SVI_WireInstance(s.ctrl, s.myinst);
  return 0;
}

int SVCUNLOCK(void) {
  ComponentState& s = st();
  trace_format("SVUNLOCK clientid=%d", s.myclientid);
  if (RemoteConnection* rc = remote_connection()) return REM_Unlock(rc);
  if (component_attached()) SVI_UnWireInstance(s.ctrl, s.myinst);
  return 0;
}

int SVCCLIENTID(void) { return st().myclientid; }

ServerRecord* SVCSERVER(void) { return st().myserver; }

// Attaches when needed, so it may be called before SVCNEXT. SVCNEXT then finds an instance and no
// longer looks for a remote connection.
RegistryHandle* SVCCTRL(void) {
  if (!component_attached() && attach(nullptr) != 0) {
    CbindLog("SVCSERVER error; attach");
    return nullptr;
  }
  return st().ctrl;
}

// Call it before anything else attaches: attach uses the given handle only if none is held yet.
int SVCSetCtrl(RegistryHandle* h) { return attach(h); }

}  // extern "C"
