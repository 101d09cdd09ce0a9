/*
 * Supplies constant answers for the interfaces that are left out. Nothing here keeps state or has
 * an effect, so the calls may come in any order.
 */
#include "base/optional_interfaces.h"

void USRclose_all() {}
int ufosError() { return -1; }
int is_sql() { return 0; }
void uIC2_End() {}
int uVistaFinish() { return -1; }

int IC2_Open() { return kIC2Absent; }
int IC2_Close() { return kIC2Absent; }
int IC2_CloseAll() { return kIC2Absent; }
int IC2_KeyLen() { return kIC2Absent; }
int IC2_RecLen() { return kIC2Absent; }
int IC2_StartIndex() { return kIC2Absent; }
int IC2_ReadRecord() { return kIC2Absent; }
int IC2_ReadNext() { return kIC2Absent; }
