// A small client of the lock front end, as a program other than the run-time
// uses it: it connects with a lock type as a job of its own, locks groups of
// named ranges, reads its last error and disconnects when it goes.
#pragma once

#include <string>
#include <vector>

#include "files/lock_front_end.h"

namespace qrt_test {

class LockClient {
 public:
  explicit LockClient(int type) : type_(type) { status_ = DS_LOCK_Connect(type, 0); }
  ~LockClient() {
    if (connected()) (void)DS_LOCK_Disconnect(type_);
  }
  LockClient(const LockClient&) = delete;
  LockClient& operator=(const LockClient&) = delete;

  bool connected() const { return status_ == 0; }
  int status() const { return status_; }
  // Locks every range of one name as one group: the first id, or the
  // front end's failure.
  struct Range {
    std::string name;
    int64_t start;
    int32_t length;
  };
  int lock(const std::vector<Range>& ranges) {
    std::vector<DS_LOCK_RQST> requests;
    for (const Range& r : ranges) requests.push_back({r.name.c_str(), r.start, r.length});
    return DS_LOCK_Lock(type_, static_cast<int>(requests.size()), requests.data());
  }
  int unlock(int n, int first) { return DS_LOCK_Unlock(type_, n, first); }
  // The last error's code and text.
  std::pair<int, std::string> error() const {
    char text[80];
    const int code = DS_LOCK_Error(text, sizeof text);
    return {code, text};
  }

 private:
  int type_;
  int status_;
};

}  // namespace qrt_test
