// The IDE's side of the remote IDE link, on a pty session of a job started
// with -D: the graphical-client stand-in answers the start exchange and the
// file transfers (command 97 both ways, its client_files), the peer types
// the IDE's commands (ESC "%", a letter, its argument) and answers the
// link's commands 149 (start), 150 (acknowledgement) and 151 (event) with
// the statuses the test sets.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/gui_client.h"
#include "support/pty_session.h"

namespace qrt_test {

struct IdeMessage {
  int number = 0;                   // 150 acknowledgement, 151 event
  int event = 0;                    // the event kind of 151
  std::vector<std::string> fields;  // the text fields (151: after the kind)
  size_t index = 0;                 // its place among the client's commands
};

class IdePeer {
 public:
  explicit IdePeer(PtySession& session, int version = 323) : session_(session), client(version) {
    client.answer = [this](const GuiCommand& c) -> std::optional<std::string> {
      if (on_command) on_command(c);
      if (c.number == 149) return GuiClientStandIn::reply({std::to_string(start_status)});
      if (c.number == 151 && !c.fields.empty() && event_status)
        return GuiClientStandIn::reply({std::to_string(event_status(std::stoi(c.fields[0])))});
      return std::nullopt;
    };
  }

  // A text argument: its length, ";" and its bytes.
  static std::string text(const std::string& t) { return std::to_string(t.size()) + ";" + t; }
  // Types the command letter with its argument bytes after ESC "%"; the
  // messages and text so far count as seen.
  void command(char letter, const std::string& argument = "") {
    mark();
    session_.type(std::string("\x1b%") + letter + argument);
  }

  // Serves the job until done() holds; false at the session's deadline.
  bool serve(const std::function<bool()>& done) { return client.serve(session_, done); }
  // Serves until the job shows text after the text seen so far.
  bool serve_for(const std::string& text) {
    const size_t from = seen_;
    const bool ok = serve([&] { return client.screen_text().find(text, from) != std::string::npos; });
    if (ok) seen_ = client.screen_text().find(text, from) + text.size();
    return ok;
  }
  bool serve_prompt() { return serve_for("* "); }
  // Serves until `count` more link messages (150 or 151) have come.
  bool serve_messages(size_t count) {
    const size_t want = messages().size() + count;
    return serve([&] { return messages().size() >= want; });
  }
  // Serves until an acknowledgement has come after the mark.
  bool serve_ack() {
    return serve([&] {
      for (const IdeMessage& m : fresh())
        if (m.number == 150) return true;
      return false;
    });
  }
  // Marks the messages so far as seen: fresh() gives those after it.
  void mark() {
    mark_ = messages().size();
    seen_ = client.screen_text().size();
  }

  std::vector<IdeMessage> messages() const {
    std::vector<IdeMessage> out;
    const auto& cs = client.commands();
    for (size_t k = 0; k < cs.size(); ++k) {
      if (cs[k].number != 150 && cs[k].number != 151) continue;
      IdeMessage m;
      m.number = cs[k].number;
      m.index = k;
      m.fields = cs[k].fields;
      if (m.number == 151 && !m.fields.empty()) {
        m.event = std::stoi(m.fields[0]);
        m.fields.erase(m.fields.begin());
      }
      out.push_back(m);
    }
    return out;
  }
  std::vector<IdeMessage> fresh() const {
    std::vector<IdeMessage> all = messages();
    return std::vector<IdeMessage>(all.begin() + static_cast<long>(mark_), all.end());
  }
  // The fresh events of one kind, each as its fields.
  std::vector<std::vector<std::string>> events(int kind) const {
    std::vector<std::vector<std::string>> out;
    for (const IdeMessage& m : fresh())
      if (m.number == 151 && m.event == kind) out.push_back(m.fields);
    return out;
  }

  // Serves the job to its end (its "Terminating." line, or the fatal
  // report's first line) and returns its exit status.
  int finish() {
    serve([&] {
      const std::string& t = client.screen_text();
      return t.find("Terminating.") != std::string::npos || t.find("Fatal Termination") != std::string::npos;
    });
    return session_.wait_exit();
  }
  int end_with(int sig) {
    session_.signal(sig);
    return finish();
  }

  PtySession& session() { return session_; }

 private:
  PtySession& session_;

 public:
  GuiClientStandIn client;
  // The status of command 149, and of each event by its kind.
  int start_status = 0;
  std::function<int(int)> event_status;
  // Sees each command as it comes, before it is answered.
  std::function<void(const GuiCommand&)> on_command;

 private:
  size_t mark_ = 0;
  size_t seen_ = 0;
};

}  // namespace qrt_test
