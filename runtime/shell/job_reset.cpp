/*
 * Takes one process from a finished job to a fresh one: the workspace goes first, then the layers'
 * and packages' state, then what the job itself had set, and the hooks are filled again at the
 * end.
 */
#include "shell/job_reset.h"

#include "base/base_state.h"
#include "base/config.h"
#include "base/edit_buffer.h"
#include "base/program_key.h"
#include "base/program_name.h"
#include "compiler/compiler_state.h"
#include "files/files_state.h"
#include "interp/interp_state.h"
#include "packages/calbrix/calbrix_mode.h"
#include "packages/datrova/dtv_hooks.h"
#include "packages/linkvane/lkv_hooks.h"
#include "packages/m47/m47_support.h"
#include "packages/odbc/qdm_package.h"
#include "packages/remote_ide.h"
#include "screen/screen_state.h"
#include "shell/hot_keys.h"
#include "shell/layer_hooks.h"
#include "shell/shell_state.h"
#include "store/store_state.h"

void job_reset() {
  // Needs WkSpc.base as the old job left it, so it stands before the resets.
  if (WkSpc.base) uWkSpcDestroy();
  base_state_reset();
  store_state_reset();
  files_state_reset();
  screen_state_reset();
  compiler_state_reset();
  interp_state_reset();
  shell_state_reset();
  qdm_state_reset();
  dtv_hooks_reset();
  lkv_hooks_reset();
  calbrix_reset();
  m47_reset();
  remote_ide_reset();
  config_clear();
  hot_reset();
  push_program_name("");
  uSETlpnam();
  set_program_key("");
  uSET_edit_buf("");
  uSEReplaceReset();
  set_listed_node(-1);
  // Last, so no reset above can undo the slots.
  install_layer_hooks();
}
