// File transfer between the job's host and the graphical client's machine.
//
// The block transfer (command 97) carries a whole file over the protocol
// channel: the command's fields are the local file's modification time in
// seconds, the client-side name, the flags and a length; the data follows
// as an eight-character "%08lx" length, sent raw, and pieces of at most 1024
// bytes, each as twice as many upper-case hexadecimal characters. From
// server to client a piece shorter than 1024 bytes (possibly empty) is the
// last; from client to server the data ends at the length. Each direction
// ends with the client's final status.
//
// The text transfer (commands 70, 71, 72) sends a text file line by line.
// The host-program transfers run sz or rz on the job's terminal while the
// client takes the line over (commands 90 and 91, ended by 92).
//
// Local names are turned into host paths as OPEN finds them, through the
// screen layer's hooks; the host programs are given the name as the program
// wrote it, in the job's current directory.
#pragma once

#include <cstdio>

// Transfer flags of the block transfer, all also sent to the client.
constexpr int kXferToServer = 1;
constexpr int kXferRefuseExisting = 4;
constexpr int kXferAnnounceOnly = 16;
constexpr int kXferUnreadableIsDone = 32;
constexpr int kXferAppend = 128;
// Flags of the host-program transfers.
constexpr int kXferSendAppend = 2;
constexpr int kXferReceiveOverwrite = 128;

// Results other than the client's statuses.
constexpr int kXferNoLocalFile = 1;
constexpr int kXferNoLength = 2;
constexpr int kXferExists = 12;
constexpr int kXferCannotOpen = 102;

// The file's length found by reading it from its start to its end in pieces
// of 2048 bytes; 0 when the reading stops before the end. The stream is put
// back to its start.
long GetFileEffectiveLength(FILE* stream);

// The block transfer: without GUI objects 12; flag 1 client to server,
// otherwise server to client. 0 or a status.
int W_FileTransfer(const char* client_name, const char* local_path, int flags);
int FileTransferServerToClient(const char* client_name, const char* local_path, int flags);
int FileTransferClientToServer(const char* client_name, const char* local_path, int flags);

// The text transfer of raw command 70.
int GUISendFile(const char* local_path, const char* client_name);
// The host-program transfers of raw commands 90 and 91.
int GUISendFileBIN(const char* local_path, const char* client_name, int flags);
int GUIReceiveFileBIN(const char* client_name, int flags);

// Raw commands 70, 90 and 91 of TUI_extention: text holds the parameters,
// each followed by ';'. The transfer's result, or 5 when the parameters do
// not fit the command.
int uGUI_raw_transfer(int number, const char* text, int length);

// The FILETRANSFER routine of the WINDOWS package (local file, client file,
// flags).
int uFileTransferRoutine();
