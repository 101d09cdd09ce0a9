// The graphical-client protocol: commands written on standard output in the
// same stream as screen text, replies read from standard input in the same
// stream as keystrokes, data blocks as hexadecimal text, the start exchange
// and the options agreed in it, and the raw command entry of the built-ins.
//
// Command: ESC 'P' "HV" number ';' then each field followed by ';', then
// ESC '\'. String fields escape ';' as "%~@;" for clients from 306 on.
// Reply: lead-in (PSEUDO_ESC, '~') "PHW", fields each followed by ';', the
// lead-in again and one dropped character. Reply fields land in slots of
// kGuiSlot bytes (at most 1023 characters and a NUL): a reply never stores
// beyond them. The protocol state lives in the screen layer's record.
#pragma once

#include <cstddef>

constexpr int kGuiSlot = 1024;
constexpr int kGuiBuffer = 1024;
constexpr int kGuiServerLevel = 323;
// Status of a reply that did not carry the fields expected.
constexpr int kGuiBadReply = 101;
// No graphical client, or one too old for the command.
constexpr int kGuiNoClient = 12;
// A raw command that is too long or not ';'-terminated.
constexpr int kGuiBadRaw = 5;
// Option flags told to the client at start.
constexpr int kGuiOptUserMode = 2;
constexpr int kGuiOpt7Bit = 4;
constexpr int kGuiOptForceAck = 8;
constexpr int kGuiOptMouseWheel = 16;

using GuiSlot = char[kGuiSlot];

// Command assembly into the 1024-byte command buffer.
void uGUI_hdr(int number);
void uGUI_num(int value);
void uGUI_str(const char* text);
void uGUI_str_u(const char* text);
void uGUI_strn(const char* text, int length);
void uGUIoutput(const char* text);
void uGUIoutputn(const char* bytes, int n);
void uGUI_end();
void uGUI_end_noflush();
void uGUI_send_buff();
// A new job's protocol state: nothing buffered, no time-out pending.
void gui_protocol_reset();
void uGUI_send_block(const char* bytes, int n);
void uGUIdebug(const char* text);

// Reply reading.
int uGUI_read_reply(GuiSlot* slots, int n);
int uGUI_read_status_always();
int uGUI_read_status();
int uGUI_read_status_no_timeout();
int uGUI_read_info(int* a, int* b, int* c, int* d);
int uGUI_read_curpos(int* row, int* col);
int uGUI_read_reply_sigoff(GuiSlot* slots, int n);
int uGUI_read_reply_no_timeout(GuiSlot* slots, int n);
void uGUI_timeout_off();
void uGUI_timeout_on();

// Start and options.
int W_Initialise();
int uGUI_InitProtocol();
void uGUI_InitHostname();
int W_SwapInfo();
void W_SetGUIESC(int character);
int W_GetGUIVersion();
int uGUI_get_host(char* buffer, int length);
int uGUI_get_ip(char* buffer, int length);

// Data blocks.
int TUISendBlock(const char* bytes, int n);
int TUIGetBlock(char* destination, int n);
void TUIDispose(int n);
int GUIGetBlock(char* buffer, int n);
void uGUI_send_xstringn(const char* text, int length);
void ConvertBinaryToHex(char* destination, const char* source, int n);
int ConvertHexToBinary(char* destination, const char* source, int m);

// Raw commands and the protocol-level commands.
int TUI_extention(int number, const char* text, int length);
int W_SetRunState(int state);
void W_Logoff();
// The remote IDE link (option -D): the client level it needs, the start
// command 149 (its status), the acknowledgement 150 and the event 151 with
// their text fields (the IDE's status). W_GUIRemoteDebug acts once, after
// start-up: with the link on, a client below that level or a start status
// other than 0 ends the job with fatal code 9875.
constexpr int kGuiRemoteDebugLevel = 313;
int uRemDbgFireInitSeq();
int W_RemFennickAcknowledge(int count, const char* const* fields);
int W_RemFennickEsc(int event, int count, const char* const* fields);
void W_GUIRemoteDebug();
int uGUIFlush();
