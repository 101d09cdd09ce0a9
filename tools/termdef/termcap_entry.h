// A terminal's termcap entry, read from the system's terminal database by
// running `infocmp -C <name>` (no shell): comment lines dropped and the
// continuation lines joined, each keeping its tab. Numbers ("#") and strings
// ("=") are parsed from the joined text with the termcap escapes.
#pragma once

#include <map>
#include <string>

namespace termdef {

enum class LoadStatus { kOk, kNotFound, kNoDatabase };

class TermcapEntry {
 public:
  // Runs infocmp for the terminal name and parses its entry.
  LoadStatus load(const std::string& name);
  // Parses termcap text as load leaves it.
  void parse(const std::string& text);

  // The joined entry text (what the print tool shows).
  const std::string& text() const { return text_; }
  // A string capability with its escapes resolved, padding kept; false when
  // the entry lacks it.
  bool get_string(const std::string& cap, std::string& value) const;
  // A number capability; -1 when the entry lacks it.
  int get_number(const std::string& cap) const;

 private:
  std::string text_;
  std::map<std::string, std::string> strings_;
  std::map<std::string, int> numbers_;
};

// Drops a string capability's padding: leading digits, optionally "." and
// digits, and optionally "*".
std::string strip_padding(const std::string& value);

// The messages of a failed load, as both tools print them.
const char* load_message(LoadStatus status);

// The entry of the terminal a tool is asked for (its first argument, else
// TERM): the name, or nullptr after the failure is told on standard error.
const char* load_asked_entry(int argc, char** argv, TermcapEntry& entry);

}  // namespace termdef
