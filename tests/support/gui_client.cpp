/*
 * Turns the bytes a job writes into recorded commands, screen text and reply bytes. Both serve
 * loops hand their input to feed, which works through pending_ from the front, so a command or
 * data block may arrive split over several reads. For a command the test's answer function is
 * asked first, then the transfer code, then the defaults by number. feed only returns the replies;
 * the serve loops send them back to the job.
 */
#include "gui_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "pty_session.h"

namespace qrt_test {

namespace {

// Splits a command's fields at each ';' that ends one; from 306 on "%~@;"
// is a ';' inside a field.
std::vector<std::string> split_fields(std::string_view raw, bool escaped) {
  std::vector<std::string> out;
  std::string field;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (escaped && raw.compare(i, 4, "%~@;") == 0) {
      field += ';';
      i += 3;
    } else if (raw[i] == ';') {
      out.push_back(field);
      field.clear();
    } else {
      field += raw[i];
    }
  }
  // A last field needs no closing ';': "a;b" and "a;b;" both give two fields, while "a;;" keeps
  // its empty second one.
  if (!field.empty()) out.push_back(field);
  return out;
}

}  // namespace

std::string GuiClientStandIn::reply(const std::vector<std::string>& fields, char lead) {
  std::string r(1, lead);
  r += "PHW";
  for (const std::string& f : fields) r += f + ";";
  r += lead;
  r += 'x';
  return r;
}

std::string GuiClientStandIn::default_answer(const GuiCommand& c) const {
  switch (c.number) {
    // The level is sent with 100 added, so version 323 answers "423".
    case 10: return reply({std::to_string(version_ + 100)});
    case 112: return reply({"pc1,10.1.2.3"});
    case 129: return "";
    // A box is drawn, and an object shown or hidden, without an answer.
    case 39: case 128: return "";
    // Show and hide from 309 on: status, cursor row and column, flags (1:
    // the base terminal panel is on top).
    case 32: return version_ >= 309 ? reply({"0", "1", "1", "1"}) : reply({"0"});
    case 37: return version_ >= 309 ? reply({"0", "1", "1", "0"}) : reply({"0"});
    // Window information and size: a 24 x 80 window at the top left.
    case 35: case 77: return reply({"0", "0", "0", "24", "80"});
    case 46: return reply({"0", "1", "1"});
    default: return reply({"0"});
  }
}

void GuiClientStandIn::expect_data(DataReader reader) { data_reader_ = std::move(reader); }

std::string GuiClientStandIn::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::string out;
  for (;;) {
    if (data_reader_) {
      std::optional<std::string> back = data_reader_(pending_);
      if (!back) return out;
      // Cleared before the loop goes on, so that the bytes behind the block are parsed as commands
      // again.
      data_reader_ = nullptr;
      out += *back;
      continue;
    }
    if (incoming_.active && !take_incoming(out)) return out;
    // The rest belongs to the zmodem programs.
    if (!zmodem_program_.empty()) return out;
    const size_t start = pending_.find("\x1bPHV");
    if (start == std::string::npos) {
      // Keep a possible introducer's start for the next bytes.
      const size_t esc = pending_.rfind('\x1b');
      // An ESC among the last three bytes may begin an introducer: of "ab", ESC, "P" only "ab"
      // goes to the screen text now.
      const size_t keep =
          esc != std::string::npos && pending_.size() - esc < 4 ? esc : pending_.size();
      screen_ += pending_.substr(0, keep);
      pending_.erase(0, keep);
      return out;
    }
    const size_t end = pending_.find("\x1b\\", start + 4);
    if (end == std::string::npos) {
      // The text in front is moved once; the unfinished command stays in pending_ from its
      // introducer on.
      screen_ += pending_.substr(0, start);
      pending_.erase(0, start);
      return out;
    }
    screen_ += pending_.substr(0, start);
    GuiCommand c;
    c.raw = pending_.substr(start + 4, end - start - 4);
    const size_t semi = c.raw.find(';');
    c.number = std::atoi(c.raw.substr(0, semi).c_str());
    if (semi != std::string::npos)
      c.fields = split_fields(std::string_view(c.raw).substr(semi + 1), version_ >= 306);
    pending_.erase(0, end + 2);
    // Recorded before it is answered, so an answer function already finds the command in
    // commands().
    commands_.push_back(c);
    screen_at_.push_back(screen_.size());
    std::optional<std::string> a;
    // An empty string counts as an answer and sends nothing; only nullopt goes on to the transfer
    // code, which may start a transfer.
    if (answer) a = answer(c);
    if (!a) a = transfer_answer(c);
    out += a ? *a : default_answer(c);
  }
}

std::vector<int> GuiClientStandIn::numbers() const {
  std::vector<int> out;
  for (const GuiCommand& c : commands_) out.push_back(c.number);
  return out;
}

std::vector<GuiCommand> without_run_states(const std::vector<GuiCommand>& commands) {
  std::vector<GuiCommand> out;
  for (const GuiCommand& c : commands)
    if (c.number != 163) out.push_back(c);
  return out;
}

std::string GuiClientStandIn::text_after(size_t k) const {
  if (k >= screen_at_.size()) return "";
  // With lengths 5 and 9 recorded for commands 0 and 1, command 0 gets the four bytes from offset
  // 5.
  const size_t end = k + 1 < screen_at_.size() ? screen_at_[k + 1] : screen_.size();
  return screen_.substr(screen_at_[k], end - screen_at_[k]);
}

void GuiClientStandIn::serve(int from_job, int to_job) {
  char buf[4096];
  for (;;) {
    const ssize_t r = ::read(from_job, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    const std::string back = feed(std::string_view(buf, static_cast<size_t>(r)));
    size_t done = 0;
    while (done < back.size()) {
      // A job that has gone is no signal to the test.
      ssize_t w = ::send(to_job, back.data() + done, back.size() - done, MSG_NOSIGNAL);
      // send works on sockets only; a pipe reports ENOTSOCK and is written to instead.
      if (w < 0 && errno == ENOTSOCK) w = ::write(to_job, back.data() + done, back.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      done += static_cast<size_t>(w);
    }
    // Runs after the reply has been written, since the job must have its status before the
    // program's bytes.
    if (!zmodem_program_.empty()) relay_zmodem(from_job, to_job);
  }
}

bool GuiClientStandIn::serve(PtySession& session, const std::function<bool()>& done) {
  return session.wait_until([&] {
    const std::string& raw = session.raw();
    // raw() holds the whole output so far: with 100 bytes seen of 130, only the last 30 are fed.
    if (raw.size() > pty_seen_) {
      const std::string back = feed(std::string_view(raw).substr(pty_seen_));
      pty_seen_ = raw.size();
      if (!back.empty()) session.type(back);
    }
    return done();
  });
}

}  // namespace qrt_test
