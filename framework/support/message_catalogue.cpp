// The message catalogue: the framework's numbered texts, the user texts,
// and the texts of the message file.
#include "support/message_catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/ini_reader.h"
#include "support/support_state.h"

namespace {

// One numbered text. LogInfo puts the caller's text in place of "%s" and the number in place of
// "%d", so a message that needs only the number can be written "%s%d" and called with an empty
// text. A text without conversions drops both values.
struct Message {
  // Codes must ascend through the table, because builtin_text searches by halving. Gaps are
  // allowed: 1014 and 1031, for example, have no entry.
  int code;
  // A text that ends in "errno=" makes LogInfo add the error number, its description and a closing
  // bracket, so such a text has to leave its bracket open and must have nothing after the "=".
  const char* text;
};

// Ordered by code.
const Message kCatalogue[] = {
    {1000, "Failed to set-up network connection (%s errno="},
    {1001, "Failed in server start-up (%s errno="},
    {1002, "Failed to create Environment handle (%s errno="},
    {1003, "SVC_Get failed (%s errno="},
    {1004, "Failed to set-up locking table (%s errno="},
    {1005, "System error (%s errno="},
    {1006, "Locking problem (%s)"},
    {1007, "exec failed (%s)"},
    {1008, "fork failed (%s)"},
    {1009, "mutex failed (%s errno="},
    {1010, "mutex release failed (%s errno="},
    {1011, "Notify slave finished failed (%s errno="},
    {1012, "overflow : %s %d"},
    {1013, "IOMux error : %s %d"},
    {1015, "Shared memory problem (%s errno="},
    {1016, "Parsing SDL file : %s"},
    {1017, "No Shared memory : %s (%d) (errno="},
    {1018, "About to parse SDL file : %s"},
    {1019, "Failed to open lock file : %s (errno="},
    {1020, "DBG initialization problem : %s (errno="},
    {1021, "DBG problem : %s (errno="},
    {1022, "SVC function problem (%s errno="},
    {1023, "System call failed : %s (%d) (errno="},
    {1024, "QSQL Client-Server not running : %s"},
    {1025, "Could not start service : %s"},
    {1026, "Starting user server : %s"},
    {1027, "Server version %s started on port %d"},
    {1028, "%s, offset=%d "},
    {1029, "Server finished : %s"},
    {1030, "Shared memory allocated"},
    {1032, "Server/Service descriptions loaded"},
    {1033, "Checking QSQL Client-Server is running : %s (waiting up to %d seconds)"},
    {1034, "Service being stopped : %s"},
    {1035, "Problem with language initialization file : %s. Error code = %d"},
    {1036, "Found ini file setting : %s"},
    {1037, "No ini file setting found."},
    {1038, "Miss-match in shared memory versions (%s)."},
    {1039, "Last line of Language initialization file : %s read was %d"},
    {1040, "Problem with slave start event (%s errno="},
    {1041, "Retiring slave (%s)"},
    {1042, "Server killed by signal %s"},
    {1043, "Connect failed : %s (errno="},
    {1044, "LoadLibrary failed : %s (errno="},
    {1046, "CFERR being called : %s"},
    {1047, "Client went whilst component processing. stat=%s%d"},
    {1048, "Slave component died. %s"},
    {1049, "Client Pipe not found. Socket = %s%d"},
    {1050, "Problem reading from client connection. Socket = %s%d (errno="},
    {1051, "Client disconnecting. %sSocket = %d"},
    {1052, "Client sent invalid command (%s). Socket = %d"},
    {1053, "Client connection gone. fd = %s%d"},
    {1054, "Removing component slave. %s"},
    {1055, "Shared memory in use.  Check that the server has been stopped. %s%d connections active."},
    {1056, "cfsql progress message : %s"},
    {1057, "component trace : %s"},
    {1058, "Returning non fatal error to client : %s Socket = %d"},
    {1059, "Internal error. Dumping core. Occurence %s%d"},
    {1060, "Core file directory : %s. Signo = %d"},
    {1061, "Returned to safe state after core dump."},
    {1064, "Client connecting (%s). Socket = %d"},
    {1065, "Ignoring SIGHUP. Came from %s"},
    {1066, "Ignoring SIGSYS."},
    {1069, "Data Component Adapter problem : %s"},
    {1072, "Problem stopping slaves. %s%d still running."},
    {1074, "Failed to spawn new component (%s)"},
    {1075, "C component stopping (%s%d)"},
    {1076, "Failed to re-start component : %s"},
    {1077, "Decrementing minimum components for '%s' due to start-up failure."},
    {1078, "CFAUpdate: %s"},
    {1080, "Buffer overflow when creating Visual Basic COM proxy."},
    {1081, "CFNEXT called without CFEND. Service = '%s'"},
    {1082, "Got component finished signal."},
    {1083, "Sending wake-up to component. state=%s%d"},
    {1084, "Unknown client type connection.(string = \"%s\") Socket = %d"},
    {1085, "New Thread. %s%d"},
    {1086, "HCF client identified. IP address = %s Socket = %d"},
    {1087, "HCF client disconnecting. %sSocket = %d"},
    {1088, "In %s setting state to %d"},
    {1089, "Component sending signal to appserver : %s."},
    {1090, "Using idle time to check state of slaves"},
    {1091, "Varnex waiting for work"},
    {1092, "Setting maximum fd's to %s%d"},
    {1093, "ABA buffer overflow on parameter '%s'. Buffer size %d"},
    {1094, "ABA too many parameters. Maximum allowed : %s%d"},
    {1095, "ABA : %s"},
    {1096, "ABA parameter length too large for parameter '%s' size %d"},
    {1097, "Can't load DLL function %s (errno="},
    {1098, "Can't load DLL %s (errno="},
    {1099, "Too many handles allocated : %s%d"},
    {1100, "ODBC connect string : %s"},
    {1101, "netutil library error : %s (errno="},
    {1102, "Internal error : %s"},
    {1103, "HTTP Connection Identified"},
    {1104, "HTTP Connection: Service %s."},
    {1105, "Slave %s finished. SVCNEXT returned %d"},
    {1106, "Creating context. %s"},
    {1107, "Destroying context for ctxtid %s%d"},
    {1108, "Found context. %s"},
    {1109, "Updating context. New value '%s' ctxtid %d"},
    {1110, "HTTP call for service %s - no such service found."},
    {1111, "HTTP Connection - reusing previously instantiated connection object."},
    {1112, "HTTP fatal error in service call %s"},
    {1113, "Column %s : Mapping unknown SQL type %d to SQL_CHAR"},
    {1114, "Ignoring SIGINT. Came from %s"},
    {1115, "%s"},
    {1118, "Failed to open Billing file : %s (errno="},
    {1120, "Screen Component Adapter problem : %s"},
    {1122, "SVCINIT problem %s %d"},
    {1125, "Missing CFINIT call. Regenerate wrappers."},
    {1127, "Setting environment variable : %s."},
    {1128, "Component failed to start : %s."},
    {1129, "Components not halting, attempting to terminate."},
    {1130, "Terminating component : %s. pid=%d"},
    {1131, "Keep alive connection disconnecting : %s%d"},
    {1132, "Remote component gone. (socket = %s%d)"},
    {1133, "Starting remote component. %s (socket = %d)"},
    {1134, "Closing telnet connection. (socket = %s%d)"},
    {1135, "SQL error : %s"},
    {1136, "cfasdl error : %s"},
    {1137, "HTTP client disconnecting. %sSocket = %d"},
    {1138, "Failed to start component : %s"},
    {1139, "Network problems.  Clearing invalid socket fd number: %s%d"},
    {1140, "Removing component due to exceeding maximum instance setting (%s)"},
    {1141, "Attempt to use unimplemented HTTP method (%s)"},
    {1142, "Removing idle disabled component (%s)"},
    {1143, "Waiting 1 second in component retire code"},
    {1144, "Keep Alive Time Out: %s"},
    {1145, "Unable to open SDL directory : %s (errno="},
    {1146, "General logging : %s"},
    {1148, "Non fatal time out reading HTTP header. Socket=%s%d"},
    {1149, "Resuming reading of HTTP header. Socket = %s%d"},
    {1150, "HTTP Connection : %s"},
    {1151, "Allocating static shared memory %s%d bytes"},
    {1152, "Allocating dynamic shared memory %s%d bytes"},
    {1153, "Allocating static shared memory for parameter name"},
    {1154, "Allocating static shared memory for parameter info"},
    {1155, "Allocating dynamic shared memory for server instance"},
    {1156, "Allocating static shared memory for context"},
    {1157, "Allocating dynamic shared memory for server reference"},
    {1159, "Allocating static shared memory for server \"%s\""},
    {1160, "Allocating static shared memory for service \"%s\""},
    {1161, "Allocating static shared memory for use context"},
    {1162, "Allocating static shared memory for server argument \"%s\""},
    {1163, "Allocating dynamic shared memory for client context"},
    {1164, "Allocating dynamic shared memory for return/context values"},
    {1165, "Running getfile service on %s"},
    {1166, "Running getfile2 service on %s"},
    {1167, "Found context instance : %s"},
    {1168, "Replacing context value : '%s' ctxtid=%d"},
    {1169, "Client comms: %s"},
    {1170, "Client call: %s"},
    {1171, "Timed out waiting for HTTP request buffer %s"},
    {1172, "Fetch timed out %s(%d ms)"},
    {1173, "Updating setting %s"},
    {1174, "Internal service call denied to IP %s"},
    {1175, "HTTP request failed %s"},
    {1176, "HTTP request network error %s"},
    {1177, "Rolling back SDL changes : %s"},
    {1178, "SDL Successfully updated"},
    {1179, "Active service %s changed"},
    {1180, "Cannot map reference to service %s"},
    {1181, "Service %s not found in new SDL"},
    {1182, "Definition for service %s has changed"},
    {1183, "Unable to open log directory : %s (errno="},
    {1184, "Invalid server setting: %s"},
    {1185, "Unable to open statistics file: %s"},
    {1186, "Client dropped service whilst component processing. stat=%s%d"},
    {1187, "Error writing to %s stats file"},
    {1188, "Could not obtain token for console user"},
    {1189, "Could not find matching connection for Unique id = %s"},
    {1190, "Error attempting to detach keepalive client %s%d - no unique ID specified\n"},
    {1191, "Using session ID %s for Socket = %d"},
    {1192, "HCF Connection - reusing previously instantiated connection object."},
    {1193, "Requesting %s fds.  %d Client connections available"},
    {1194, "Allocating static shared memory for parameter metadata"},
    {1195, "ABA buffer failed multibyte conversion on parameter '%s'. Error code %d"},
    {1196, "Current components running:\n%s"},
    {1197, "Active Connection: %s socket=%d"},
};

// The position in this table is the index given to UserText, so inserting or removing an entry
// renumbers those behind it; new texts belong at the end. The conversions differ in number and
// order from text to text: index 1 takes two strings and then two numbers, while index 15 takes a
// number and then a string.
const char* const kUserTexts[] = {
    "Shared memory exhausted.  Try increasing SharedMemSize directive. ",
    "Service \"%s %s\" has died. pid %d, log id %d",
    "Failed to initalise locking facilities (errno = %d).  Check Varnex log.",
    "Varnex could not find service executable for %s.",
    "Failed to connect to server (%s %d). Error %d",
    "",
    "Failed to initalise network.",
    "Problem with language initialisation file at line : %d",
    "Problem opening language initialisation file : %s",
    "Not enough arguments for cfa sql process",
    "Debug init failed.",
    "cannot attach to application bus.",
    "SQL server %s not found",
    "%s failed.",
    "No service named %s found",
    "Too many (%d) duplicate instances of '%s'",
    "No service named '%s' found.",
    "Bad Object ID %d on execute.",
    "Already connected.",
    "cfaupdate : Problem transfering file '%s' code %d",
    "cfaupdate : Error opening file '%s' code %d",
    "cfaupdate : Error opening directory '%s' code %d",
    "Varnex SDL version %s attempting to parse %s version SDL File. ",
    "%s failed.",
    "Service \"%s %s\" has been timed out. pid %d, log id %d"
};

// Binary search that returns the table's own string, or null for a code without an entry. For 1014
// the range closes between 1013 and 1015 and the loop ends with lo equal to hi.
const char* builtin_text(int code) {
  // The range is lo up to but not including hi. The end comes from the size of the array, so an
  // added entry is found without changing a count, provided it stands in its place by code.
  std::size_t lo = 0, hi = sizeof kCatalogue / sizeof kCatalogue[0];
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (kCatalogue[mid].code == code) return kCatalogue[mid].text;
    // mid has been compared already, so the lower bound moves past it; the upper bound can become
    // mid itself because hi is excluded. Each round therefore shrinks the range and the loop ends.
    if (kCatalogue[mid].code < code) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

void copy_text(char* buffer, const char* text) {
  // The text goes in as an argument, not as the format, so its own "%s" and "%d" arrive unchanged
  // for the caller to fill. The buffer must have room for kMessageTextMax bytes; a longer text is
  // cut.
  std::snprintf(buffer, kMessageTextMax, "%s", text);
}

// The catalogue text of the code, or the text for a code without one.
void builtin_or_missing(int code, char* buffer) {
  // The text for a missing code ends in a "%s" of its own, written "%%s" below, so the caller's
  // text still shows up in the log: 1014 gives "Could not find text for message 1014", a new line
  // and "String = %s".
  if (const char* t = builtin_text(code)) copy_text(buffer, t);
  else std::snprintf(buffer, kMessageTextMax, "Could not find text for message %d\nString = %%s", code);
}

// Reads the message file once: "NNNN text" lines, "#" comments, the last
// line of a code winning, texts cut to 255 characters.
void load_message_file(SupportState& st) {
  // Set before anything can fail, so that a missing setting or a file that cannot be opened is not
  // tried again at each message. It also means that later edits to the file are not seen while the
  // mark stays set.
  st.message_file_read = true;
  int size = sizeof st.message_file;
  HCAgetenv("MessageFile", st.message_file, &size);
  // A size of 0 after the call is taken as no setting; the stored name is then emptied and the
  // built-in texts stand alone.
  if (size == 0) {
    st.message_file[0] = 0;
    return;
  }
  // The "e" closes the descriptor on exec, so a program started meanwhile does not inherit it.
  FILE* f = std::fopen(st.message_file, "re");
  // The built-in texts stay in use and nothing is reported.
  if (!f) return;
  char line[1024];
  bool continued = false;  // the rest of an over-long line
  while (std::fgets(line, sizeof line, f)) {
    std::size_t n = std::strlen(line);
    // False for a piece of an over-long line, and also for a last line without a newline. The
    // latter is still handled, because no further read follows it.
    const bool whole = n > 0 && line[n - 1] == '\n';
    // The old value is taken before continued is updated for the next read. A line of 2500
    // characters arrives in three pieces: the first is parsed, the other two are skipped, and the
    // third, which ends in the newline, clears the mark. Without this a later piece that starts
    // with digits could pass for a message of its own.
    const bool skip = continued;
    continued = !whole;
    if (skip) continue;
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    // Comment marks and empty lines are recognised after leading blanks and after the line end has
    // been removed, so an indented "#" line counts as a comment too.
    if (*p == '#' || *p == 0) continue;
    char* end = nullptr;
    long code = std::strtol(p, &end, 10);
    // Turns down a line without a leading number, one whose number is not followed by a blank,
    // such as "1005: text" or "1005" alone, and a code outside kFirstMessage to kLastMessage.
    if (end == p || (*end != ' ' && *end != '\t') || code < kFirstMessage || code > kLastMessage) continue;
    while (*end == ' ' || *end == '\t') ++end;
    // Assigning through the subscript lets a later line replace an earlier one for the same code.
    // The text is cut before it is stored, so GetText compares the conversions that are really
    // left. A code followed only by blanks stores an empty text, which can replace only a built-in
    // text without conversions.
    st.message_file_texts[static_cast<int>(code)] = std::string(end).substr(0, kMessageTextMax - 1);
  }
  std::fclose(f);
}

}  // namespace

// Reduces a format to one letter for each conversion, in order, so that two texts can be compared
// by the values they expect: "No Shared memory : %s (%d) (errno=" gives "sd". A "%%" adds nothing.
std::string format_conversions(const char* format) {
  std::string kinds;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    if (*p == 's' || *p == 'd') kinds += *p;
    else {
      // Anything but a plain "%s" or "%d" counts as unknown, including a width: "%5d" gives "?"
      // and not "d". The built-in texts use only the plain forms, so GetText does not accept a
      // file text with such a conversion.
      kinds += '?';
      // The format ended right after a "%"; going on would let the loop step past the terminator.
      if (*p == 0) break;
    }
  }
  return kinds;
}

// Writes the unfilled format into buffer, which must hold kMessageTextMax bytes. The message file
// is loaded on the first call, so the first message of a process also pays for reading it.
extern "C" void GetText(int code, char* buffer) {
  SupportState& st = support_state();
  if (!st.message_file_read) load_message_file(st);
  // The built-in text goes in first because it is both the fallback and the measure for the file's
  // text below.
  builtin_or_missing(code, buffer);
  auto it = st.message_file_texts.find(code);
  // A file text is used only if it expects the same values in the same order. Code 1005 expects
  // one string, so "1005 Fault %s (errno=" is accepted and "1005 Fault %d" is ignored; for 1052,
  // "Socket %d sent %s" is ignored too, as "ds" differs from "sd". The ending is not compared: a
  // replacement without the final "errno=" gets no error explanation from LogInfo.
  if (it != st.message_file_texts.end() && format_conversions(it->second.c_str()) == format_conversions(buffer))
    copy_text(buffer, it->second.c_str());
}

// Returns a static string that must not be freed, with its conversions still unfilled. An index
// outside 0 to 24 gives a fixed text and not null, so the result can be printed without a check.
// The message file has no effect on these texts.
extern "C" const char* UserText(int index) {
  // Index 5 has no text.
  if (index < 0 || index >= static_cast<int>(sizeof kUserTexts / sizeof kUserTexts[0]))
    return "UserText: message not found";
  return kUserTexts[index];
}
