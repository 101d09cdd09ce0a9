#include "files/files_state.h"

FilesState files_state;

void files_state_reset() { files_state = FilesState{}; }
