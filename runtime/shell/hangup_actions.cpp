#include "shell/hangup_actions.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/base_state.h"
#include "base/errors.h"
#include "base/input_timeout.h"
#include "base/signals.h"
#include "interp/for_gosub.h"
#include "interp/interp_state.h"
#include "interp/program_linkage.h"
#include "interp/registers.h"
#include "screen/line_reader.h"
#include "shell/program_commands.h"

namespace {

// A job that waited at the keyboard leaves its line read unfinished.
void leave_keyboard_wait() {
  if (!uKBwait) return;
  uSig15 = 0;
  u27kill();
  uKBwait = 0;
  uTOcancel();
}

}  // namespace

int hangup_act(int action) {
  const char* text = interp_state.hangup_target;
  switch (action) {
    case kHangupSwap:
    case kHangupChain:
    case kHangupRun: {
      // A later hang-up runs the action again.
      install_hangup_signal();
      leave_keyboard_wait();
      uSLIT(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
      if (action == kHangupSwap) uSWAP();
      else if (action == kHangupChain) uCHAIN();
      else uRUNF();
      throw LoopJump{kLoopResumeTarget, 0};
    }
    case kHangupInterrupt:
      SUP_signal(SIGINT, uIKEY);
      op_ikey = 0;
      // Kind 1 is the quit key; any other an interrupt, as typed.
      if (std::atoi(text) == 1) uKBDQKEY();
      else uKBDIKEY();
      return 1;
    case kHangupGoto:
    case kHangupGosub: {
      const int node = interp_state.hangup_node;
      if (node <= 0) return 0;
      leave_keyboard_wait();
      if (action == kHangupGoto) goto_node(node);
      else gosub_node(node);
      throw LoopJump{kLoopResumeTarget, 0};
    }
    default:
      return 0;
  }
}
