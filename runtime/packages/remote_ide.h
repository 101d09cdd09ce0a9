// The link to a remote IDE (option -D). The IDE sends commands on the
// terminal's input stream (ESC "%", a letter, its argument; the terminal
// layer reads them and hands them to remote_ide_command); the run-time
// answers each command with an acknowledgement (graphical-client command
// 150) and reports events with command 151. Program source travels as files
// through the client's file transfer: the server side is a private file made
// afresh for each use (BBTMP, else /tmp) and removed after it; the client
// side is always kIdeClientFile.
//
// Commands C, D, E, F, H and J run when they arrive, also while a program
// runs; A, B and G wait for the command loop's line read, which a wait for a
// typed line gives up at once for them. I ends the job.
//
// Every entry point does nothing unless the link is on (uRemDbg).
#pragma once

struct IdeRequest;

inline constexpr const char* kIdeClientFile = "c:\\fennicktmp";

// Event kinds of command 151.
enum IdeEvent {
  kIdeBreakpointSet = 1,
  kIdeBreakpointCleared = 2,
  kIdeRunState = 3,
  kIdeDebugMessage = 4,
  kIdeCodeTrace = 5,
  kIdeRunStarted = 6,
  kIdeAskCopyIfBranch = 7,
  kIdeSourceWanted = 8,
  kIdeSourceSent = 9,
  kIdeKeyChanged = 10,
  kIdeCloseDown = 11,
};

// The terminal layer's hook: stores the command and runs what may run now.
void remote_ide_command(const IdeRequest& request);

// The commands as the terminal layer recognised them.
void StoreGetServerSource();
void StoreExecuteCommand(int wait, const char* text);
void StoreSetBrkPointCommand(const char* text);
void StoreClearAllBreakpoints();
void StoreAddWatch(const char* text);
void StoreRemoveWatch(long number);
void StoreSourceChanged();
void StoreGetVariables();
void StoreEditorState(int value);
// Letter I: the IDE asks the job to end; ends it with 0.
[[noreturn]] void DoCloseDown();

// The command loop. uRemFennickGETS reads the next line (or runs the
// pending command at the prompt, leaving a command line of B in line);
// DoFennickCmd runs the pending command: flag 0 at the prompt (line is
// emptied first, every command runs), 1 elsewhere (A, B and G stay pending).
void uRemFennickGETS(char* line, int flag);
void DoFennickCmd(int flag, char* line);
int uRemFennickCommandAvailable();
int uIsInGets();
void uResetInGets();
// The suppress-next-prompt flag: read-and-clear, and set (RUN and CON clear it).
int uRemFennickSupressNextPrompt();
void uRemFennickSetSupressNextPrompt(int flag);
// After every command: an acknowledgement still owed goes out.
void uRemFennickCmdFinished();

// Notices from the rest of the run-time.
void uQGLSourceChangeNotify();
// Suspends source-change notices (on) and returns the previous state.
int uQGLSourceChangeNotifySuspend(int on);
void uQRTBreakpointSet(int line);
void uQRTBreakpointCleared(int line);
void uQGLSetRunState(int state, int value1, int value2);
void uQRTFENNICKDebugMessage(const char* text);
void uQRTFENNICKCodeTrace(int line, const char* text1, const char* text2, int number);
void uQRTFENNICKRunStarted();
// The IDE's answer (the status byte of event 7); 0 without the link.
int uQRTFENNICKAskCopyIfBranch();
void uQRT_IkeyChanged(int key);
// At job exit: an empty acknowledgement when the IDE asked for the end,
// else the close-down event.
void RemoteFennickCloseDown();

// Opens the link after start-up (W_GUIRemoteDebug): the link acts only from
// then on.
void remote_ide_start();
// A new job's link state (tests).
void remote_ide_reset();
