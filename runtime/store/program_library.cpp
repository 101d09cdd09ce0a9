// Program libraries: directories and indexed library files named by BBLIB.
#include "store/program_library.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/config.h"
#include "base/console.h"
#include "base/errors.h"
#include "qrt/byte_order.h"
#include "qrt/config_access.h"
#include "store/program_search.h"

namespace {

// Loads the library list into a fixed table of slots and finds programs there by name. uLIBenv
// frees the old slots and fills them again in list order: a directory by its path, a library file
// with its index hashed into chains. uLIBprog walks the slots in that order and takes the first
// match. A hit gives a positioned descriptor and may also leave a place in a shared segment, which
// uSH_program has to fetch before the next lookup clears it.
constexpr unsigned kBuckets = 211;
constexpr std::size_t kEntryBytes = 24;
constexpr std::size_t kNameBytes = 20;
constexpr std::size_t kMaxDirPath = 670;
constexpr int kSegmentProject = 65;  // 'A'

// A slot owns its descriptor and its attached segment, and free_slot gives both back. The chains
// hold offsets into index, so the two have to be rebuilt together.
struct Slot {
  int fd = -1;        // -1 free, -2 directory, else the library file
  std::string directory;
  std::vector<unsigned char> index;
  std::vector<std::vector<std::size_t>> chains;  // entry offsets into index
  const unsigned char* shm_addr = nullptr;        // the file's segment, read-only
  std::size_t uSH_size = 0;
};

Slot g_slots[kLibrarySlots];
// The program the last lookup found in a segment, 0 for none.
const unsigned char* uSH_mem_slot = nullptr;
std::size_t uSH_mem = 0;
std::size_t uSH_mem_size = 0;

void free_slot(Slot& s) {
  if (s.fd >= 0) close(s.fd);
  if (s.shm_addr) shmdt(s.shm_addr);
  s = Slot{};
}
std::string g_loaded_list;
// Tells a list not yet loaded from one loaded as empty, since the saved text is empty in both
// cases.
bool g_loaded = false;

int next_free() {
  for (int i = 0; i < kLibrarySlots; ++i)
    if (g_slots[i].fd == -1) return i;
  return -1;
}

// Reads up to n bytes; answers how many came.
std::size_t read_some(int fd, unsigned char* p, std::size_t n) {
  // A short or interrupted read is continued; end of file or an error ends the loop, so the caller
  // has to compare the count with what it asked for.
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

}  // namespace

// Shifts in four bits per character and folds the top four bits back into bits 4 to 7, so the next
// shift loses nothing. For "ab" h goes 0x61, then 0x610 + 0x62 = 0x672 = 1650, and 1650 % 211
// gives bucket 173. Bytes above 127 count as negative numbers, whatever the platform's plain char
// is.
unsigned library_bucket(const char* name) {
  uint32_t h = 0;
  for (const char* p = name; *p; ++p) {
    h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    const uint32_t g = h & 0xF0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h % kBuckets;
}

int use_MEM = 0;

int uLIBuse_mem(const char* path, std::size_t size, const unsigned char** address) {
  *address = nullptr;
  struct stat st {};
  if (size == 0 || stat(path, &st) != 0) return 0;
  const key_t key = ftok(path, kSegmentProject);
  if (key == -1) return 0;
  // Without IPC_CREAT this finds an existing segment and makes none; a segment smaller than the
  // file makes the call fail, and the file is read instead.
  const int id = shmget(key, size, 0);
  struct shmid_ds ds {};
  if (id < 0 || shmctl(id, IPC_STAT, &ds) != 0) return 0;
  // Code others could have written is not run: the file is read instead.
  if (ds.shm_perm.uid != st.st_uid || (ds.shm_perm.mode & 022) != 0) return 0;
  void* at = shmat(id, nullptr, SHM_RDONLY);
  if (at == reinterpret_cast<void*>(-1)) return 0;
  *address = static_cast<const unsigned char*>(at);
  return 1;
}

const unsigned char* uSH_program(std::size_t* bytes) {
  // The address and the count are worked out before the state is cleared, as a second call has to
  // answer nullptr. With a segment of 1000 bytes and a program at 200 the count is 800, up to the
  // end of the segment and not of the program.
  const unsigned char* at = uSH_mem_slot ? uSH_mem_slot + uSH_mem : nullptr;
  *bytes = at ? uSH_mem_size - uSH_mem : 0;
  uSH_mem_slot = nullptr;
  uSH_mem = 0;
  return at;
}

void uLIBinit() {
  for (Slot& s : g_slots) s = Slot{};
  uSH_mem_slot = nullptr;
  use_MEM = 0;
}

void uLIBfree() {
  for (Slot& s : g_slots) free_slot(s);
  uSH_mem_slot = nullptr;
  use_MEM = 0;
}

namespace {
// uLIBread of a library file, with the segment that holds its contents
// (nullptr for none), which the slot keeps.
void library_read(int fd, int report, const unsigned char* segment, std::size_t segment_size) {
  // From here the descriptor and the segment belong to this function, so both early returns give
  // them back.
  const int k = next_free();
  if (k < 0) {
    close(fd);
    if (segment) shmdt(segment);
    return;
  }
  unsigned char head[4];
  if (read_some(fd, head, 4) != 4 || be_get(head, 2) != kLibraryMagic) {
    close(fd);
    if (segment) shmdt(segment);
    if (report) uRTERR(kErrBadLibrary);
    uCONstr("\n\rWARNING - BBLIB set up incorrectly!\n\r");
    uCONflush();
    sleep(2);
    return;
  }
  struct stat st {};
  // When fstat fails the size is 0, every entry then counts as outside the file, and the slot
  // stays in use with empty chains.
  const off_t size = fstat(fd, &st) == 0 ? st.st_size : 0;
  Slot& s = g_slots[k];
  s.fd = fd;
  s.shm_addr = segment;
  s.uSH_size = segment_size;
  s.chains.assign(kBuckets, {});
  s.index.assign(static_cast<std::size_t>(be_get(head + 2, 2)), 0);
  // A file cut short inside its index keeps just the bytes that came. With 50 bytes the loop below
  // takes the entries at 0 and 24 and leaves the last two bytes alone.
  s.index.resize(read_some(fd, s.index.data(), s.index.size()));
  // Whole entries only; their names are cut at 20 bytes.
  for (std::size_t at = 0; at + kEntryBytes <= s.index.size(); at += kEntryBytes) {
    unsigned char* e = s.index.data() + at;
    // A name filling the whole field loses its last byte to the NUL, so that hashing and strcmp
    // stop before the offset.
    if (!std::memchr(e, 0, kNameBytes)) e[kNameBytes - 1] = 0;
    const uint64_t offset = be_get(e + kNameBytes, 4);
    if (static_cast<off_t>(offset) >= size) continue;  // points outside the file
    s.chains[library_bucket(reinterpret_cast<const char*>(e))].push_back(at);
  }
}
}  // namespace

void uLIBread(int fd, int report) { library_read(fd, report, nullptr, 0); }

void uLIBenv(const char* list, int report) {
  uLIBfree();
  g_loaded = true;
  g_loaded_list = list ? list : "";
  if (!list || std::strlen(list) < 2) return;
  std::string all = list;
  // The closing ":" lets the loop find the last entry like the others.
  if (all.back() != ':') all += ':';
  std::size_t start = 0;
  for (std::size_t end; (end = all.find(':', start)) != std::string::npos; start = end + 1) {
    std::string entry = all.substr(start, end - start);
    if (entry.empty()) continue;
    if (entry.back() == '.') {
      const int k = next_free();
      if (k < 0) continue;
      // Only the "." goes; the "/" before it has to stay, because uLIBdprog joins directory and
      // name without a separator. "/p/." is kept as "/p/".
      entry.pop_back();
      g_slots[k].fd = -2;
      g_slots[k].directory = entry;
      continue;
    }
    const int fd = open(entry.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    const unsigned char* segment = nullptr;
    use_MEM = fstat(fd, &st) == 0 &&
              uLIBuse_mem(entry.c_str(), static_cast<std::size_t>(st.st_size), &segment);
    library_read(fd, report, segment, segment ? static_cast<std::size_t>(st.st_size) : 0);
  }
}

void library_settings() {
  const char* v = uGETenv("BBLIB");
  const std::string now = v ? v : "";
  // An unset BBLIB and an empty one compare equal, so a change between them loads nothing again.
  if (g_loaded && now == g_loaded_list) return;
  uLIBenv(v, 0);
}

int library_slots_in_use() {
  int n = 0;
  while (n < kLibrarySlots && g_slots[n].fd != -1) ++n;
  return n;
}

int uLIBdprog(const char* directory, const char* name) {
  if (std::strlen(directory) + std::strlen(name) + 2 > kMaxDirPath) return -1;
  std::string path = std::string(directory) + name;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd > 0) return fd;
  if (fd == 0) close(fd);
  const std::string ext = program_extension();
  const std::size_t n = std::strlen(name);
  // A name that already ends in the extension, in either case, gets no second try. With ".bb",
  // "menu" is tried again as "menu.bb", but "menu.BB" is not. The length test keeps the comparison
  // from starting before the name.
  if (ext.empty() || (n >= ext.size() && strcasecmp(name + n - ext.size(), ext.c_str()) == 0))
    return -1;
  fd = open((path + ext).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int uLIBprog(const char* given) {
  uSH_mem_slot = nullptr;
  std::string name = given;
  if (!name.empty() && (name[0] == '%' || name[0] == '#')) name.erase(0, 1);
  // Folding comes before hashing because index names are compared exactly: an entry stored with
  // capitals is found only when BBIGNPROGSCASE is on.
  if (!setting_yes("BBIGNPROGSCASE"))
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (Slot& s : g_slots) {
    if (s.fd == -1) return -1;
    if (s.fd == -2) {
      const int fd = uLIBdprog(s.directory.c_str(), name.c_str());
      if (fd >= 0) return fd;
      continue;
    }
    for (std::size_t at : s.chains[library_bucket(name.c_str())]) {
      const unsigned char* e = s.index.data() + at;
      if (std::strcmp(reinterpret_cast<const char*>(e), name.c_str()) != 0) continue;
      const std::size_t offset = static_cast<std::size_t>(be_get(e + kNameBytes, 4));
      // An offset beyond the segment leaves no address, and the loader reads from the descriptor.
      uSH_mem_slot = s.shm_addr && offset < s.uSH_size ? s.shm_addr : nullptr;
      uSH_mem = uSH_mem_slot ? offset : 0;
      uSH_mem_size = s.uSH_size;
      if (lseek(s.fd, static_cast<off_t>(offset), SEEK_SET) < 0) return -1;
      // The duplicate can be closed while the library stays open, but both share one file
      // position. That is why the seek on the slot's descriptor counts for it, and why a later
      // lookup in the same library moves it too.
      return fcntl(s.fd, F_DUPFD_CLOEXEC, 0);
    }
  }
  return -1;
}
