/*
 * Reads a text file of context, server and service sections into plain structures, then creates
 * the matching registry records from them. read_definitions goes over the file twice: scan checks
 * the layout and remembers line numbers for messages, while the values come from the ini reader.
 * References between sections are checked only after all have been read, so their order in the
 * file is free. load_definitions relies on those checks and creates contexts, then servers, then
 * services, because each step looks up records of the one before. Both stop at the first failure
 * with a text in error, and may leave part of their result behind.
 */
#include "standin_definitions.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "registry/context_definitions.h"
#include "registry/services.h"
#include "support/ini_reader.h"

namespace varnex {

namespace {

// A line of exactly 1,024 characters still passes. The message in scan spells the number out, so
// the two must change together.
constexpr std::size_t kLineMax = 1024;

// A line of the file, for messages.
struct Line {
  // Counted from 1 over every line of the file, including blank lines and comments.
  int number;
  std::string text;
};

struct Section {
  std::string heading;  // as the ini reader finds it
  // The heading's own line, used in messages about the section as a whole or when no key line
  // matches.
  Line at;
  std::vector<Line> lines;
};

std::string trimmed(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The cast matters: tolower is undefined for negative values other than EOF, which a plain char
// above 127 may have.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string where(const std::string& file, const Line& l) {
  return file + " line " + std::to_string(l.number) + ": \"" + l.text + "\": ";
}

// The sections of the file and their key lines, in order; the values are
// read through the ini reader afterwards.
bool scan(const std::string& file, std::vector<Section>& sections, std::string& error) {
  std::ifstream in(file);
  if (!in) {
    error = file + ": cannot be read";
    return false;
  }
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    if (raw.size() > kLineMax) {
      error = where(file, {number, raw.substr(0, 40) + "..."}) + "longer than 1,024 characters";
      return false;
    }
    const std::string t = trimmed(raw);
    // Tested on the trimmed text, so a comment may be indented. A heading may not: the next test
    // looks at the first character of the raw line.
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    const Line line{number, t};
    if (raw[0] == '[' || raw[0] == '(') {
      const std::size_t close = raw.find_first_of("])");
      if (close == std::string::npos || trimmed(raw.substr(close + 1)) != "") {
        error = where(file, line) + "a section heading is [kind name]";
        return false;
      }
      // For "[server A]" the bracket closes at 9, and the 8 characters from position 1 give
      // "server A". Blanks inside the brackets are kept, because the ini reader is later asked for
      // this same heading.
      sections.push_back({raw.substr(1, close - 1), line, {}});
      continue;
    }
    if (sections.empty()) {
      error = where(file, line) + "comes before any section";
      return false;
    }
    const std::size_t eq = raw.find('=');
    // The key must touch the equals sign: "min =3" is refused, "min= 3" is accepted.
    if (eq == std::string::npos || eq == 0 || std::isspace(static_cast<unsigned char>(raw[eq - 1]))) {
      error = where(file, line) + "is no key=value line";
      return false;
    }
    sections.back().lines.push_back(line);
  }
  return true;
}

std::map<std::string, std::string> values_of(const std::string& file, const std::string& heading) {
  std::map<std::string, std::string> values;
  HVEnumerateEnvVars(heading.c_str(), file.c_str(), &values, [](const char* k, const char* v, void* u) {
    auto* m = static_cast<std::map<std::string, std::string>*>(u);
    m->emplace(lower(k), v);  // the first line of a key wins, as for every reader
    return 0;
  });
  return values;
}

// The whole text must be a number within the range: "12" passes, "12x" fails at *end, and an empty
// text is refused beforehand. On failure out keeps its value, so a caller's default survives.
bool to_int(const std::string& text, int low, int high, int& out) {
  const std::string t = trimmed(text);
  if (t.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  const long v = std::strtol(t.c_str(), &end, 10);
  if (errno || *end || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

// Empty parts are kept, which lets parse_item count fields: "a,,b" gives three. An empty text
// gives one empty part, so callers reading lists skip those.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(sep, start);
    parts.push_back(trimmed(text.substr(start, at == std::string::npos ? std::string::npos : at - start)));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// "name,type,precision,scale[,direction]".
bool parse_item(const std::string& value, bool with_direction, ItemDef& item, std::string& why) {
  const std::vector<std::string> f = split(value, ',');
  if (f.size() != (with_direction ? 5u : 4u)) {
    why = with_direction ? "five fields expected: name,type,precision,scale,direction"
                         : "four fields expected: name,type,precision,scale";
    return false;
  }
  item.name = f[0];
  if (item.name.empty() || item.name.size() > 255) {
    why = "the name must have 1 to 255 characters";
    return false;
  }
  // The chain stops at the first bad field, so the message names just that one. It needs why to be
  // empty on entry, as the result is taken from it.
  if (!to_int(f[1], 1, 5, item.type)) why = "the type is a number from 1 to 5";
  else if (!to_int(f[2], 0, SHRT_MAX, item.precision)) why = "the precision is a number from 0 to 32767";
  else if (!to_int(f[3], SCHAR_MIN, SCHAR_MAX, item.scale)) why = "the scale is a number from -128 to 127";
  else if (with_direction && !to_int(f[4], 1, 5, item.direction)) why = "the direction is a number from 1 to 5";
  return why.empty();
}

const Line& line_of(const Section& s, const std::string& key) {
  // Keys arrive in lower case, hence the comparison without case. The test for the equals sign
  // keeps "param1" from matching the line of "param10"; it stays within the text, since a match
  // means that the line is at least as long as the key.
  for (const Line& l : s.lines)
    if (strncasecmp(l.text.c_str(), key.c_str(), key.size()) == 0 && l.text[key.size()] == '=') return l;
  return s.at;
}

// Numbered keys "<prefix>1" to "<prefix>n" of a section, in order.
bool numbered(const std::string& file, const Section& s, const std::map<std::string, std::string>& values,
              const std::string& prefix, bool with_direction, std::vector<ItemDef>& out, std::string& error) {
  // Sorting by number is needed because the keys of values are sorted as text, where "param10"
  // comes before "param2".
  std::map<int, ItemDef> items;
  for (const auto& [key, value] : values) {
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    int n = 0;
    // Skips keys whose ending is no number from 1 to 1024; known_keys has already refused them by
    // the time this runs.
    if (!to_int(key.substr(prefix.size()), 1, 1024, n)) continue;
    ItemDef item;
    std::string why;
    if (!parse_item(value, with_direction, item, why)) {
      error = where(file, line_of(s, key)) + why;
      return false;
    }
    items[n] = item;
  }
  int expect = 1;
  for (const auto& [n, item] : items) {
    // With the numbers 1, 2 and 4 the loop meets 4 while expecting 3, and reports the prefix with
    // 3 as missing.
    if (n != expect) {
      error = where(file, s.at) + prefix + std::to_string(expect) + " is missing";
      return false;
    }
    out.push_back(item);
    ++expect;
  }
  return true;
}

bool known_keys(const std::string& file, const Section& s, const std::map<std::string, std::string>& values,
                const std::set<std::string>& plain, const std::vector<std::string>& prefixes, std::string& error) {
  for (const auto& [key, value] : values) {
    bool ok = plain.count(key) > 0;
    for (const std::string& p : prefixes) {
      int n = 0;
      // A numbered key needs its number: with the prefix "param", "param7" is known, while "param"
      // and "param0" are not.
      ok = ok || (key.compare(0, p.size(), p) == 0 && to_int(key.substr(p.size()), 1, 1024, n));
    }
    if (!ok) {
      error = where(file, line_of(s, key)) + "unknown key in this section";
      return false;
    }
  }
  return true;
}

}  // namespace

bool read_definitions(const std::string& file, Definitions& out, std::string& error) {
  std::vector<Section> sections;
  if (!scan(file, sections, error)) return false;
  std::set<std::string> seen;
  for (const Section& s : sections) {
    const std::string heading = trimmed(s.heading);
    const std::size_t blank = heading.find(' ');
    const std::string kind = lower(heading.substr(0, blank));
    const std::string name = blank == std::string::npos ? "" : trimmed(heading.substr(blank + 1));
    // Compared in lower case, so [Server A] and [server a] count as the same section.
    if (!seen.insert(lower(heading)).second) {
      error = where(file, s.at) + "defined twice";
      return false;
    }
    if (name.empty() || name.find(' ') != std::string::npos) {
      error = where(file, s.at) + "a section heading is [kind name]";
      return false;
    }
    const auto values = values_of(file, s.heading);
    if (kind == "context") {
      if (!known_keys(file, s, values, {}, {"field"}, error)) return false;
      ContextDef c{name, {}};
      if (!numbered(file, s, values, "field", false, c.fields, error)) return false;
      out.contexts.push_back(c);
    } else if (kind == "server") {
      if (!known_keys(file, s, values, {"program", "args", "min", "max", "contexts", "control"}, {}, error)) return false;
      ServerDef d;
      d.name = name;
      // A missing key and an empty value both come back as "", so an empty min or max leaves the
      // field as it was.
      auto get = [&](const char* k) { auto it = values.find(k); return it == values.end() ? std::string() : it->second; };
      d.program = get("program");
      if (d.program.empty()) {
        error = where(file, s.at) + "a server needs its program";
        return false;
      }
      for (const std::string& w : split(get("args"), ' '))
        if (!w.empty()) d.args.push_back(w);
      for (auto [key, field] : {std::pair{"min", &d.min}, std::pair{"max", &d.max}}) {
        if (!get(key).empty() && !to_int(get(key), 0, 1000, *field)) {
          error = where(file, line_of(s, key)) + "a number from 0 to 1000";
          return false;
        }
      }
      for (const std::string& c : split(get("contexts"), ','))
        if (!c.empty()) d.contexts.push_back(c);
      d.control = trimmed(get("control"));
      out.servers.push_back(d);
    } else if (kind == "service") {
      if (!known_keys(file, s, values, {}, {"param", "column"}, error)) return false;
      // The first dot divides the name: "A.B.C" is the service "B.C" of server "A". Neither side
      // may be empty.
      const std::size_t dot = name.find('.');
      if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        error = where(file, s.at) + "a service is named SERVER.NAME";
        return false;
      }
      ServiceDef v{name.substr(0, dot), name.substr(dot + 1), {}, {}};
      if (!numbered(file, s, values, "param", true, v.params, error) ||
          !numbered(file, s, values, "column", false, v.columns, error))
        return false;
      out.services.push_back(v);
    } else {
      error = where(file, s.at) + "the kind is server, service or context";
      return false;
    }
  }
  // Names between sections.
  auto has_context = [&](const std::string& n) {
    for (const ContextDef& c : out.contexts)
      if (strcasecmp(c.name.c_str(), n.c_str()) == 0) return true;
    return false;
  };
  for (ServerDef& d : out.servers) {
    for (const std::string& c : d.contexts)
      if (!has_context(c)) return error = file + ": server " + d.name + " uses the undefined context " + c, false;
    if (!d.control.empty()) {
      if (!has_context(d.control)) return error = file + ": server " + d.name + " is controlled by the undefined context " + d.control, false;
      bool used = false;
      for (const std::string& c : d.contexts) used = used || strcasecmp(c.c_str(), d.control.c_str()) == 0;
      // Added here so that load_definitions creates the server's use of this context along with
      // the others.
      if (!used) d.contexts.push_back(d.control);  // a controlling context is one the server uses
    }
  }
  for (const ServiceDef& v : out.services) {
    bool found = false;
    for (const ServerDef& d : out.servers) found = found || strcasecmp(d.name.c_str(), v.server.c_str()) == 0;
    if (!found) return error = file + ": service " + v.server + "." + v.name + " of the undefined server " + v.server, false;
  }
  return true;
}

namespace {

// The items of a list made in the registry, chained; none for an empty list.
bool make_items(RegistryHandle* h, const std::vector<ItemDef>& defs, DataItem*& first) {
  first = nullptr;
  for (const ItemDef& d : defs) {
    DataItem* item = SVC_NewData(h, d.name.c_str(), d.type, d.precision, d.scale);
    if (!item) return false;
    // DATA_AddItem gives back the head of the chain, which must be passed in again for the next
    // item.
    first = DATA_AddItem(h, first, item);
  }
  return true;
}

}  // namespace

bool load_definitions(RegistryHandle* h, const Definitions& defs, std::string& error) {
  // Set in advance so that every early return below carries it; cleared only when everything has
  // been created.
  error = "the static area is full: raise SharedMemSize";
  for (const ContextDef& c : defs.contexts) {
    DataItem* fields = nullptr;
    if (!make_items(h, c.fields, fields) || !SVC_NewContext(h, c.name.c_str(), fields)) return false;
  }
  for (const ServerDef& d : defs.servers) {
    ServerRecord* s = SVC_NewServer(h, d.name.c_str());
    if (!s) return false;
    SVR_SetProc(h, s, d.program.c_str(), d.min, d.max);
    for (const std::string& a : d.args) SVR_AddArg(h, s, a.c_str());
    // The contexts are found by name, which works because read_definitions has refused undefined
    // ones and the loop above has created the rest.
    for (const std::string& c : d.contexts)
      if (SVC_NewConuse(h, s, SVC_FindContext(h, c.c_str())) != 0) return false;
    if (!d.control.empty()) SVR_SetControl(h, s, SVC_FindContext(h, d.control.c_str()));
  }
  for (const ServiceDef& v : defs.services) {
    ServiceRecord* svc = SVC_NewService(h, SVR_Find(h, v.server.c_str()), v.name.c_str());
    if (!svc) return false;
    ParamRecord* first = nullptr;
    int reference = 0;
    for (const ItemDef& p : v.params) {
      DataItem* item = SVC_NewData(h, p.name.c_str(), p.type, p.precision, p.scale);
      // Parameters are numbered from 1 in the order of the file. The first is created with a null
      // head and then serves as the head for those that follow.
      ParamRecord* param = item ? SVC_NewParam(h, first, ++reference, p.name.c_str()) : nullptr;
      if (!param) return false;
      PRM_SetData(h, param, item);
      PRM_SetMode(h, param, p.direction);
      if (!first) first = param;
    }
    SVC_SetParams(h, svc, first);
    DataItem* columns = nullptr;
    if (!make_items(h, v.columns, columns)) return false;
    // Without columns the list is null, and start_call, which tests SVC_Returns for null, then
    // treats the service as one without rows.
    SVC_SetReturns(h, svc, columns, 0);
  }
  error.clear();
  return true;
}

}  // namespace varnex
