// The WINDOWS package's client routines as the dispatcher calls them: a
// stand-in of the user-subroutine interface gives the CALL's arguments
// (numbers, numeric and string variables, literals), and the client stand-in
// answers over a socket pair that stands for the job's terminal.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/base_state.h"
#include "base/terminal.h"
#include "screen/gui_objects.h"
#include "screen/gui_protocol.h"
#include "screen/screen_hooks.h"
#include "screen/screen_state.h"
#include "screen/terminal_def.h"
#include "support/fresh_job.h"
#include "support/gui_client.h"
#include "support/gui_socket_job.h"
#include "support/scratch_files.h"

namespace gui_test {

using qrt_test::GuiClientStandIn;
using qrt_test::GuiCommand;

// One argument of the CALL in progress: its kind, its number, its text and,
// for a string variable, its room and the area a routine writes into.
struct Arg {
  int32_t kind = kArgNumValue;
  int32_t number = 0;
  std::string text = {};
  int room = 0;
  std::string area = {};
  bool writing = false;
};
inline Arg num(int v) { return {kArgNumValue, v}; }
inline Arg var(int v) { return {kArgNumVar, v}; }
inline Arg lit(std::string t) { return {kArgLiteral, 0, std::move(t)}; }
inline Arg svar(std::string t, int room) { return {kArgStringVar, 0, std::move(t), room}; }

inline std::vector<Arg> g_args;
inline int g_slot = 0;
inline Arg& at(int n) { return g_args.at(static_cast<size_t>(n - 1)); }

inline const UsrCalls kCalls = {
    nullptr,
    [] { return static_cast<int32_t>(g_args.size()); },
    [] { return static_cast<int32_t>(g_slot); },
    [](int n) { return at(n).number; },
    [](int n, int32_t v) { at(n).number = v; },
    [](int n) { return static_cast<int32_t>(at(n).text.size()); },
    [](int n) { return at(n).writing ? at(n).area.data() : at(n).text.data(); },
    // The writable area of a string variable: exactly its room; the value
    // changes only when the routine fixes its length.
    [](int n) {
      Arg& a = at(n);
      a.area = a.text;
      a.area.resize(static_cast<size_t>(a.room));
      a.writing = true;
      return static_cast<int32_t>(a.room);
    },
    [](int n, int32_t written) {
      Arg& a = at(n);
      a.text = a.area.substr(0, static_cast<size_t>(written));
      a.writing = false;
    },
    [] { throw 0; },
    [] { throw 37; },
    [](int number) { throw number; },
    [](int n) { return at(n).kind; },
    nullptr,
};

inline std::string hex(const std::string& bytes) {
  std::string out(2 * bytes.size(), '\0');
  ConvertBinaryToHex(out.data(), bytes.data(), static_cast<int>(bytes.size()));
  return out;
}

class GuiPackage : public qrt_test::GuiSocketJob {
 protected:
  void SetUp() override {
    GuiSocketJob::SetUp();
    screen_hooks().usr = &kCalls;
    uGUI30 = 1;
    iGUIVersion = 323;
  }
  // The stand-in answers from its own thread; set its answer before.
  void start() { start_client(); }
  static int call(int slot, std::vector<Arg> args) {
    g_slot = slot;
    g_args = std::move(args);
    return gui_object_handler(slot)();
  }
  // The answer to command number: these reply bytes.
  void answer(int number, std::string bytes) {
    stand_in.answer = [number, bytes](const GuiCommand& c) -> std::optional<std::string> {
      if (c.number == number) return bytes;
      return std::nullopt;
    };
  }
  // The answers to command number: these replies, one for each in turn.
  void answer_in_turn(int number, std::vector<std::string> replies) {
    stand_in.answer = [number, replies, k = size_t{0}](const GuiCommand& c) mutable
        -> std::optional<std::string> {
      if (c.number != number || k >= replies.size()) return std::nullopt;
      return replies[k++];
    };
  }
  // A terminal definition whose character map turns '#' into 0x9c, '|'
  // into 0x9d, 'd' into 0xe4 and 'X' into 'd'.
  void map_characters() {
    const std::string path = dir_.file("map.tdf");
    std::ofstream(path) << "vdu 23,9c\nvdu 7c,9d\nvdu 64,e4\nvdu 58,64\n";
    std::fflush(stdout);
    const int out = dup(1);
    dup2(saved_out_, 1);
    ASSERT_EQ(uVDU_INIT(path.c_str()), 0);
    std::fflush(stdout);
    dup2(out, 1);
    close(out);
  }

  qrt_test::TempDir dir_;
};

}  // namespace gui_test
