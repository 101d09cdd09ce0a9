// The fixed answers of interfaces that this system does not include: the
// close hook of user packages, the foreign-file package's error text, the
// query-only mode, the end hooks of a second indexed-file interface and of a
// database interface, and that indexed-file interface's entries. Callers
// keep their ordinary path on these answers.
#pragma once

// Answer of every entry of the second indexed-file interface.
constexpr int kIC2Absent = 999;

// Called when every channel closes; user packages keep no channels.
void USRclose_all();
// -1: the foreign-file package gives no error text of its own.
int ufosError();
// 0: the run-time never runs in a query-only mode.
int is_sql();
// End hooks of the job's clean-up; nothing to end.
void uIC2_End();
int uVistaFinish();  // -1

// The second indexed-file interface: each entry answers kIC2Absent.
int IC2_Open();
int IC2_Close();
int IC2_CloseAll();
int IC2_KeyLen();
int IC2_RecLen();
int IC2_StartIndex();
int IC2_ReadRecord();
int IC2_ReadNext();
