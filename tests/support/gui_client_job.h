// A job started for the graphical client (-G) with the client stand-in on
// its pty: each line typed is served until the job's next prompt.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/gui_client.h"
#include "support/pty_session.h"

namespace qrt_test {

inline size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class ClientJob {
 public:
  explicit ClientJob(SessionOptions o, int version = 323) : client(version), s_(std::move(o)) {}
  bool start() { return s_.start() && wait_prompt(); }
  bool type(const std::string& line) {
    s_.type_line(line);
    return wait_prompt();
  }
  GuiClientStandIn client;
  PtySession& session() { return s_; }

 private:
  bool wait_prompt() {
    const size_t want = ++prompts_;
    return client.serve(s_, [&] { return count_of(client.screen_text(), "* ") >= want; });
  }
  PtySession s_;
  size_t prompts_ = 0;
};

// The options of a job for the client: its arguments and settings.
inline SessionOptions client_options(std::vector<std::pair<std::string, std::string>> env, bool windows) {
  SessionOptions o;
  o.args = {"-G"};
  o.env = std::move(env);
  o.windows = windows;
  return o;
}

}  // namespace qrt_test
