// bill-peer: attaches the registry of its settings, opens the billing file
// and writes a billing line for the service its argument names, sleeps
// SECONDS, and writes another; run under faketime, the sleep spans days.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "client/statistics.h"
#include "registry/registry_segment.h"
#include "registry/services.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  RegistryHandle* h = SVC_Get(nullptr);
  if (!h) return 1;
  ServiceRecord* s = SVC_Find(h, argv[1]);
  if (!s || Bill_OpenFile(h) != 0) return 1;
  Bill_LogServiceCall(h, s, 0, 0x0100007f);
  sleep(static_cast<unsigned>(std::atoi(argv[2])));
  Bill_LogServiceCall(h, s, 0, 0x0100007f);
  Bill_CloseFile(h);
  std::printf("done\n");
  return 0;
}
