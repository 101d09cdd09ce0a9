#include "support/app_env.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/ini_reader.h"
#include "support/log_writer.h"
#include "support/message_catalogue.h"
#include "support/bounded_text.h"

namespace {

constexpr int kUserTextBadLine = 7;
constexpr int kUserTextNoFile = 8;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string trimmed(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}


HVAppEnv* find_section(HVApp* app, const char* name) {
  for (HVAppEnv* s = app->sections; s; s = s->next)
    if (strcasecmp(s->name, name) == 0) return s;
  return nullptr;
}

void free_lines(HVAppEnv* s) {
  for (HVAppEnvLine* l = s->lines; l;) {
    HVAppEnvLine* next = l->next;
    std::free(l->name);
    std::free(l->value);
    std::free(l);
    l = next;
  }
  s->lines = nullptr;
}

// A section line: the code of its fault, or 0 with the name.
int parse_section(const std::string& line, std::size_t at, std::string& name) {
  std::size_t i = at + 1;
  while (i < line.size() && is_blank(line[i])) ++i;
  const std::size_t start = i;
  while (i < line.size() && is_name_char(line[i])) ++i;
  name = line.substr(start, i - start);
  while (i < line.size() && is_blank(line[i])) ++i;
  if (i >= line.size() || line[i] == '\r') return kAppEnvNoCloser;
  if (line[i] != ']' && line[i] != ')') return kAppEnvBadChar;
  return name.empty() ? kAppEnvEmptyName : 0;
}

int read_sections(HVApp* app, FILE* f) {
  HVAppEnv* current = nullptr;
  std::string line;
  while (read_bounded_line(f, line, kAppEnvLineMax)) {
    ++app->line_no;
    std::size_t at = 0;
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])) && line[at] != '\r') ++at;
    if (at == line.size() || line[at] == '\r' || line[at] == '#') continue;
    const char c = line[at];
    if (c == '[' || c == '(') {
      std::string name;
      if (int code = parse_section(line, at, name)) return code;
      if (find_section(app, name.c_str())) return kAppEnvTwice;
      auto* s = static_cast<HVAppEnv*>(std::calloc(1, sizeof(HVAppEnv)));
      if (!s || !(s->name = strdup(name.c_str()))) {
        std::free(s);
        return kAppEnvNoMemory;
      }
      s->app = app;
      s->next = app->sections;
      app->sections = s;
      current = s;
    } else if (std::isalnum(static_cast<unsigned char>(c))) {
      if (!current) return kAppEnvNoSection;
      const std::size_t eq = line.rfind('=');
      if (eq == std::string::npos || eq < at) return kAppEnvNoEquals;
      std::string name = line.substr(at, eq - at);
      while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
      auto* l = static_cast<HVAppEnvLine*>(std::calloc(1, sizeof(HVAppEnvLine)));
      if (!l || !(l->name = strdup(name.c_str())) || !(l->value = strdup(trimmed(line.substr(eq + 1)).c_str()))) {
        if (l) std::free(l->name);
        std::free(l);
        return kAppEnvNoMemory;
      }
      l->next = current->lines;
      current->lines = l;
    } else {
      return kAppEnvBadChar;
    }
  }
  return kAppEnvOk;
}

// At most once a second: a file whose modification time changed loses the
// lines of every section.
void watch(HVApp* app) {
  if (!app || (app->flags & kAppEnvNoWatch)) return;
  const time_t now = std::time(nullptr);
  if (now == app->checked) return;
  app->checked = now;
  struct stat st {};
  if (::stat(app->path, &st) != 0 || st.st_mtime == app->mtime) return;
  app->mtime = st.st_mtime;
  for (HVAppEnv* s = app->sections; s; s = s->next) free_lines(s);
}

void watch_sections(HVAppEnv* first, HVAppEnv* second) {
  watch(first ? first->app : nullptr);
  if (second && (!first || second->app != first->app)) watch(second->app);
}

const HVAppEnvLine* find_line(HVAppEnv* s, const char* name) {
  for (HVAppEnvLine* l = s ? s->lines : nullptr; l; l = l->next)
    if (strcasecmp(l->name, name) == 0) return l;
  return nullptr;
}


}  // namespace

extern "C" int HVAppEnvInitialize(const char* path, int flags, HVApp** out) {
  *out = nullptr;
  auto* app = static_cast<HVApp*>(std::calloc(1, sizeof(HVApp)));
  if (!app) return kAppEnvNoMemory;
  *out = app;
  app->flags = flags;
  copy_bounded(app->path, sizeof app->path, path ? path : "");
  if (!(flags & kAppEnvNoWatch)) {
    struct stat st {};
    if (::stat(app->path, &st) != 0) return app->result = kAppEnvNoFile;
    app->mtime = st.st_mtime;
    app->checked = std::time(nullptr);
  }
  FILE* f = std::fopen(app->path, "re");
  if (!f) return app->result = kAppEnvNoFile;
  app->result = read_sections(app, f);
  std::fclose(f);
  return app->result;
}

extern "C" HVAppEnv* HVAppEnvFindEntry(HVApp* app, const char* section) {
  if (!app || !section) return nullptr;
  watch(app);
  return find_section(app, section);
}

extern "C" int HVAppEnvGetEnv(HVAppEnv* first, HVAppEnv* second, const char* name, char* out, int size) {
  watch_sections(first, second);
  const HVAppEnvLine* l = find_line(first, name);
  if (!l) l = find_line(second, name);
  if (!l) return kAppEnvNotFound;
  if (static_cast<int>(std::strlen(l->value)) + 1 > size) return kAppEnvTooLong;
  copy_bounded(out, size, l->value);
  return kAppEnvOk;
}

extern "C" char* HVAppEnvCreateEnvBlock(HVAppEnv* first, HVAppEnv* second) {
  watch_sections(first, second);
  std::vector<const HVAppEnvLine*> lines;
  for (HVAppEnv* s : {first, second}) {
    for (HVAppEnvLine* l = s ? s->lines : nullptr; l; l = l->next) {
      bool taken = false;
      for (const HVAppEnvLine* t : lines) taken = taken || strcasecmp(t->name, l->name) == 0;
      if (!taken) lines.push_back(l);
    }
  }
  if (lines.empty()) return nullptr;
  std::sort(lines.begin(), lines.end(),
            [](const HVAppEnvLine* a, const HVAppEnvLine* b) { return std::strcmp(a->name, b->name) < 0; });
  std::string block;
  for (const HVAppEnvLine* l : lines) {
    block += l->name;
    block += '=';
    block += l->value;
    block += '\0';
  }
  block += '\0';
  auto* out = static_cast<char*>(std::malloc(block.size()));
  if (out) std::memcpy(out, block.data(), block.size());
  return out;
}

extern "C" void HVAppEnvFreeEnvBlock(char* block) { std::free(block); }

extern "C" void HVAppEnvFree(HVApp* app) {
  if (!app) return;
  for (HVAppEnv* s = app->sections; s;) {
    HVAppEnv* next = s->next;
    free_lines(s);
    std::free(s->name);
    std::free(s);
    s = next;
  }
  std::free(app);
}

extern "C" int HVAppEnvLineNo(HVApp* app) { return app ? app->line_no : -1; }

extern "C" void GetSectionNames(char* section, char* second_section, const char* server, const char* second) {
  std::string s = server ? server : "";
  const std::size_t slash = s.rfind('\\');
  if (slash != std::string::npos) s = s.substr(slash + 1);
  const std::size_t dot = s.rfind('.');
  if (dot != std::string::npos) s = s.substr(0, dot);
  copy_bounded(section, kAppIniValueMax, s);
  copy_bounded(second_section, kAppIniValueMax, second ? second : "");
}

extern "C" int ReadIniFile(HVApp** app, char** env, const char* server, const char* second, char* workdir,
                           char* exe, char* options, char* error) {
  workdir[0] = exe[0] = options[0] = 0;
  *env = nullptr;
  *app = nullptr;
  const std::string file = server_setting("LanguageIniFile");
  if (file.empty()) return 0;
  char text[kAppIniValueMax * 2];
  const int code = HVAppEnvInitialize(file.c_str(), 0, app);
  if (code != kAppEnvOk) {
    LogInfo(kLogAlways, 1035, file.c_str(), code);
    if (*app) LogInfo(kLogAlways, 1039, file.c_str(), (*app)->line_no);
    if (*app && code != kAppEnvNoFile) std::snprintf(text, sizeof text, UserText(kUserTextBadLine), (*app)->line_no);
    else std::snprintf(text, sizeof text, UserText(kUserTextNoFile), file.c_str());
    copy_bounded(error, kAppIniValueMax, text);
    HVAppEnvFree(*app);
    *app = nullptr;
    return 1;
  }
  char name[kAppIniValueMax], name2[kAppIniValueMax];
  GetSectionNames(name, name2, server, second);
  HVAppEnv* own = name[0] ? HVAppEnvFindEntry(*app, name) : nullptr;
  HVAppEnv* other = name2[0] ? HVAppEnvFindEntry(*app, name2) : nullptr;
  if (own) LogInfo(2, 1036, name, 0);
  if (other) LogInfo(2, 1036, name2, 0);
  if (!own && !other) LogInfo(2, 1037, "", 0);
  HVAppEnvGetEnv(other, own, "HVAPPWORKDIR", workdir, kAppIniValueMax);
  HVAppEnvGetEnv(other, own, "HVAPPEXE", exe, kAppIniValueMax);
  HVAppEnvGetEnv(other, own, "HVAPPOPTS", options, kAppIniValueMax);
  *env = HVAppEnvCreateEnvBlock(other, own);
  return 0;
}
