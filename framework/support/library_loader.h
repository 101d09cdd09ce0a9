// Loading shared libraries by name for the framework.
#pragma once

constexpr int kLoaderErrorMax = 256;  // the error buffers below

extern "C" {
// A name with a "." is loaded as given; one without, or one whose load
// fails, is tried again with ".so" appended. The handle, or null with the
// loader's text in error.
void* HVLoadLibrary(const char* name, char* error);
// The symbol's address, or null with the text in error ("handle is NULL"
// for a null handle).
void* HVGetProcAddress(void* handle, const char* symbol, char* error);
}
