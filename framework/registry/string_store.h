// The registry's long texts (data item names, SQL texts) in the lock file,
// behind its first 2,048 bytes: records of an i16 length in host order and
// that many bytes of text, without terminator. A text is known by the file
// offset of its record. Only the broker writes; every process reads, through
// the lock file's one descriptor (reads never close it, so that they keep
// the process's locks). A record that the file does not hold whole reads as
// a failure.
#pragma once

#include "registry/registry_segment.h"

constexpr int kStringMax = 32767;

extern "C" {
// The identifier of the new record, or -1.
int SVC_WriteStr(RegistryHandle* h, const char* text);
// The text into buffer (size bytes with its NUL): 0, or -1 when there is no
// whole record there or it does not fit.
int SVC_ReadStr(RegistryHandle* h, int id, char* buffer, int size);
// A new NUL-terminated copy, or null.
char* SVC_GetStr(RegistryHandle* h, int id);
// The whole lock file in a new buffer: its size, or 0 and none.
long SVC_BackupStrs(RegistryHandle* h, char** copy);
int SVC_RestoreStrs(RegistryHandle* h, const char* data, long length);
}
