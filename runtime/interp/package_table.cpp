// The package table and start-up registration.
#include "interp/package_table.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/dialects.h"
#include "compiler/translator_state.h"
#include "interp/builtin_routines.h"
#include "interp/call_escape.h"
#include "interp/engine.h"
#include "interp/interp_hooks.h"
#include "interp/shared_libraries.h"
#include "qrt/config_access.h"

namespace {
constexpr int kCalbrixLibrary = 449;
constexpr int kMaxRoutines = 128;
constexpr int kSharedLibraryBase = 65;
}  // namespace

// Slots of packages whose modules are not part of the run-time yet stay
// empty; the framework's initialiser is the last filled slot.

namespace {
uint32_t name_hash(const char* n) {
  uint32_t h = 2166136261u;
  for (; *n; ++n) h = (h ^ static_cast<unsigned char>(*n)) * 16777619u;
  return h;
}

// The slot of name n (hash h) in a set of slots (a power of two): the one
// holding n, or the empty one where it would go.
const char** name_slot(const char** slots, uint32_t count, const char* n, uint32_t h) {
  for (uint32_t i = h & (count - 1);; i = (i + 1) & (count - 1))
    if (!slots[i] || std::strcmp(slots[i], n) == 0) return &slots[i];
}


const char* routine_name_of(int id) { return packages[id / kMaxRoutines].names[id % kMaxRoutines]; }

// The slot of the registered routine name n (hash h): the one holding it, or
// the empty one where it would go.
uint16_t& routine_slot(const char* n, uint32_t h) {
  const uint32_t mask = package_routine_slots_used - 1;
  for (uint32_t i = h & mask;; i = (i + 1) & mask) {
    uint16_t& slot = package_routine_slots[i];
    if (slot == 0 || std::strcmp(routine_name_of(slot - 1), n) == 0) return slot;
  }
}

// Makes the set use twice as many slots, each name in its new place.
void double_routine_slots() {
  const uint32_t used = package_routine_slots_used;
  std::vector<uint16_t> ids;
  ids.reserve(package_routine_names);
  for (uint32_t i = 0; i < used; ++i)
    if (package_routine_slots[i] != 0) ids.push_back(package_routine_slots[i]);
  std::fill_n(package_routine_slots, used, uint16_t{0});
  package_routine_slots_used = 2 * used;
  for (uint16_t id : ids) {
    const char* n = routine_name_of(id - 1);
    routine_slot(n, name_hash(n)) = id;
  }
}
uint16_t& routine_slot(const char* n) { return routine_slot(n, name_hash(n)); }

// The hashes of the names of the package being registered, made by
// names_free and used by add behind it.
uint32_t new_name_hashes[kMaxRoutines];

// The names of a new package: none known already, none twice in the list.
bool names_free(int count, const char* const* names) {
  if (count < 0 || count > kMaxRoutines || (count > 0 && !names)) return false;
  const char* seen[2 * kMaxRoutines] = {};
  for (int i = 0; i < count; ++i) {
    if (!names[i]) continue;
    const uint32_t h = name_hash(names[i]);
    if (routine_slot(names[i], h) != 0) return false;
    const char** slot = name_slot(seen, 2 * kMaxRoutines, names[i], h);
    if (*slot) return false;
    *slot = names[i];
    new_name_hashes[i] = h;
  }
  return true;
}

// Registers a package whose names names_free has just passed.
int add(const char* name, int library, PackageDispatcher d, int count, const char* const* names) {
  if (npak >= kMaxPackages) return -1;
  PackageRecord& r = packages[npak];
  std::memset(r.name, 0, sizeof r.name);
  if (name) std::memcpy(r.name, name, strnlen(name, kPackageNameLen - 1));
  r.library = library;
  r.dispatcher = d;
  r.count = count;
  r.names = names;
  r.starts_no_child = false;
  while (2 * (package_routine_names + static_cast<uint32_t>(count)) > package_routine_slots_used &&
         package_routine_slots_used < static_cast<uint32_t>(kRoutineNameSlots))
    double_routine_slots();
  for (int i = 0; i < count; ++i) {
    if (!names[i]) continue;
    ++package_routine_names;
    routine_slot(names[i], new_name_hashes[i]) = static_cast<uint16_t>(npak * kMaxRoutines + i + 1);
    const auto first = static_cast<unsigned char>(names[i][0]);
    const uint64_t bit = routine_length_bit(std::strlen(names[i]));
    package_routine_lengths[first] |= bit;
    if (library == kCalbrixLibrary) {
      package_calbrix_lengths[first] |= bit;
      // Without the test yet every name counts as one found outside the mode.
      const auto outside = interp_hooks().calbrix_allowed_outside;
      if (!outside || outside(names[i])) package_calbrix_outside_lengths[first] |= bit;
    }
  }
  ++npak;
  return 0;
}
}  // namespace

extern "C" int USRinit(const char* name, PackageDispatcher dispatcher, int count,
                       const char* const* names) {
  if (!name || !name[0] || !dispatcher) return -1;
  char cut[kPackageNameLen] = {};
  std::memcpy(cut, name, strnlen(name, kPackageNameLen - 1));
  if (package_index(cut) >= 0 || !names_free(count, names)) return -1;
  return add(cut, 0, dispatcher, count, names);
}

extern "C" int USRinit2(int number, PackageDispatcher dispatcher, int count,
                        const char* const* names) {
  if (!dispatcher || !names_free(count, names)) return -1;
  return add(nullptr, number, dispatcher, count, names);
}

bool uUSRstarts_no_child(const char* name) {
  const int p = package_index(name);
  if (p < 0) return false;
  packages[p].starts_no_child = true;
  return true;
}

void uUSRstartup() {
  // The built-in routines are always package 0.
  uBINinit();
  for (PackageInit init : interp_hooks().package_init)
    if (init) init();
  set_escape(op::esc(op::CALL), uCALL);
}

int package_index(const char* name) {
  for (int p = 0; p < npak; ++p)
    if (packages[p].name[0] && strcasecmp(packages[p].name, name) == 0) return p;
  return -1;
}

int uUSRproc(const char* name, int* id, int hide_underscore, char* first) {
  if (hide_underscore && name[0] == '_') return 0;
  // The entries of the shared program libraries come first.
  if (const int entry = uSLis_entry(name); entry >= 0) {
    if (id) *id = entry;
    if (first) *first = name[0];
    return 1;
  }
  if (!(package_routine_lengths[static_cast<unsigned char>(name[0])] & routine_length_bit(std::strlen(name)))) return 0;
  // A name belongs to one package at most (registration refuses a second).
  const uint16_t slot = routine_slot(name);
  if (slot == 0) return 0;
  const int found = slot - 1;
  // A Calbrix routine outside the mode only when the module allows it there.
  if (packages[found / kMaxRoutines].library == kCalbrixLibrary && !is_CLBX &&
      !(interp_hooks().calbrix_allowed_outside && interp_hooks().calbrix_allowed_outside(name)))
    return 0;
  if (id) *id = found;
  if (first) *first = routine_name_of(found)[0];
  return 1;
}

RoutineNameLengths uUSRname_lengths() { return {package_routine_lengths, uSLentry_lengths()}; }

int uUSRpdet(int id, char* name, int* library) {
  int p = id / kMaxRoutines;
  if (p >= kSharedLibraryBase) {
    if (name) std::strcpy(name, "SHLIB");
    if (library) *library = 0;
    return 2;
  }
  if (p < 0 || p >= npak) {
    if (name) name[0] = '\0';
    if (library) *library = 0;
    return -1;
  }
  if (name) std::strcpy(name, packages[p].name);
  if (library) *library = packages[p].library;
  return id & (kMaxRoutines - 1);
}

bool uIsCLBXMod(int index) {
  return index >= 0 && index < npak && packages[index].library == kCalbrixLibrary;
}

int uIN_str(const char* text, const char* word) {
  if (!text) text = uGETenv("BBEXTENSION");
  if (!text || !word) return 0;
  return strcasestr(text, word) ? -1 : 0;
}

void reset_package_table() {
  std::memset(packages, 0, sizeof packages);
  std::fill_n(package_routine_slots, package_routine_slots_used, uint16_t{0});
  package_routine_slots_used = kFirstRoutineNameSlots;
  package_routine_names = 0;
  std::memset(package_routine_lengths, 0, sizeof package_routine_lengths);
  std::memset(package_calbrix_lengths, 0, sizeof package_calbrix_lengths);
  std::memset(package_calbrix_outside_lengths, 0, sizeof package_calbrix_outside_lengths);
  npak = 0;
}
