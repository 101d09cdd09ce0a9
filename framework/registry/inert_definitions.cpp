/*
 * Gives callers a set of definition calls that have no effect: the setters discard what they are
 * given, and the getters return fixed values whatever was set before. No call reads the handle or
 * its further arguments, so nothing here touches the registry, needs a lock or depends on call
 * order. Integer getters return 0 and pointer getters return null, apart from the last four
 * functions, whose results differ.
 */
#include "registry/inert_definitions.h"

extern "C" {
// The open argument list lets callers pass any number of plain values after the handle. The
// compiler does not check them against a signature, so a wrong count or type goes unnoticed.
void SVC_SetApplLineNo(RegistryHandle*, ...) {}
void SVC_SetApplEndLineNo(RegistryHandle*, ...) {}
void SVC_SetSDLVersion(RegistryHandle*, ...) {}
void SVC_SetCOM_GUID(RegistryHandle*, ...) {}
void SVC_SetCOM_ProgID(RegistryHandle*, ...) {}
void SVC_SetFilename(RegistryHandle*, ...) {}
void SVC_SetJavaPackageName(RegistryHandle*, ...) {}
void SVC_AddApplNote(RegistryHandle*, ...) {}
void SVC_SetApplNote(RegistryHandle*, ...) {}
void SVC_SetContLineNo(RegistryHandle*, ...) {}
void SVC_SetContEndLineNo(RegistryHandle*, ...) {}
// Does not rename a context: context_name goes on returning the text that was given to
// SVC_NewContext.
void SVC_SetContextName(RegistryHandle*, ...) {}
void SVC_SetContIncLevel(RegistryHandle*, ...) {}
void SVC_SetContIncFile(RegistryHandle*, ...) {}
void SVC_AddContNote(RegistryHandle*, ...) {}
void SVC_SetContNote(RegistryHandle*, ...) {}
// Attaches no fields. A definition's fields are those passed to SVC_NewContext as first_field, and
// SVC_ContextData reads them from there.
void SVC_SetContextData(RegistryHandle*, ...) {}
void SVC_SetAppTargets(RegistryHandle*, ...) {}
void SVC_SetAppTargetsStr(RegistryHandle*, ...) {}
void SVC_SetKeywords(RegistryHandle*, ...) {}
void SVC_SetIgnoreKeywordCheck(RegistryHandle*, ...) {}
void SVC_SetName(RegistryHandle*, ...) {}
void SVC_SetServLineNo(RegistryHandle*, ...) {}
void SVC_SetServIncFile(RegistryHandle*, ...) {}
void SVC_SetServIncLevel(RegistryHandle*, ...) {}
void SVC_SetServEndLineNo(RegistryHandle*, ...) {}
void SVC_AddServNote(RegistryHandle*, ...) {}
void SVC_SetServNote(RegistryHandle*, ...) {}
void SVC_SetLanguage(RegistryHandle*, ...) {}
void SVC_SetQATest(RegistryHandle*, ...) {}
void SVC_SetMacroArguments(RegistryHandle*, ...) {}
void SVC_SetMacUpperCase(RegistryHandle*, ...) {}
void SVC_SetMacTerminalFormat(RegistryHandle*, ...) {}
void SVC_SetMacServices(RegistryHandle*, ...) {}
void SVC_SetCompList(RegistryHandle*, ...) {}
void SVC_SetOptions(RegistryHandle*, ...) {}
void SVC_JustSetConCols(RegistryHandle*, ...) {}
void SVC_JustSetConParams(RegistryHandle*, ...) {}
void SVC_SetNumConCol(RegistryHandle*, ...) {}
void SVC_SetNumConParam(RegistryHandle*, ...) {}
// The value is not kept, so SVC_XMLfd still returns -1 after this call; SVC_SetXMLLevel and
// SVC_XMLLevel likewise stay apart.
void SVC_SetXMLfd(RegistryHandle*, ...) {}
void SVC_SetXMLLevel(RegistryHandle*, ...) {}
void DATA_AddTest(RegistryHandle*, ...) {}
void DATA_SetCaption(RegistryHandle*, ...) {}
void DATA_SetProgId(RegistryHandle*, ...) {}
void DATA_SetNote(RegistryHandle*, ...) {}
void SVR_SetCompLineNo(RegistryHandle*, ...) {}
void SVR_SetCompEndLineNo(RegistryHandle*, ...) {}
void SVR_SetCompIncLevel(RegistryHandle*, ...) {}
void SVR_SetCompIncFile(RegistryHandle*, ...) {}
void SVR_SetArgs(RegistryHandle*, ...) {}
void SVR_SetLanguage(RegistryHandle*, ...) {}
void SVR_SetLanguageStr(RegistryHandle*, ...) {}
// Ties no context to the server; SVC_NewConuse is the call that adds a use record.
void SVR_SetContext(RegistryHandle*, ...) {}
void SVR_AddCompNote(RegistryHandle*, ...) {}
void SVR_SetCompNote(RegistryHandle*, ...) {}
void SVR_SetCompScrnDesigner(RegistryHandle*, ...) {}
// From here on the calls return something. A 0 from these integer getters does not tell a value
// that was never set from one that was set and discarded.
int SVC_GetApplLineNo(RegistryHandle*, ...) { return 0; }
void* SVC_SDLVersion(RegistryHandle*, ...) { return nullptr; }
void* SVC_COM_GUID(RegistryHandle*, ...) { return nullptr; }
void* SVC_COM_ProgID(RegistryHandle*, ...) { return nullptr; }
void* SVC_Filename(RegistryHandle*, ...) { return nullptr; }
void* SVC_GetJavaPackageName(RegistryHandle*, ...) { return nullptr; }
void* SVC_1stApplNote(RegistryHandle*, ...) { return nullptr; }
// Null even when contexts are defined, so a loop from here through SVC_NextContext runs zero
// times. SVC_FindContext searches the real list.
void* SVC_Contexts(RegistryHandle*, ...) { return nullptr; }
void* SVC_NextContext(RegistryHandle*, ...) { return nullptr; }
int SVC_GetContLineNo(RegistryHandle*, ...) { return 0; }
// Returns null where context_name would return "", so the result must be tested before it is used
// as text.
void* SVC_ContextName(RegistryHandle*, ...) { return nullptr; }
int SVC_GetContIncLevel(RegistryHandle*, ...) { return 0; }
void* SVC_GetContIncFile(RegistryHandle*, ...) { return nullptr; }
void* SVC_1stContNote(RegistryHandle*, ...) { return nullptr; }
void* SVC_AppTargets(RegistryHandle*, ...) { return nullptr; }
void* SVC_AppTargetsStr(RegistryHandle*, ...) { return nullptr; }
void* SVC_Keyword(RegistryHandle*, ...) { return nullptr; }
int SVC_AllLang(RegistryHandle*, ...) { return 0; }
int SVC_GetServLineNo(RegistryHandle*, ...) { return 0; }
void* SVC_GetServIncFile(RegistryHandle*, ...) { return nullptr; }
int SVC_GetServIncLevel(RegistryHandle*, ...) { return 0; }
void* SVC_1stServNote(RegistryHandle*, ...) { return nullptr; }
void* SVC_ConColName(RegistryHandle*, ...) { return nullptr; }
// Null here does not mean that memory ran out: no note is ever made, and SVC_1stApplNote,
// SVC_1stContNote, SVC_1stServNote and SVR_1stCompNote find none either.
void* NOTE_AddNote(RegistryHandle*, ...) { return nullptr; }
void* NOTE_NextNote(RegistryHandle*, ...) { return nullptr; }
void* NOTE_Text(RegistryHandle*, ...) { return nullptr; }
int SVC_Language(RegistryHandle*, ...) { return 0; }
int SVC_QATest(RegistryHandle*, ...) { return 0; }
void* SVC_MacroArguments(RegistryHandle*, ...) { return nullptr; }
int SVC_MacUpperCase(RegistryHandle*, ...) { return 0; }
int SVC_MacTerminalFormat(RegistryHandle*, ...) { return 0; }
void* SVC_MacServices(RegistryHandle*, ...) { return nullptr; }
void* SVC_CompList(RegistryHandle*, ...) { return nullptr; }
void* SVC_Prefix(RegistryHandle*, ...) { return nullptr; }
// Returns no set to work on, so a caller must accept null from this call and from
// SVC_AddConColParam as the normal outcome.
void* SVC_AddConColSet(RegistryHandle*, ...) { return nullptr; }
void* SVC_AddConColParam(RegistryHandle*, ...) { return nullptr; }
int SVC_XMLLevel(RegistryHandle*, ...) { return 0; }
int DATA_Mode(RegistryHandle*, ...) { return 0; }
void* PRM_Parent(RegistryHandle*, ...) { return nullptr; }
int SVR_GetCompLineNo(RegistryHandle*, ...) { return 0; }
int SVR_GetCompIncLevel(RegistryHandle*, ...) { return 0; }
void* SVR_GetCompIncFile(RegistryHandle*, ...) { return nullptr; }
void* SVR_Args(RegistryHandle*, ...) { return nullptr; }
int SVR_Language(RegistryHandle*, ...) { return 0; }
void* SVR_LanguageStr(RegistryHandle*, ...) { return nullptr; }
// Always null, also for a server with use records; SVR_UsesContexts gives the names of its
// contexts and SVR_ContextData their fields.
void* SVR_Context(RegistryHandle*, ...) { return nullptr; }
void* SVR_NextContext(RegistryHandle*, ...) { return nullptr; }
void* SVR_ContextName(RegistryHandle*, ...) { return nullptr; }
void* SVR_ContextContext(RegistryHandle*, ...) { return nullptr; }
void* SVR_1stCompNote(RegistryHandle*, ...) { return nullptr; }
void* SVR_GetCompScrnDesigner(RegistryHandle*, ...) { return nullptr; }
// The one integer getter here that answers 1, so code that branches on it takes the ignore path,
// whatever SVC_SetIgnoreKeywordCheck was given.
int SVC_IgnoreKeywordCheck(RegistryHandle*, ...) { return 1; }
// Returns -1 rather than 0, so a test for a value of 0 or more fails and a caller can tell that
// there is none.
int SVC_XMLfd(RegistryHandle*, ...) { return -1; }
// An empty text instead of null, so this result and that of DATA_ProgId can go straight to string
// functions. Both are literals and must not be written to or freed.
const char* DATA_Caption(RegistryHandle*, ...) { return ""; }
const char* DATA_ProgId(RegistryHandle*, ...) { return ""; }

}  // extern "C"
