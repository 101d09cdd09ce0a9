// The web back end: a job started with "QRWLaunch" serves a browser front
// end through the component framework instead of a terminal. Requests come
// as the services "ProcessScreen" (program id, accept text, accept flags)
// and "Terminate"; the first request names the program to run, and every
// screen operation goes back as a result row of the open request:
// operation code, four 16-bit values and two texts (at most 132 and 255
// characters), returned as seven columns. The next request brings the
// typed keys or the reply to a question. One process serves one dialogue.
//
// Operation codes: 1 text, 2 input field, 3 to 57 window, menu and control
// operations, 98 error text, 99 end of the dialogue.
// Every operation that sends a row does nothing unless web mode is on and
// a request is open.
#pragma once

// The texts are NUL-ended; the bytes behind the NUL are undefined (a row
// is made for every line of output, and only its texts travel).
struct ProcessScreenRow {
  short code = 0;
  short value1 = 0, value2 = 0, value3 = 0, value4 = 0;
  char text1[133];
  char text2[256];
  ProcessScreenRow() { text1[0] = text2[0] = '\0'; }
};

// Row codes of the back end itself.
constexpr int kWebText = 1;
constexpr int kWebInField = 2;
constexpr int kWebInsertLine = 49;
constexpr int kWebDeleteLine = 50;
constexpr int kWebPassThroughOn = 53;
constexpr int kWebPassThroughOff = 54;
constexpr int kWebSpecialKeys = 56;
constexpr int kWebProgramChange = 57;
constexpr int kWebError = 98;
constexpr int kWebEnd = 99;

// Start-up: switches the service-side layer to NUL-terminated text.
int CFWeb_main(int argc, char** argv);
// The request loop: first 1 takes the first request, 0 the next typed
// character (0 when the request carried no text).
int CFWebCommand(int first);
const char* uCFWebGetInputLine();
// 1 while the first command line has not been taken.
int uCFWebInputLineWaiting();
const char* uCFWebGetIPAddr();
// The command tail of the first request, for COMMON.
const char* uCFWebCommonBlk();
// Screen output.
void CFWebOutCh(int c);
// n printable characters, as n calls of CFWebOutCh.
void CFWebOutText(const char* text, int n);
void CFWebCUP(int row, int column);
void CFWebCUPNoSend(int row, int column);
void CFWebED();
void CFWebEL();
void CFWebChangeScreenSize(int mode);
void CFWebNewline();
void uCFWebDispAttrsChanged();
void uCFWebFlushDisplayOutput();
// A line inserted or deleted at the display row, or print pass-through
// switched on or off (the row codes above): 0, or -1 when the row did not
// go back.
int CFWebScreenOp(int code);
// Input.
void CFWebInField(int length);
void uCFWebSetTimeout(int seconds, int jump);
void uCFWebSpecialKeys();
// Messages and the end.
void CFWebError(const char* text);
void CFWebTerminate();
void uCFWebEnablePrognameNotifier();
void uCFWebProgramChange(const char* name);
// Returns one row of the open request: 0, or -1 (the request was answered
// with an error).
int RtnRset_ProcessScreen(const ProcessScreenRow& row);
// After a question row: waits for the reply of that kind; 0 with the reply
// text in reply (at most size - 1 characters), 1 when none came.
int uCFWebGetReturn(int kind, char* reply, int size);
// True while web mode is on and a request is open.
bool web_request_open();
// A new process's state (tests).
void web_backend_reset();
