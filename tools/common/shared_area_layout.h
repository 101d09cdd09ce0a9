// The layout of a new installation: its settings, the master header and the
// total size computed from them, and the table headers written into a new
// main segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qrt/shared_area.h"

struct InstallSettings {
  int users = 16;          // foreground job slots (BBNUSERS)
  int jobs = 0;            // background job slots (-j, BBNJOBS); 0 computed
  int fixed_bg = 0;        // fixed background job slots (-b)
  int files = 100;         // file control entries (BBCHAN, BBNFILES, -f)
  int locks = 50;          // lock entries a partition (BBNLOCKS, -l)
  int umem = 512;          // user memory bytes (BBSMEMORY, -m)
  long shlib = 0;          // procedure library bytes (BBSHLIB)
  int extra_sems = 0;      // lock partitions beyond the first (BBNUMSEMS)
  bool sem_saving = false; // BBNUMSEMS set, or BBSEMOPT
  uint32_t flags = 0;      // kMhdrShlibTrace, kMhdrSwapStacks
  int sys4_slots = 0;      // BBSYS4SLOT
  bool large = false;      // BBLARGEFILES
  bool test_and_set = false;  // BBTESTANDSET, taken only without extra semaphores
  std::string share_file;  // BBSHARE: shared-file mode
  bool shared_file() const { return !share_file.empty(); }
};

// Raises value to the number in text when that is larger; a setting never
// lowers a value.
void raise_setting(int& value, const char* text);
// The settings of a new installation from the configuration accessor, with
// the semaphore and flag rules of an installation: BBNUMSEMS 0 to 1024 gives
// that many extra semaphores and semaphore saving, BBSEMOPT Y or N switches
// saving, shared-file mode has neither.
InstallSettings read_install_settings();

// Fills the master header from the settings and returns the total size in
// bytes (the main segment, or the shared file including its 2100 anchor
// bytes).
std::size_t calc_mem_required(const InstallSettings& s, M_HDR& hdr);

// The table positions of a main segment.
struct TablePtrs {
  unsigned char* job = nullptr;
  unsigned char* lock = nullptr;
  unsigned char* lockq = nullptr;
  unsigned char* fc = nullptr;
  unsigned char* shlib = nullptr;
  unsigned char* umem = nullptr;
  SEMREC* sems = nullptr;
  unsigned char* swap = nullptr;
};
TablePtrs shmem_ptr(unsigned char* main, const M_HDR& hdr);
// The table headers of a new main segment: job slots, reserved slots and
// foreground slots; entries a lock partition; the lock queue count; file
// control entries; the user memory size.
void set_hdr_values(const TablePtrs& t, const M_HDR& hdr, int sys4_slots, int umem_bytes);
