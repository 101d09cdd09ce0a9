// The component service API: the calls a component program makes to serve
// requests that the broker hands it through the registry. In order, per
// request: SVCNEXT waits for the request and gives the service's name and
// the client's context; SVCGET reads the parameter text (and receives the
// input blobs); the first SVCRTN hands over the output record (and then the
// output blobs), later ones add result rows; SVCWAIT waits between blocks
// of rows; SVCEND ends the rows and the request; SVCERR ends it with an
// error text at any point.
//
// A value text is a run of NUL-ended texts, one per item in item order;
// binary values travel in the NUL-free form of BinToStr. Rows go into one
// 8,192-byte block (records of a 2-byte big-endian length and the row,
// ended by 0xFFFF) that is handed over when it is full and once the broker
// has asked for it, so that the broker is woken once per block.
//
// Every call returns 0 or more on success and a negative code on failure:
// -1 not attached or failed, -2 the wait failed, -3 the broker is gone, -4
// the broker asked the component to stop, -5 an error before the first
// request, -7 the parameter text does not fit, -1002 no registry, -1003 no
// instance of this process in it.
//
// One component process serves one request at a time; all state is the
// process's (component_state.h).
#pragma once

#include "registry/registry_segment.h"

constexpr int kSvcNoRegistry = -1002;
constexpr int kSvcNoInstance = -1003;
constexpr int kSvcStop = -4;
constexpr int kSvcOverflow = -7;
constexpr int kServiceNameBuffer = 80;  // SVCNEXT's name buffer: 79 characters and the NUL
constexpr int kContextReadMax = 10240;  // what SVCNEXT and SVCGETCONTEXT read of a context
constexpr int kFetchBlock = 8192;       // rows of one block
constexpr int kBlobChunk = 8000;        // bytes of a blob in one hand-over

using SVCDebugOutput = void (*)(const char* text);
using SVCDebugInput = int (*)(char* buffer, int size);

extern "C" {
// ---- the request cycle ----
int SVCINIT(const char* language, int number, int version);
// 0 or 1: the binding version, 0; any other: logged (1022), 1.
int SVCSETVER(int version);
// Waits for the next request: the client id, or a negative code. The name
// buffer holds kServiceNameBuffer bytes; a context buffer (or none) gets at
// most kContextReadMax bytes of the client's context values.
int SVCNEXT(char* name, char* context);
int SVCPARAMLEN(void);
// The parameter text into buffer (size -1: no limit): 0, -4, or -7 when it
// is longer than size (the text is lost).
int SVCGETLEN(char* buffer, int size);
int SVCGET(char* buffer);
int SVCRTN(const char* text, int length, int value);
int SVCRTNCTXT(const char* text, int length, int value, const char* context);
int SVCRTNFETCH(void);
int SVCWAIT(void);
int SVCEND(int value);
int SVCERR(int fatal, const char* text);
int SVCCANCELLED(void);
int SVCLOCK(void);
int SVCUNLOCK(void);
int SVCCLIENTID(void);
// ---- data items and contexts ----
// The items of the kind (0 inputs, 1 outputs, 2 columns, 3 the server's
// context fields) of the current service into list: their count.
int SVCDITEM(DataItem** list, int kind);
int SVCDINFO(DataItem* item, int* precision, int* scale);
const char* SVCDNAME(DataItem* item);
// The client's context values: the bytes read (at most 10,240, or size).
int SVCGETCONTEXT(char* buffer);
int SVCGETCONTEXTLEN(char* buffer, int size);
int SVCPUTCONTEXT(const char* text);
int SVCCONTEXTDATA(DataItem** list);
ServerRecord* SVCSERVER(void);
RegistryHandle* SVCCTRL(void);
int SVCSetCtrl(RegistryHandle* h);
// ---- blobs ----
// The data (copied) of the output blob at that position among the output
// items; nothing when no output blob is there.
int SVCSETBLOB(int position, const char* data, int length);
// The input blob received at that position among the input items, with its
// length; none and 0 when there is none.
char* SVCGETBLOB(int position, int* length);
// ---- utilities ----
// The NUL-free text of length bytes into out (2 * length + 1 bytes at
// most): its length.
int BinToStr(const char* bytes, int length, char* out);
// The bytes of a BinToStr text into out (length bytes, zero-filled first):
// the positions filled.
int StrToBin(const char* text, char* out, int length);
int SVCCHKSUM(const char* bytes, int length, unsigned* sum);
int SVCLOG(const char* text, int debug);
int svcebcdic(void);
// Debug mode is not available in this build: 1 (the script is not opened).
int SVCDBG(const char* script);
void SVCDBG_IO(SVCDebugOutput output, SVCDebugInput input);
}
