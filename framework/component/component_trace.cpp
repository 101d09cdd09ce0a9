// The component's trace, its language and binding version, and its own log
// lines.
#include <csignal>
#include <cstdlib>
#include <string>

#include "component/component_state.h"
#include "component/debug_mode.h"
#include "registry/services.h"
#include "support/ini_reader.h"
#include "support/log_writer.h"

namespace {

constexpr int kTraceLevel = 3;
constexpr int kTraceBit = 2;
constexpr int kSvcProblem = 1022;

struct LangInfo {
  const char* name;
  char ebcdic;
};

const LangInfo kLanguages[] = {
    {"internal", 0}, {"MF", 0},    {"ACU", 0},  {"RM", 1},     {"COBOL400", 1}, {"RPG", 1},        {"C", 0},   {"QRT", 0},
    {"Java", 0},     {"Remote", 0}, {"OEM", 0}, {"COBSQLIO", 0}, {"JAVASCRIPT", 0}, {"KMW", 0}, {"QRW", 0},
};

// A failure is only logged; the signal then keeps its earlier handling and the process goes on.
void ignore_signal(int sig, const char* name) {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  if (sigaction(sig, &sa, nullptr) != 0) LogInfo(kLogAlways, 1023, name, 0);
}

// Decides the trace once: LOGLEVEL, when set, is the log level, and its bit
// value 2 turns the trace on. SIGHUP is ignored from then on, and SIGINT
// too unless CompIgnSigInt says otherwise (or SVCDBG ran first).
void CbindDebug(ComponentState& st) {
  char level[16];
  int size = sizeof level;
  HCAgetenv("LOGLEVEL", level, &size);
  // Leaves the undecided value -1 even when LOGLEVEL is not set; otherwise CbindLog would come
  // back here on every trace call.
  st.trace = 0;
  if (size) {
    const int n = std::atoi(level);
    LogDebugInfo(n);
    // Only the bit counts, not the size of the number: 3 turns the trace on (3 & 2 is 2), while 4
    // leaves it off although it is the higher log level.
    st.trace = (n & kTraceBit) != 0;
  }
  ignore_signal(SIGHUP, "sigaction (SIGHUP...");
  if (st.trap_sigint) {
    char value[16];
    int vsize = sizeof value;
    HCAgetenv("CompIgnSigInt", value, &vsize);
    // An unset variable counts as yes. Any first letter other than Y or y leaves SIGINT as it was.
    if (!vsize || value[0] == 'Y' || value[0] == 'y') ignore_signal(SIGINT, "sigaction (SIGINT...");
  }
}

}  // namespace

void CbindLog(const char* text) {
  ComponentState& st = component_state();
  if (st.trace < 0) CbindDebug(st);
  if (st.trace) LogInfo(kTraceLevel, 1057, text, 0);
}

extern "C" {

int SVCINIT(const char* language, int, int version) {
  CbindLog("SVCINIT start");
  ComponentState& st = component_state();
  // A null or unknown language matches no entry, so useebcdic keeps its earlier value.
  for (const LangInfo& l : kLanguages)
    if (language && SVC_cbeq(l.name, language)) st.useebcdic = l.ebcdic;
  CbindLog("SVCINIT end");
  return SVCSETVER(version);
}

int SVCSETVER(int version) {
  if (version != 0 && version != 1) {
    LogInfo(kLogAlways, kSvcProblem, "SVCSETVER", 0);
    return 1;
  }
  component_state().CbindVersion = version;
  return 0;
}

// Debug lines are written only while the log's debug flag is set; the result is 0 either way.
int SVCLOG(const char* text, int debug) {
  if (!debug) LogInfo(kLogAlways, 1095, text, 0);
  else if (GetLogDebugFlag() != 0) LogInfo(0, 1095, text, 0);
  return 0;
}

int svcebcdic(void) { return component_state().useebcdic; }

int SVCDBG(const char* script) {
  ComponentState& st = component_state();
  // Must come before the CbindLog below, because the first trace is what sets up the signals. If a
  // trace has already run, clearing it here changes nothing.
  st.trap_sigint = 0;
  CbindLog("SVCDBG start");
  // Hands over the functions kept by SVCDBG_IO again, since reset_debug_mode clears the debug
  // layer's own copies.
  DBG_IO(st.dbg_output, st.dbg_input);
  int code = 0;
  DBG_Init(script, &code);
  // 0 when the script is open, 1 when it could not be opened, 2 when there is no registry.
  return code;
}

void SVCDBG_IO(SVCDebugOutput output, SVCDebugInput input) {
  ComponentState& st = component_state();
  st.dbg_output = output;
  st.dbg_input = input;
  DBG_IO(output, input);
}

}  // extern "C"
