// The operations of the definition interface that have no effect in this
// library: the loader's notes, line numbers, include files, languages, SDL and
// COM settings. The setters do nothing; the getters give 0 or none, and these
// three their fixed results: SVC_IgnoreKeywordCheck 1, SVC_XMLfd -1,
// DATA_Caption and DATA_ProgId "". Each takes the arguments its caller
// passes, from the handle on, and reads none of them.
#pragma once

#include "registry/registry_segment.h"

extern "C" {
// Declares placeholder entry points that let code written against the full definition interface
// compile and link while nothing is recorded. Each function has C linkage, so its name stands for
// one symbol and cannot be overloaded by argument types. The ellipsis after the handle lets one
// declaration serve callers that pass different arguments, but the compiler checks only the
// handle. Setters and getters share no state, so a value passed to a setter cannot be read back
// through the matching getter.
void SVC_SetApplLineNo(RegistryHandle* h, ...);
void SVC_SetApplEndLineNo(RegistryHandle* h, ...);
void SVC_SetSDLVersion(RegistryHandle* h, ...);
void SVC_SetCOM_GUID(RegistryHandle* h, ...);
void SVC_SetCOM_ProgID(RegistryHandle* h, ...);
void SVC_SetFilename(RegistryHandle* h, ...);
void SVC_SetJavaPackageName(RegistryHandle* h, ...);
void SVC_AddApplNote(RegistryHandle* h, ...);
void SVC_SetApplNote(RegistryHandle* h, ...);
void SVC_SetContLineNo(RegistryHandle* h, ...);
void SVC_SetContEndLineNo(RegistryHandle* h, ...);
void SVC_SetContextName(RegistryHandle* h, ...);
void SVC_SetContIncLevel(RegistryHandle* h, ...);
void SVC_SetContIncFile(RegistryHandle* h, ...);
void SVC_AddContNote(RegistryHandle* h, ...);
void SVC_SetContNote(RegistryHandle* h, ...);
void SVC_SetContextData(RegistryHandle* h, ...);
void SVC_SetAppTargets(RegistryHandle* h, ...);
void SVC_SetAppTargetsStr(RegistryHandle* h, ...);
void SVC_SetKeywords(RegistryHandle* h, ...);
// Has no bearing on SVC_IgnoreKeywordCheck: that getter answers 1 even after a caller has passed 0
// here.
void SVC_SetIgnoreKeywordCheck(RegistryHandle* h, ...);
void SVC_SetName(RegistryHandle* h, ...);
void SVC_SetServLineNo(RegistryHandle* h, ...);
void SVC_SetServIncFile(RegistryHandle* h, ...);
void SVC_SetServIncLevel(RegistryHandle* h, ...);
void SVC_SetServEndLineNo(RegistryHandle* h, ...);
void SVC_AddServNote(RegistryHandle* h, ...);
void SVC_SetServNote(RegistryHandle* h, ...);
void SVC_SetLanguage(RegistryHandle* h, ...);
void SVC_SetQATest(RegistryHandle* h, ...);
void SVC_SetMacroArguments(RegistryHandle* h, ...);
void SVC_SetMacUpperCase(RegistryHandle* h, ...);
void SVC_SetMacTerminalFormat(RegistryHandle* h, ...);
void SVC_SetMacServices(RegistryHandle* h, ...);
void SVC_SetCompList(RegistryHandle* h, ...);
void SVC_SetOptions(RegistryHandle* h, ...);
void SVC_JustSetConCols(RegistryHandle* h, ...);
void SVC_JustSetConParams(RegistryHandle* h, ...);
void SVC_SetNumConCol(RegistryHandle* h, ...);
void SVC_SetNumConParam(RegistryHandle* h, ...);
// A descriptor passed here is not kept, so SVC_XMLfd still answers -1 afterwards.
void SVC_SetXMLfd(RegistryHandle* h, ...);
void SVC_SetXMLLevel(RegistryHandle* h, ...);
void DATA_AddTest(RegistryHandle* h, ...);
void DATA_SetCaption(RegistryHandle* h, ...);
void DATA_SetProgId(RegistryHandle* h, ...);
void DATA_SetNote(RegistryHandle* h, ...);
void SVR_SetCompLineNo(RegistryHandle* h, ...);
void SVR_SetCompEndLineNo(RegistryHandle* h, ...);
void SVR_SetCompIncLevel(RegistryHandle* h, ...);
void SVR_SetCompIncFile(RegistryHandle* h, ...);
void SVR_SetArgs(RegistryHandle* h, ...);
void SVR_SetLanguage(RegistryHandle* h, ...);
void SVR_SetLanguageStr(RegistryHandle* h, ...);
void SVR_SetContext(RegistryHandle* h, ...);
void SVR_AddCompNote(RegistryHandle* h, ...);
void SVR_SetCompNote(RegistryHandle* h, ...);
void SVR_SetCompScrnDesigner(RegistryHandle* h, ...);
// The result is 0 whatever SVC_SetApplLineNo was given, so callers must read 0 as "no line known"
// and not as a position.
int SVC_GetApplLineNo(RegistryHandle* h, ...);
// The getters that give none return an untyped pointer, so a C++ caller has to cast the result to
// its own record or text type, and must test it for null before using it.
void* SVC_SDLVersion(RegistryHandle* h, ...);
void* SVC_COM_GUID(RegistryHandle* h, ...);
void* SVC_COM_ProgID(RegistryHandle* h, ...);
void* SVC_Filename(RegistryHandle* h, ...);
void* SVC_GetJavaPackageName(RegistryHandle* h, ...);
void* SVC_1stApplNote(RegistryHandle* h, ...);
// A walk that starts here and goes on with SVC_NextContext ends before its first step, because the
// start is already null.
void* SVC_Contexts(RegistryHandle* h, ...);
void* SVC_NextContext(RegistryHandle* h, ...);
int SVC_GetContLineNo(RegistryHandle* h, ...);
void* SVC_ContextName(RegistryHandle* h, ...);
int SVC_GetContIncLevel(RegistryHandle* h, ...);
void* SVC_GetContIncFile(RegistryHandle* h, ...);
void* SVC_1stContNote(RegistryHandle* h, ...);
void* SVC_AppTargets(RegistryHandle* h, ...);
void* SVC_AppTargetsStr(RegistryHandle* h, ...);
void* SVC_Keyword(RegistryHandle* h, ...);
int SVC_AllLang(RegistryHandle* h, ...);
int SVC_GetServLineNo(RegistryHandle* h, ...);
void* SVC_GetServIncFile(RegistryHandle* h, ...);
int SVC_GetServIncLevel(RegistryHandle* h, ...);
void* SVC_1stServNote(RegistryHandle* h, ...);
void* SVC_ConColName(RegistryHandle* h, ...);
// Gives no note even though the name suggests one was made, so a caller that keeps the result must
// accept null. A loop over NOTE_NextNote likewise ends at once.
void* NOTE_AddNote(RegistryHandle* h, ...);
void* NOTE_NextNote(RegistryHandle* h, ...);
void* NOTE_Text(RegistryHandle* h, ...);
int SVC_Language(RegistryHandle* h, ...);
int SVC_QATest(RegistryHandle* h, ...);
void* SVC_MacroArguments(RegistryHandle* h, ...);
int SVC_MacUpperCase(RegistryHandle* h, ...);
int SVC_MacTerminalFormat(RegistryHandle* h, ...);
void* SVC_MacServices(RegistryHandle* h, ...);
void* SVC_CompList(RegistryHandle* h, ...);
void* SVC_Prefix(RegistryHandle* h, ...);
// Null here means that no set was made, not that memory ran out; a caller that treats null as an
// allocation failure would stop for no reason.
void* SVC_AddConColSet(RegistryHandle* h, ...);
void* SVC_AddConColParam(RegistryHandle* h, ...);
int SVC_XMLLevel(RegistryHandle* h, ...);
int DATA_Mode(RegistryHandle* h, ...);
void* PRM_Parent(RegistryHandle* h, ...);
int SVR_GetCompLineNo(RegistryHandle* h, ...);
int SVR_GetCompIncLevel(RegistryHandle* h, ...);
void* SVR_GetCompIncFile(RegistryHandle* h, ...);
void* SVR_Args(RegistryHandle* h, ...);
int SVR_Language(RegistryHandle* h, ...);
void* SVR_LanguageStr(RegistryHandle* h, ...);
void* SVR_Context(RegistryHandle* h, ...);
void* SVR_NextContext(RegistryHandle* h, ...);
void* SVR_ContextName(RegistryHandle* h, ...);
void* SVR_ContextContext(RegistryHandle* h, ...);
void* SVR_1stCompNote(RegistryHandle* h, ...);
void* SVR_GetCompScrnDesigner(RegistryHandle* h, ...);
int SVC_IgnoreKeywordCheck(RegistryHandle* h, ...);
// The result is -1 and not 0 because 0 is a valid POSIX descriptor, normally standard input; a
// caller testing for a descriptor of 0 or more sees none.
int SVC_XMLfd(RegistryHandle* h, ...);
// An empty string and not null, so the result can go straight to strlen or a %s format. The text
// is constant and must not be written to or freed.
const char* DATA_Caption(RegistryHandle* h, ...);
const char* DATA_ProgId(RegistryHandle* h, ...);
}
