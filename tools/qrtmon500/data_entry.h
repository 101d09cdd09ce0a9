// The window-mode monitor's forms: a transaction is a window with fixed
// texts and input fields; running it lets the user edit the fields, move
// between them in reading order or by direction, and finish or abandon it.
// Callbacks run when a field's edit ends, when help is asked for and when
// the transaction finishes. A transaction number of -1 means the current
// one (the one created last).
//
// Results: 0 success, -1 bad argument (also no field to start with), -2 no
// memory, -4 no free slot, -5 no such transaction or field, -6 field number
// already used, -7 abandoned; window-engine errors are passed on.
#pragma once

constexpr int kDeAbandoned = -7;

// Actions and their default keys.
namespace de_action {
inline constexpr int kNext = 5000, kFinish = 5001, kNextField = 5002, kPrevField = 5003;
inline constexpr int kBelow = 5004, kAbove = 5005, kFirst = 5006, kLast = 5007;
inline constexpr int kCancel = 5008, kAbort = 5009, kRight = 5010, kLeft = 5011;
inline constexpr int kErase = 5012, kBackspace = 5013, kDelete = 5014, kInsert = 5015;
inline constexpr int kBegin = 5016, kEnd = 5017, kHelp = 5018;
inline constexpr int kAutoSkip = 5019;  // a full auto-skip field, as kNext
}  // namespace de_action

using DeFieldFn = void (*)(int transaction, int field);
using DeEndFn = void (*)(int transaction);
using DeErrorFn = void (*)(int code);

int DE_Initialise(int n);
int DE_CreateTransaction();
// A label column of -1 ends the label one column before the data; a data
// column of -1 puts the data one column after the label; both -1 put the
// data at column 0.
int DE_AddField(int t, int field, int row, int label_col, const char* label, int data_col, int length);
int DE_AddText(int t, int row, int col, const char* text, int attr);
// -1 leaves an attribute as it is.
int DE_SetFieldAttributes(int t, int field, int label, int label_selected, int data, int data_selected);
// Writes the text into the running transaction's window and takes it as
// the value; before the run the window engine's error.
int DE_SetFieldValue(int t, int field, const char* text);
int DE_GetFieldValue(int t, int field, char* buffer);
int DE_SetFieldState(int t, int field, int state);
int DE_SetFieldAutoSkip(int t, int field, int flag);
int DE_SetFieldNoEcho(int t, int field, int flag, int echo);
int DE_SetFieldEndFunction(int t, DeFieldFn fn);
int DE_SetTransactionEndFunction(int t, DeEndFn fn);
int DE_SetTransactionHelpFunction(int t, DeFieldFn fn);
int DE_MapTransactionActionKey(int t, int action, int key);
int DE_PositionTransactionWindow(int t, int row, int col);
int DE_FrameTransactionWindow(int t);
int DE_ShadowTransactionWindow(int t);
int DE_TitleTransactionWindow(int t, int position, int alignment, int attr, const char* text);
// 0 when finished, -7 when abandoned (the window stays until the
// transaction is deleted), or an error.
int DE_TransactionAction(int t);
int DE_DeleteTransaction(int t);
void DE_SetErrorFunction(DeErrorFn fn);
void DE_ClearErrorFunction();
