// A stand-in for the foreign-file package "ICOBOL", registered under that
// name in place of the real one: it records every call with its key number
// and serves the records and statuses the test gives. START goes back to
// the first record; NEXT gives the scripted statuses first (a status of 3
// or -3 gives no record), then the records in order, then 1 (the end of
// the index, as every reader of the package reports it); GET gives its
// scripted status, and with 0 the first record; OPEN gives the handle set.
//
// No package of the system serves JASPIN files; a site supplies one. With
// serve_jaspin, a package "JASPIN" of that site's routines is registered
// beside the stand-in: CHOPEN gives the handle set, CHREAD the first record
// and the status read_status, or, when the test gives records by pointer,
// the record of the pointer asked for (status 1 for a pointer it lacks).
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "interp/interp_hooks.h"
#include "interp/package_table.h"
#include "packages/foreign/foreign_package.h"
#include "qrt/usr_interface.h"

namespace qrt_test {

class ForeignStandIn {
 public:
  static inline std::vector<std::string> calls;
  static inline std::vector<std::string> records;
  static inline std::vector<int> next_statuses;
  static inline int get_status = 0;
  static inline int handle = 7;
  static inline int read_status = 0;
  static inline std::map<int, std::string> by_pointer;

  // Every package of the build, with the stand-in in the foreign-file
  // package's place; remove() gives the place back.
  static void install() {
    calls.clear();
    records.clear();
    next_statuses.clear();
    get_status = 0;
    handle = 7;
    read_status = 0;
    by_pointer.clear();
    at_ = 0;
    jaspin_ = false;
    swap(IC_Init, init);
  }
  static void remove() { swap(init, IC_Init); }
  static void serve_jaspin(bool on) {
    jaspin_ = on;
    reset_package_table();
    uUSRstartup();
  }

 private:
  static inline bool jaspin_ = false;
  static int init() {
    if (jaspin_) USRinit("JASPIN", jaspin_dispatch, kJaspinRoutines, kJaspinNames);
    return USRinit("ICOBOL", dispatch, kRoutines, kNames);
  }
  static void swap(PackageInit from, PackageInit to) {
    for (PackageInit& slot : interp_hooks().package_init)
      if (slot == from) slot = to;
    reset_package_table();
    uUSRstartup();
  }

  static constexpr int kRoutines = 31;
  static inline const char* const kNames[kRoutines] = {
      "ICINIT",  "ICOPEN",  "ICCLOSE",  "ICGET",  "ICSTART",  "ICNEXT",  "CIINIT",  "CIOPEN",
      "CICLOSE", "CIGET",   "CISTART",  "CINEXT", "TBINIT",   "TBOPEN",  "TBCLOSE", "TBGET",
      "TBSTART", "TBNEXT",  "BBXINIT",  "BBXOPEN", "BBXCLOSE", "BBXGET", "BBXSTART", "BBXNEXT",
      "ACUINIT", "ACUOPEN", "ACUCLOSE", "ACUGET", "ACUSTART", "ACUNEXT", "ICSTOP"};
  static inline std::size_t at_ = 0;
  static constexpr int kJaspinRoutines = 7;
  static inline const char* const kJaspinNames[kJaspinRoutines] = {"CHINIT",  "CHOPEN", "CHCLOSE", "CHGET",
                                                                   "CHSTART", "CHNEXT", "CHREAD"};

  static std::string text(int n) {
    char b[300] = {};
    USRstr(n, b, sizeof b);
    return b;
  }
  static void give(int n, const std::string& record) {
    const int room = USRsout(n);
    const int k = std::min(room, static_cast<int>(record.size()));
    std::memcpy(USRaddr(n), record.data(), static_cast<std::size_t>(k));
    USRsfix(n, k);
  }
  static void status(int n, int value) {
    if (USRnarg() >= n) USRnput(n, value);
  }
  static void jaspin_dispatch() {
    const int f = USRfunction();
    std::string call = f >= 0 && f < kJaspinRoutines ? kJaspinNames[f] : "?";
    if (f == 1) {
      call += " " + text(1) + " " + text(3);
      USRnput(4, handle);
    } else if (f == 6) {
      const int pointer = static_cast<int>(USRnget(2));
      call += " " + std::to_string(USRnget(1)) + " " + std::to_string(pointer);
      if (!by_pointer.empty()) {
        const auto found = by_pointer.find(pointer);
        if (found != by_pointer.end()) give(3, found->second);
        status(4, found != by_pointer.end() ? read_status : 1);
      } else {
        if (read_status == 0 && !records.empty()) give(3, records.front());
        status(4, read_status);
      }
    } else if (f == 2) {
      call += " " + std::to_string(USRnget(1));
    }
    calls.push_back(call);
  }
  static void dispatch() {
    const int f = USRfunction();
    const std::string name = f >= 0 && f < kRoutines ? kNames[f] : "?";
    switch (f % 6) {
      case 0:
        calls.push_back(name);
        break;
      case 1: {
        const bool format = USRnarg() == 4;
        calls.push_back(name + " " + text(1) + (format ? " " + text(3) : ""));
        USRnput(format ? 4 : 3, handle);
        break;
      }
      case 2:
        calls.push_back(name + " " + std::to_string(USRnget(1)));
        status(2, 0);
        break;
      case 3:
        calls.push_back(name + " " + std::to_string(USRnget(2)));
        if (get_status == 0 && !records.empty()) give(4, records.front());
        status(5, get_status);
        break;
      case 4:
        calls.push_back(name + " " + std::to_string(USRnget(2)));
        at_ = 0;
        status(4, 0);
        break;
      case 5: {
        calls.push_back(name + " " + std::to_string(USRnget(2)));
        int s = 0;
        if (!next_statuses.empty()) {
          s = next_statuses.front();
          next_statuses.erase(next_statuses.begin());
        } else if (at_ < records.size()) {
          give(3, records[at_++]);
        } else {
          s = 1;
        }
        status(4, s);
        break;
      }
    }
  }
};

}  // namespace qrt_test
