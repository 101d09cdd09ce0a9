// A stand-in for the graphical client: it reads the commands a job writes
// (ESC 'P' "HV" number ';' fields ESC '\'), records each with its fields,
// keeps the other bytes as screen text, and answers as a client would: the
// start command with its level (status 100 + version), the host query with
// "pc1,10.1.2.3", every other command with status 0, unless the test's
// answer function says otherwise. It runs over a descriptor (a socket or
// pipe pair in a unit test) or over a pty session.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrt_test {

class PtySession;

struct GuiCommand {
  int number = -1;
  std::vector<std::string> fields;  // unescaped for clients from 306 on
  std::string raw;                  // the bytes between "HV" and ESC '\'
};

class GuiClientStandIn {
 public:
  // The answer to a command: the reply bytes, "" for none, nullopt for the
  // default answer.
  using Answer = std::function<std::optional<std::string>(const GuiCommand&)>;

  explicit GuiClientStandIn(int version = 323) : version_(version) {}

  // A reply with these fields: "~PHW" field ';' ... "~x".
  static std::string reply(const std::vector<std::string>& fields, char lead = '~');

  // Takes bytes the job wrote; returns what the client sends back.
  std::string feed(std::string_view bytes);

  // Serves a job over descriptors until the job's side closes.
  void serve(int from_job, int to_job);
  // Serves a pty session until done() holds or the session's deadline;
  // false at the deadline.
  bool serve(PtySession& session, const std::function<bool()>& done);

  // Bytes the job writes right after a command outside any command (a data
  // block): the reader takes what it needs from the front of the pending
  // bytes and returns the client's reply, or nullopt while it needs more.
  using DataReader = std::function<std::optional<std::string>(std::string& pending)>;
  void expect_data(DataReader reader);

  Answer answer;
  const std::vector<GuiCommand>& commands() const { return commands_; }
  const std::string& screen_text() const { return screen_; }
  std::vector<int> numbers() const;
  // The screen text that came after command k, up to the next command: a
  // data block sent behind a command, for instance.
  std::string text_after(size_t k) const;
  int version() const { return version_; }

  // File transfer. The client's files, by the name the job gives: command
  // 97 from the job stores the block it sends, command 97 with flag 1 sends
  // the file back (status 2 when there is none), flag 16 alone makes an
  // empty one.
  std::map<std::string, std::string> client_files;
  // The directory in which the client runs rz for command 90 and sz of the
  // named file for command 91, each on a pty pair of its own whose bytes it
  // relays to and from the job (serve over descriptors only); empty: those
  // commands get the default answer.
  std::string zmodem_dir;

 private:
  std::string default_answer(const GuiCommand& c) const;
  // Transfer answers (commands 90, 91 and 97); nullopt for other commands.
  std::optional<std::string> transfer_answer(const GuiCommand& c);
  // Takes the block data of a transfer from the job out of pending_: true
  // once it is complete, with the final status added to out.
  bool take_incoming(std::string& out);
  // Runs the zmodem program asked for and relays until it ends.
  void relay_zmodem(int from_job, int to_job);
  // Splits what the job wrote while its program ran: bytes for the client's
  // program, and commands, which are answered, up to command 92 (false),
  // which ends the relay and stays pending.
  bool take_zmodem_bytes(std::string& held, std::string& to_program, std::string& to_the_job);
  struct Incoming {
    bool active = false;
    std::string name;
    long length = -1;
    std::string data;
  } incoming_;
  std::vector<std::string> zmodem_program_;
  int version_;
  std::string pending_;
  std::string screen_;
  std::vector<GuiCommand> commands_;
  DataReader data_reader_;
  std::vector<size_t> screen_at_;  // screen_'s length as each command came
  size_t pty_seen_ = 0;
};

// The commands without the run-state notices (163) that a job sends at each
// change of its run mode, for tests of what a program's statements send.
std::vector<GuiCommand> without_run_states(const std::vector<GuiCommand>& commands);

}  // namespace qrt_test
