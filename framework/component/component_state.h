// The component layer's process state, with one reset, and the steps the
// request cycle, the blob exchange and the item calls share.
//
// After the first result of a request the component knows that the broker
// holds the instance until it asks for more (fetchwait): nothing is handed
// over before that ask, so that a hand-over can never meet the broker's own
// wake-up. Once a hand-over has ended the request (the broker then makes
// the instance idle and may give it the next request at once), nothing
// touches the instance until the next SVCNEXT (request_ended).
#pragma once

#include <string>
#include <vector>

#include "component/component_service.h"

struct BlobEntry {
  int position;      // in its item list
  std::string data;  // received, or recorded by SVCSETBLOB
  bool set = false;  // an output blob's data was recorded
};

struct ComponentState {
  RegistryHandle* ctrl = nullptr;
  ServerRecord* myserver = nullptr;
  InstanceRecord* myinst = nullptr;
  int myclientid = 0;
  char* mycontext = nullptr;  // the caller's buffer of the last SVCNEXT
  int CbindVersion = 0;       // 0: the context is stored at the next SVCNEXT; 1: when the request ends
  int startup_error = 0;
  char stemsg[8192] = {};
  int next_has_been_called = 0;
  int fetching = 0;   // the first result is handed over: rows go to the block
  int fetchwait = 0;  // a hand-over waits for the broker's ask
  char fetchbuf[kFetchBlock + 2] = {};
  int fetchp = 0;
  bool request_ended = false;
  std::vector<BlobEntry> in_blobs;
  std::vector<BlobEntry> out_blobs;
  char dname[256] = {};
  char useebcdic = 0;
  int trace = -1;       // -1 until the first trace decides it
  int trap_sigint = 1;  // cleared by SVCDBG before its first trace
  SVCDebugOutput dbg_output = nullptr;
  SVCDebugInput dbg_input = nullptr;
};

ComponentState& component_state();
void reset_component_state();

// Writes the trace line (message 1057 at level 3) when the trace is on.
void CbindLog(const char* text);
// Whether the process has found its instance.
bool component_attached();
// Waits until the broker releases the instance: 0, -1 when the wait failed
// or the client cancelled, -4 when the broker asks the component to stop.
int wait_for_broker();
// Signals the broker that the instance is finished with the return value
// set, after waiting for the broker's ask when it is due; marks the request
// ended when the broker will make the instance idle on it. 0, -1, -4.
int hand_over(int value);
// The item tables of the current service, the previous data freed.
void setup_blobs();
// Receives every input blob: 0, or a negative code.
int receive_input_blobs();
// Sends every output blob after the output record: 0, or a negative code.
int send_output_blobs(int value);
