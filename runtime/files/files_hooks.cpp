/*
 * Keeps the single FilesHooks record, built on the first call.
 */
#include "files/files_hooks.h"

FilesHooks& files_hooks() {
  static FilesHooks hooks;
  return hooks;
}
