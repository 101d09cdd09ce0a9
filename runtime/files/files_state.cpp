#include "files/files_state.h"

#include <unistd.h>

#include "files/printers.h"
#include "files/procedure_library.h"

constinit FilesState files_state;

void files_state_reset() {
  // The link table's descriptor is the only host resource the record holds.
  if (files_state.lnfd > 0) close(files_state.lnfd);
  files_state = FilesState{};
  // The private library area of BBSHLIBFILE is its module's.
  uSL_cleanup();
  printers_reset();
}
