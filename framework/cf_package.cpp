// The CF call package: registered last in the run-time's package table.
extern "C" int uCFinit(void) { return 0; }
extern "C" void uCFexit(void) {}
