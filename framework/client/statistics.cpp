// Statistics and billing. See statistics.h.
#include "client/statistics.h"

#include <arpa/inet.h>
#include <sys/time.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "registry/client_contexts.h"
#include "registry/instances.h"
#include "registry/registry_heap.h"
#include "registry/service_descriptions.h"
#include "registry/services.h"
#include "support/ini_reader.h"
#include "support/log_files.h"
#include "support/log_writer.h"
#include "support/os_calls.h"

namespace {

// Appends binary load and call records to statistics files, prints such files as text, and writes
// a billing line per service call. The functions share the one StatsState behind st(), which holds
// the open files. Stats_general and Stats_service choose the statistics files, and the log
// functions write nothing until one is open. Bill_OpenFile must succeed before Bill_LogServiceCall
// writes, and that call renews the file through Check4NewFile inside the billing critical section.
// Stats_Dump reads by the byte offsets the log functions produce, so a change of layout must be
// made on both sides.
constexpr int kMsgCloseFailed = 1115;
constexpr int kMsgStatsOpen = 1185;
constexpr int kMsgBillingOpen = 1118;
constexpr int kNameField = 32;
constexpr int kContextBytes = 16;
constexpr int kDelimiterMax = 80;
constexpr int kSecondsPerDay = 86400;
constexpr int kRunBusy = 1;
constexpr int kServerStatsValues = 6;
constexpr int kContextMax = 10240;  // the client context values read

// One open file shared by the services that log to the same path. users counts the entries of
// StatsState::services that point here; the FILE is closed when it reaches 0, since the shared_ptr
// frees only the object.
struct ServiceStats {
  FILE* file = nullptr;
  std::string name;
  int users = 0;
};

struct StatsState {
  FILE* general = nullptr;
  int interval = 0;
  std::map<int32_t, std::shared_ptr<ServiceStats>> services;  // by the service's offset
  FILE* billing = nullptr;
  time_t billing_opened = 0;
  // 0 means the billing file is not renewed by age.
  long renew_seconds = 0;
  std::string delimiter;
  int billing_section = 0;  // the critical section of the billing lines
};

StatsState& st() {
  static StatsState s;
  return s;
}

void put32(std::string& r, uint32_t v) {
  for (int i = 0; i < 4; ++i) r += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& r, uint16_t v) {
  r += static_cast<char>(v & 0xFF);
  r += static_cast<char>(v >> 8);
}
// The top byte is widened to unsigned before the shift, so it cannot run into the sign bit of an
// int.
uint32_t get32(const unsigned char* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }

// Builds 4 + 2 + 2 + 1 + 3 = 12 bytes, which puts the type at offset 8, where Stats_Dump looks for
// it.
std::string head(char type) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::string r;
  put32(r, static_cast<uint32_t>(tv.tv_sec));
  put16(r, static_cast<uint16_t>(tv.tv_usec / 1000));
  put16(r, 0);
  r += type;
  r.append(3, '\0');
  return r;
}

// An offset from the registry's base gives a key that does not depend on the address the registry
// has in this process.
int32_t off(RegistryHandle* h, const void* p) {
  return static_cast<int32_t>(static_cast<const char*>(p) - static_cast<const char*>(h->base));
}

void detach(int32_t key) {
  auto it = st().services.find(key);
  if (it == st().services.end()) return;
  // This copy keeps the entry alive after the erase, so its count and file can still be used.
  std::shared_ptr<ServiceStats> f = it->second;
  st().services.erase(it);
  if (--f->users == 0 && f->file && std::fclose(f->file) != 0)
    LogInfo(kLogAlways, kMsgCloseFailed, "Error closing stats file", errno);
}

std::string ip_text(uint32_t ip) {
  in_addr a{};
  a.s_addr = ip;
  char b[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &a, b, sizeof b) ? b : "unknown";
}

std::string setting(const char* key) {
  char v[512] = {};
  int n = sizeof v;
  // n passes the buffer size in; a 0 found in it afterwards counts as no setting.
  HCAgetenv(key, v, &n);
  return n ? v : "";
}

bool open_billing() {
  StatsState& s = st();
  const std::string base = setting("BillingFile");
  if (base.empty()) return false;
  char name[1024];
  LogFileNameDate(base.c_str(), name, sizeof name);
  s.billing = std::fopen(name, "a");
  if (!s.billing) {
    LogInfo(kLogAlways, kMsgBillingOpen, name, errno);
    return false;
  }
  s.billing_opened = std::time(nullptr);
  const std::string days = setting("BillingDays");
  // 7 days give 604800 seconds. Without the setting the earlier period stays in force.
  if (!days.empty()) s.renew_seconds = std::atol(days.c_str()) * kSecondsPerDay;
  s.delimiter = setting("BillingDelimiter").substr(0, kDelimiterMax);
  return true;
}

}  // namespace

int stats_general_interval() { return st().general ? st().interval : 0; }

void reset_statistics() {
  StatsState& s = st();
  if (s.general) std::fclose(s.general);
  std::map<int32_t, std::shared_ptr<ServiceStats>> all;
  all.swap(s.services);
  // A shared file is closed once, when the last of its services is counted off.
  for (auto& [key, f] : all)
    if (--f->users == 0 && f->file) std::fclose(f->file);
  if (s.billing) std::fclose(s.billing);
  s = StatsState{};
}

extern "C" {

int Stats_general(int interval, const char* path) {
  StatsState& s = st();
  if (s.general) std::fclose(s.general);
  // Cleared before the checks, so an empty path, a zero interval or a failed open all leave the
  // general statistics off.
  s.general = nullptr;
  s.interval = 0;
  if (!path || !*path || interval == 0) return 0;
  s.general = std::fopen(path, "ab");
  if (!s.general) {
    LogInfo(kLogAlways, kMsgStatsOpen, path, errno);
    return 1;
  }
  s.interval = interval;
  return 0;
}

int Stats_log_general(RegistryHandle* h, int connections) {
  StatsState& s = st();
  if (!s.general || !h) return 0;
  int used = 0, free_bytes = 0, largest = 0, count = 0;
  SVC_MemCheck(h, &used, &free_bytes, &largest, &count, 0);
  int busy = 0, instances = 0, started = 0;
  for (ServerRecord* sv = SVC_Servers(h); sv; sv = SVR_Next(h, sv)) {
    int32_t values[kServerStatsValues];
    SVR_Stats(h, sv, values);
    instances += values[0];
    started += values[2];
    for_each_instance(h, sv, [&](InstanceRecord* in) { busy += in->mode == kRunBusy; });
  }
  // The head and five 32-bit values make 12 + 20 = 32 bytes, the size Stats_Dump expects for type
  // G.
  std::string r = head('G');
  put32(r, static_cast<uint32_t>(used));
  put32(r, static_cast<uint32_t>(connections));
  put32(r, static_cast<uint32_t>(busy));
  put32(r, static_cast<uint32_t>(instances));
  put32(r, static_cast<uint32_t>(started));
  std::fwrite(r.data(), 1, r.size(), s.general);
  std::fflush(s.general);
  return 0;
}

int Stats_service(RegistryHandle* h, const char* pattern, const char* path) {
  if (!h) return 0;
  const bool all = pattern && std::strcmp(pattern, "*") == 0;
  std::shared_ptr<ServiceStats> file;
  int n = 0;
  for (ServerRecord* sv = SVC_Servers(h); sv; sv = SVR_Next(h, sv))
    for (ServiceRecord* v = SVR_Services(h, sv); v; v = SVC_Next(h, v)) {
      if (!all && (!pattern || std::strcmp(SVC_Name(h, v), pattern) != 0)) continue;
      ++n;
      const int32_t key = off(h, v);
      // Detaching comes first even when a new path follows, so a service has at most one file. If
      // it was the last user of that path, the file is closed here and opened again below.
      detach(key);
      if (!path || !*path) continue;
      if (!file) {
        // An open file is found by comparing path texts, so two spellings of one path get two
        // streams.
        for (auto& [k, f] : st().services)
          if (f->name == path) file = f;
      }
      if (!file) {
        file = std::make_shared<ServiceStats>();
        file->name = path;
        file->file = std::fopen(path, "ab");
        if (!file->file) {
          LogInfo(kLogAlways, kMsgStatsOpen, path, errno);
          // The service at hand is already detached and counted; the services after it keep the
          // files they had.
          return n;
        }
      }
      ++file->users;
      st().services[key] = file;
    }
  return n;
}

int Stats_log_service(RegistryHandle* h, InstanceRecord* in, ServiceRecord* service, uint32_t ip, int port) {
  if (!h || !service) return 0;
  auto it = st().services.find(off(h, service));
  if (it == st().services.end() || !it->second->file) return 0;
  std::string r = head('S');
  std::string name(SVC_Name(h, service));
  // A name of 32 or more characters fills the field without a NUL, which is why Stats_Dump bounds
  // it with strnlen.
  name.resize(kNameField, '\0');
  r += name;
  const int32_t since = service->last_start;
  put32(r, static_cast<uint32_t>(since));
  put32(r, static_cast<uint32_t>(registry_now(h) - since));
  put32(r, static_cast<uint32_t>(in ? in->context_client_id : 0));
  r.append(reinterpret_cast<const char*>(&ip), 4);  // network order, as it is
  put32(r, static_cast<uint32_t>(port));
  put32(r, static_cast<uint32_t>(in ? in->log_id : 0));
  char ctx[kContextMax] = {};
  if (in) CTX_gather_context2(h, SVC_Server(h, service), in->client_id, ctx, sizeof ctx);
  // The whole context is gathered but only its first 16 bytes are written. Without an instance
  // they are NUL.
  r.append(ctx, kContextBytes);
  std::fwrite(r.data(), 1, r.size(), it->second->file);
  std::fflush(it->second->file);
  return 0;
}

int Stats_Dump(const char* path, const char* delimiter, FILE* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::fprintf(stderr, "Unable to open input file %s\n", path);
    return 1;
  }
  const std::string d = delimiter ? delimiter : ",";
  unsigned char rec[kStatsService];
  for (;;) {
    // Reading 0 bytes at a record boundary is the normal end of the file.
    const std::size_t got = std::fread(rec, 1, kStatsHead, f);
    if (got == 0) break;
    const char type = static_cast<char>(rec[8]);
    // 20 more bytes for G, 72 for S, and 0 for an unknown type.
    const std::size_t rest = type == 'G' ? kStatsGeneral - kStatsHead : type == 'S' ? kStatsService - kStatsHead : 0;
    // A cut record ends the whole process instead of returning, which matters to callers other
    // than a command-line tool.
    if (got != kStatsHead || (rest && std::fread(rec + kStatsHead, 1, rest, f) != rest)) {
      std::fprintf(stderr, "Error reading file %s - errno = %d\n", path, errno);
      std::exit(1);
    }
    // Only the head of an unknown record has been consumed, so reading goes on 12 bytes further.
    if (!rest) {
      std::fprintf(stderr, "Unknown record type %c\n", type);
      continue;
    }
    const time_t secs = static_cast<time_t>(get32(rec));
    tm t{};
    gmtime_r(&secs, &t);
    // The time is printed in UTC and without its date, while billing lines use local time.
    std::fprintf(out, "%02d:%02d:%02d.%03u%s%c", t.tm_hour, t.tm_min, t.tm_sec, rec[4] | rec[5] << 8, d.c_str(), type);
    if (type == 'G') {
      for (int i = 0; i < 5; ++i) std::fprintf(out, "%s%d", d.c_str(), static_cast<int32_t>(get32(rec + 12 + 4 * i)));
    } else {
      const std::string name(reinterpret_cast<const char*>(rec + 12), strnlen(reinterpret_cast<const char*>(rec + 12), kNameField));
      uint32_t ip;
      // Offset 56 is 12 + 32 + three 4-byte values. The address is copied as it stands because it
      // was stored in network order, not through put32.
      std::memcpy(&ip, rec + 56, 4);
      std::fprintf(out, "%s%-32s%s%d%s%d%s%d%s%s%s%d%s%d%s[", d.c_str(), name.c_str(), d.c_str(),
                   static_cast<int32_t>(get32(rec + 44)), d.c_str(), static_cast<int32_t>(get32(rec + 48)), d.c_str(),
                   static_cast<int32_t>(get32(rec + 52)), d.c_str(), ip_text(ip).c_str(), d.c_str(),
                   static_cast<int32_t>(get32(rec + 60)), d.c_str(), static_cast<int32_t>(get32(rec + 64)), d.c_str());
      for (int i = 0; i < kContextBytes; ++i) {
        const unsigned char c = rec[68 + i];
        if (std::isprint(c)) std::fputc(c, out);
        else std::fprintf(out, "\\%02x", c);
      }
      std::fputs("] ", out);
    }
    std::fputc('\n', out);
  }
  std::fclose(f);
  return 0;
}

int Bill_OpenFile(RegistryHandle*) {
  st().delimiter.clear();
  return open_billing() ? 0 : 1;
}

int Bill_CloseFile(RegistryHandle*) {
  StatsState& s = st();
  if (s.billing) std::fclose(s.billing);
  s.billing = nullptr;
  return 0;
}

int Check4NewFile(RegistryHandle*) {
  StatsState& s = st();
  // Renewal needs an open file, a positive period and an age above it; an age equal to the period
  // does not renew.
  if (!s.billing || s.renew_seconds <= 0 || std::time(nullptr) - s.billing_opened <= s.renew_seconds) return 0;
  std::fclose(s.billing);
  s.billing = nullptr;
  open_billing();
  return 0;
}

int Bill_LogServiceCall(RegistryHandle* h, ServiceRecord* service, int client_id, uint32_t ip) {
  StatsState& s = st();
  if (!s.billing || !h || !service) return 0;
  HCAEnterCriticalSection(&s.billing_section);
  // Runs inside the critical section, so a call that is writing its line here does not have the
  // file closed under it. If the renewal fails, billing is null and the section must be left
  // before returning.
  Check4NewFile(h);
  if (!s.billing) {
    HCALeaveCriticalSection(&s.billing_section);
    return 0;
  }
  const time_t now = std::time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  char date[32], clock[16];
  std::strftime(date, sizeof date, "%d %b %Y", &t);
  std::strftime(clock, sizeof clock, "%H:%M:%S", &t);
  const std::string& d = s.delimiter;
  const std::string name = SVC_Name(h, service);
  std::string line = d.empty() ? std::string(date) + " " + clock + " " + ip_text(ip) + " Service:" + name + " "
                               : std::string(date) + d + clock + d + ip_text(ip) + d + name;
  if (line.size() > kBillingLineMax) line.resize(kBillingLineMax);
  // Without this service in the registry the line holds only the date, time, address and service
  // name.
  if (ServiceRecord* billing = SVC_Find(h, "hvbilling")) {
    DataItem* items[kMaxItems];
    const int n = SVC_GetDataItems(h, billing, items, kItemsInput);
    for (int i = 0; i < n; ++i) {
      char item[kDataNameMax] = {};
      if (DATA_GetName(h, items[i], item) != 0) continue;
      char value[kContextMax] = {};
      // A value that is not found becomes empty but still adds its piece, so with a delimiter the
      // later columns keep their places.
      if (CTX_GetContextByName(h, SVC_Server(h, service), client_id, item, value, sizeof value) != 1) value[0] = 0;
      const std::string piece = d.empty() ? std::string(item) + "='" + value + "' " : d + value;
      // A piece is added whole or not at all, and the first that does not fit ends the list: 250
      // characters plus a piece of 10 exceed 256. The newline comes on top of the limit.
      if (line.size() + piece.size() > kBillingLineMax) break;
      line += piece;
    }
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), s.billing);
  std::fflush(s.billing);
  HCALeaveCriticalSection(&s.billing_section);
  return 0;
}

}  // extern "C"
