// What the run-time's service-side layer calls in libcfqrt: the component
// calls of the request cycle, the data-item descriptions (items stay opaque
// here and are read through SVCDINFO and SVCDNAME), the contexts, the text
// form of binary values, the framework log and its settings.
#pragma once

struct DataItem;

extern "C" {
int SVCINIT(const char* language, int number, int version);
int SVCNEXT(char* name, char* context);
int SVCPARAMLEN(void);
int SVCGETLEN(char* buffer, int size);
int SVCRTN(const char* text, int length, int value);
int SVCWAIT(void);
int SVCEND(int value);
int SVCERR(int fatal, const char* text);
int SVCCANCELLED(void);
int SVCLOCK(void);
int SVCUNLOCK(void);
int SVCDITEM(DataItem** list, int kind);
int SVCDINFO(DataItem* item, int* precision, int* scale);
const char* SVCDNAME(DataItem* item);
int SVCGETCONTEXTLEN(char* buffer, int size);
int SVCPUTCONTEXT(const char* text);
int BinToStr(const char* bytes, int length, char* out);
int StrToBin(const char* text, char* out, int length);
int SVCCHKSUM(const char* bytes, int length, unsigned* sum);
int SVCDBG(const char* script);
void SVCDBG_IO(void (*output)(const char* text), int (*input)(char* buffer, int size));
void LogInfo(int level, int code, const char* text, int number);
int LogDebugInfo(int level);
int HCAgetenv(const char* key, char* out, int* size);
}
