// Socket package: no sockets exist until the package is built.
#include "packages/socket_package.h"

void uSOCKcleanup() {}
