/*
 * Keeps the current and previous names in two strings. A change saves the current name before
 * overwriting it and then calls the program_named hook, which so finds both updated; uSETlpnam
 * calls no hook. Returned pointers may become invalid at the next change.
 */
#include "base/program_name.h"

#include "base/base_hooks.h"

namespace {
constexpr const char* kScratch = "SCRATCH";
std::string g_prognam;
std::string g_lastprog = kScratch;
}  // namespace

const char* uUprognam() { return g_prognam.c_str(); }
const char* uLASTprog() { return g_lastprog.c_str(); }
void uSETlpnam() { g_lastprog = kScratch; }

void push_program_name(const std::string& name) {
  g_lastprog = g_prognam;
  g_prognam = name;
  if (base_hooks().program_named) base_hooks().program_named();
}

void program_name_after_new() {
  g_lastprog = g_prognam.empty() ? std::string(kScratch) : g_prognam;
  g_prognam = kScratch;
  if (base_hooks().program_named) base_hooks().program_named();
}
