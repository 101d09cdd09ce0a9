// Servers, services, parameters and data items in the registry's static
// area: their construction by the broker's loader and their look-up by every
// process. Texts of servers, services, parameters and metadata lie in the
// static area; data item names in the lock file's string store (an item in
// private memory, made without a handle, keeps its name in the process).
// Lists are walked with a bound, so that a damaged link ends a walk.
#pragma once

#include "registry/registry_segment.h"

constexpr int kNameMax = 79;           // each part of a "server.service" name
constexpr int kDataNameMax = 256;      // a data item's name with its NUL
constexpr int kMaxItems = 1024;        // data items of a service's inputs and outputs, and its columns

extern "C" {
// ---- construction (the broker's loader); none when the static area is full ----
ServerRecord* SVC_NewServer(RegistryHandle* h, const char* name);
ServiceRecord* SVC_NewService(RegistryHandle* h, ServerRecord* server, const char* name);
ParamRecord* SVC_NewParam(RegistryHandle* h, ParamRecord* first, int reference, const char* name);
ParamRecord* PRM_New(RegistryHandle* h, ParamRecord* first, int reference, const char* name);
void PRM_SetData(RegistryHandle* h, ParamRecord* param, DataItem* item);
void PRM_SetRecord(RegistryHandle* h, ParamRecord* param, ParamRecord* first_member);
void PRM_SetModeOccurs(RegistryHandle* h, ParamRecord* param, int mode, int occurs);
void PRM_SetMode(RegistryHandle* h, ParamRecord* param, int mode);
void PRM_SetNext(RegistryHandle* h, ParamRecord* param, ParamRecord* next);
MetaRecord* PRM_AddMeta(RegistryHandle* h, ParamRecord* param, const char* text);
MetaRecord* META_New(RegistryHandle* h, const char* text);
DataItem* SVC_NewData(RegistryHandle* h, const char* name, int type, int precision, int scale);
void DATA_Init(RegistryHandle* h, DataItem* item, const char* name, int type, int precision, int scale);
DataItem* DATA_AddItem(RegistryHandle* h, DataItem* list, DataItem* item);
int DATA_Sizeof(void);
void SVC_SetParams(RegistryHandle* h, ServiceRecord* service, ParamRecord* first);
void SVC_SetReturns(RegistryHandle* h, ServiceRecord* service, DataItem* first, int max_rows);
void SVC_SetConParam(RegistryHandle* h, ServiceRecord* service, int count, ParamRecord* first);
void SVC_SetConCols(RegistryHandle* h, ServiceRecord* service, int count, DataItem* first);
void SVC_SetSqlText(RegistryHandle* h, ServiceRecord* service, int id);
void SVC_SetSqlFlags(RegistryHandle* h, ServiceRecord* service, int flags);
void SVR_SetName(RegistryHandle* h, ServerRecord* server, const char* text);
void SVR_SetProc(RegistryHandle* h, ServerRecord* server, const char* program, int min, int max);
void SVR_AddArg(RegistryHandle* h, ServerRecord* server, const char* text);
void SVR_SetControl(RegistryHandle* h, ServerRecord* server, ContextDefinition* definition);
void SVR_SetMax(RegistryHandle* h, ServerRecord* server, int max);

// ---- look-up and reading ----
ServerRecord* SVC_Servers(RegistryHandle* h);
ServerRecord* SVR_Next(RegistryHandle* h, ServerRecord* server);
const char* SVR_Name(RegistryHandle* h, ServerRecord* server);
const char* SVR_Proc(RegistryHandle* h, ServerRecord* server);
ServiceRecord* SVR_Services(RegistryHandle* h, ServerRecord* server);
InstanceRecord* SVR_Instances(RegistryHandle* h, ServerRecord* server);
void* SVR_InstRefs(RegistryHandle* h, ServerRecord* server);
int SVR_MinInstances(RegistryHandle* h, ServerRecord* server);
int SVR_MaxInstances(RegistryHandle* h, ServerRecord* server);
ContextDefinition* SVR_ControlCtxt(RegistryHandle* h, ServerRecord* server);
int32_t SVR_GetCtrlCtxt(RegistryHandle* h, ServerRecord* server);
ServiceRecord* SVC_Next(RegistryHandle* h, ServiceRecord* service);
const char* SVC_Name(RegistryHandle* h, ServiceRecord* service);
ServerRecord* SVC_Server(RegistryHandle* h, ServiceRecord* service);
ServerRecord* SVR_Find(RegistryHandle* h, const char* name);
// "server.service" only under servers of that name, a bare name under any;
// case-blind, first match.
ServiceRecord* SVC_Find(RegistryHandle* h, const char* name);
int SVC_cbeq(const char* a, const char* b);
ParamRecord* SVC_Params(RegistryHandle* h, ServiceRecord* service);
ParamRecord* SVC_Params_Any(RegistryHandle* h, ServiceRecord* service);
DataItem* SVC_Returns(RegistryHandle* h, ServiceRecord* service);
ParamRecord* SVC_ConParams(RegistryHandle* h, ServiceRecord* service);
int SVC_NumConParam(RegistryHandle* h, ServiceRecord* service);
DataItem* SVC_ConCols(RegistryHandle* h, ServiceRecord* service);
int SVC_NumConCol(RegistryHandle* h, ServiceRecord* service);
int SVC_MaxRow(RegistryHandle* h, ServiceRecord* service);
int SVC_MaxRowOnly(RegistryHandle* h, ServiceRecord* service);
char* SVC_SqlText(RegistryHandle* h, ServiceRecord* service);
int SVC_SqlFlags(RegistryHandle* h, ServiceRecord* service);
ParamRecord* PRM_Next(RegistryHandle* h, ParamRecord* param);
ParamRecord* PRM_Any_Next(RegistryHandle* h, ParamRecord* param);
int PRM_Mode(RegistryHandle* h, ParamRecord* param);
int PRM_Type(RegistryHandle* h, ParamRecord* param);
int PRM_Occurs(RegistryHandle* h, ParamRecord* param);
DataItem* PRM_Data(RegistryHandle* h, ParamRecord* param);
ParamRecord* PRM_Record(RegistryHandle* h, ParamRecord* param);
MetaRecord* PRM_Meta(RegistryHandle* h, ParamRecord* param);
MetaRecord* META_Next(RegistryHandle* h, MetaRecord* meta);
const char* META_Text(RegistryHandle* h, MetaRecord* meta);
const char* PRM_Name(RegistryHandle* h, ParamRecord* param);
// Into buffer (kDataNameMax bytes); "" when there is none.
void PRM_GetName(RegistryHandle* h, ParamRecord* param, char* buffer);
DataItem* DATA_Next(RegistryHandle* h, DataItem* item);
int DATA_Type(RegistryHandle* h, DataItem* item);
int DATA_Precision(RegistryHandle* h, DataItem* item);
int DATA_Scale(RegistryHandle* h, DataItem* item);
// The name in one buffer of the process (overwritten by the next call), or
// none when it cannot be read.
const char* DATA_Name(RegistryHandle* h, DataItem* item);
// The same into buffer (kDataNameMax bytes): 0, or -1 with "".
int DATA_GetName(RegistryHandle* h, DataItem* item, char* buffer);
}

// Walk bound of a list of records of size bytes in the segment.
int list_bound(const RegistryHandle* h, int size);
