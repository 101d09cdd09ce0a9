// One run-time job at its prompt on a pty, in a scratch copy of the demo
// installation (the job's root): each line typed waits for the next prompt
// and gives back what the job wrote in between.
#pragma once

#include <signal.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "pty_session.h"

namespace qrt_test {

using SessionEnv = std::vector<std::pair<std::string, std::string>>;

// Session options of a test's own, for the constructor below.
struct PromptOptions {
  explicit PromptOptions(SessionOptions o) : options(std::move(o)) {}
  SessionOptions options;
};

class PromptJob {
 public:
  explicit PromptJob(SessionEnv env) : PromptJob(PromptOptions(options(std::move(env)))) {}
  explicit PromptJob(PromptOptions o) : s_(std::move(o.options)) {
    ok_ = s_.start() && s_.wait_for("Help") && s_.wait_prompt();
  }
  ~PromptJob() {
    s_.signal(SIGTERM);
    s_.wait_exit();
  }
  PromptJob(const PromptJob&) = delete;
  PromptJob& operator=(const PromptJob&) = delete;

  bool ok() const { return ok_; }
  // Types line and returns what came before the next prompt.
  std::string type(const std::string& line) { return type_line(line, false); }
  // The same, waiting first for the end of the line's echo, so that a prompt
  // shown before it (or "* " inside the line) is not taken for the next.
  std::string type_echoed(const std::string& line) { return type_line(line, true); }
  // Types line as the answer to a question and returns what came up to the
  // text until (the next question, or the prompt), the echo included.
  std::string answer(const std::string& line, const std::string& until) {
    const std::size_t from = s_.folded().size();
    s_.type_line(line);
    if (!s_.wait_for(until)) return "no '" + until + "' after " + line + ": " + s_.folded();
    return s_.folded().substr(from);
  }
  const std::string& raw() const { return s_.raw(); }
  // The session behind the job, for keys that do not make a whole line.
  PtySession& session() { return s_; }
  // The job's directory: the scratch copy of the installation, its root.
  const std::filesystem::path& dir() const { return s_.dir(); }

 private:
  std::string type_line(const std::string& line, bool echoed) {
    const std::size_t from = s_.folded().size();
    s_.type_line(line);
    const std::string tail = line.substr(line.size() > 8 ? line.size() - 8 : 0);
    if ((echoed && !s_.wait_for(tail)) || !s_.wait_prompt()) return "no prompt after " + line + ": " + s_.folded();
    std::string out = s_.folded().substr(from);
    // Drop the echo of the line and the prompt at the end.
    const std::size_t nl = out.find('\n');
    out = nl == std::string::npos ? std::string() : out.substr(nl + 1);
    // The prompt ends it, with whatever line the editor offers behind it
    // (a listed line is offered for editing).
    const std::size_t prompt = ("\n" + out).rfind("\n* ");
    if (prompt != std::string::npos) out.resize(prompt);
    return out;
  }
  static SessionOptions options(SessionEnv env) {
    SessionOptions o;
    o.env = std::move(env);
    return o;
  }
  PtySession s_;
  bool ok_ = false;
};

}  // namespace qrt_test
