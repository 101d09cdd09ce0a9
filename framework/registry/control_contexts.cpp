/*
 * Keeps a broker's settings per value of a controlling context in a singly linked heap list that
 * hangs from the handle. A value arrives as packed NUL-terminated texts, is split into strings and
 * compared with each record of the same server; the first match in list order wins.
 * CTXT_CtrlGetInfoVal appends a record when asked to, and the setters then change it in place.
 * Records stay valid until free_control_contexts releases the whole list.
 */
#include "registry/control_contexts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "registry/client_contexts.h"
#include "registry/context_definitions.h"
#include "registry/instances.h"
#include "registry/services.h"

namespace {

ControlContextRecord* first_record(RegistryHandle* h) { return static_cast<ControlContextRecord*>(h->control_contexts); }

// The texts of a value up to its first empty one (n at most).
std::vector<std::string> leading_texts(const std::vector<std::string>& texts) {
  // Texts after a gap are dropped: "A", "", "B" gives just "A".
  std::vector<std::string> out;
  for (const std::string& t : texts) {
    if (t.empty()) break;
    out.push_back(t);
  }
  return out;
}

// Reads n texts laid end to end, so value must really hold that many, empty ones included. For
// "A\0B\0" and n = 2 the offset goes from 0 to 2. A null value gives no texts.
std::vector<std::string> value_texts(const char* value, int n) {
  std::vector<std::string> out;
  int at = 0;
  for (int i = 0; value && i < n; ++i) {
    out.emplace_back(value + at);
    at += static_cast<int>(out.back().size()) + 1;
  }
  return out;
}

std::vector<std::string> record_texts(const ControlContextRecord* r) { return value_texts(r->value, r->ntexts); }

// This is a prefix test: a record of "A" matches the value "A", "B", but a record of "A", "B" does
// not match "A" alone. A record without texts matches any value of its server.
bool matches(const ControlContextRecord* r, ServerRecord* server, const std::vector<std::string>& texts) {
  if (r->server != server) return false;
  const std::vector<std::string> mine = record_texts(r);
  for (std::size_t i = 0; i < mine.size(); ++i)
    if (i >= texts.size() || texts[i] != mine[i]) return false;
  return true;
}

// When several records match, the one added first is returned, so the order of creation matters.
ControlContextRecord* find(RegistryHandle* h, ServerRecord* server, const std::vector<std::string>& texts) {
  for (ControlContextRecord* r = first_record(h); r; r = r->next)
    if (matches(r, server, texts)) return r;
  return nullptr;
}

}  // namespace

void free_control_contexts(RegistryHandle* h) {
  for (ControlContextRecord* r = first_record(h); r;) {
    // The link has to be read before the record that holds it is freed.
    ControlContextRecord* next = r->next;
    std::free(r->value);
    std::free(r);
    r = next;
  }
  // Clearing the head leaves an empty list, so a later look-up or a second call finds nothing to
  // follow.
  h->control_contexts = nullptr;
}

extern "C" {

ControlContextRecord* CTXT_CtrlGetInfoVal(RegistryHandle* h, ServerRecord* server, ContextDefinition* def,
                                          const char* value, int create) {
  const std::vector<std::string> texts = value_texts(value, context_numdata(h, def));
  // The prefix rule applies here too: with a record for "A" present, asking for "A", "B" returns
  // that record and makes no new one, even with create set.
  if (ControlContextRecord* r = find(h, server, texts)) return r;
  if (!create) return nullptr;
  const std::vector<std::string> lead = leading_texts(texts);
  std::string joined;
  // Each text gets its own NUL and one more closes the value: "A", "B" is stored as the 5 bytes A,
  // NUL, B, NUL, NUL, with ntexts 2.
  for (const std::string& t : lead) joined += t + '\0';
  joined += '\0';
  // Zeroed memory gives the new record a minimum and maximum of 0 and a null next, which marks the
  // end of the list.
  auto* r = static_cast<ControlContextRecord*>(std::calloc(1, sizeof(ControlContextRecord)));
  char* copy = static_cast<char*>(std::malloc(joined.size()));
  // Either allocation may have failed alone; free() accepts null, so both can be released without
  // a test.
  if (!r || !copy) {
    std::free(r);
    std::free(copy);
    return nullptr;
  }
  std::memcpy(copy, joined.data(), joined.size());
  r->value = copy;
  r->ntexts = static_cast<int>(lead.size());
  r->enabled = 1;
  r->server = server;
  // Counted once, when the record is made; after that the number changes only through
  // CTXT_CtrlSetNumInst.
  r->instances = CTXT_CtrlFindServersWithCtxt(h, server, value);
  // Points at the link rather than at a record, so an empty list and a filled one are appended to
  // in the same way.
  ControlContextRecord** tail = reinterpret_cast<ControlContextRecord**>(&h->control_contexts);
  while (*tail) tail = &(*tail)->next;
  *tail = r;
  return r;
}

ControlContextRecord* CTXT_CtrlGetInfo(RegistryHandle* h, ServerRecord* server, ContextDefinition* def, int32_t buffer) {
  if (!buffer) return nullptr;
  return find(h, server, buffer_texts(h, buffer, context_numdata(h, def)));
}

int CTXT_CtrlFindServersWithCtxt(RegistryHandle* h, ServerRecord* server, const char* value) {
  int n = 0;
  // A server without a controlling context has no definition to compare by, so a given value then
  // counts no instance.
  ContextDefinition* def = server ? reg_at<ContextDefinition>(h, server->control) : nullptr;
  for_each_instance(h, server, [&](InstanceRecord* in) {
    if (!value || (def && CTXT_EqualValue(h, def, value, in->control_value))) ++n;
  });
  return n;
}

// Makes the record if needed, and returns none only when that fails for lack of memory. Note that
// max comes before min.
ControlContextRecord* CTXT_CtrlSetValues(RegistryHandle* h, ServerRecord* server, ContextDefinition* def,
                                         const char* value, int enabled, int max, int min) {
  ControlContextRecord* r = CTXT_CtrlGetInfoVal(h, server, def, value, 1);
  if (r) {
    r->enabled = enabled;
    r->max_instances = max;
    r->min_instances = min;
  }
  return r;
}

const char* CTXT_CtrlGetValue(ControlContextRecord* r) { return r ? r->value : nullptr; }
int CTXT_CtrlGetValueLen(ControlContextRecord* r) { return r ? texts_length(r->value, r->ntexts) : 0; }
int CTXT_CtrlGetMaxInst(ControlContextRecord* r) { return r ? r->max_instances : 0; }
void CTXT_CtrlSetMaxInst(ControlContextRecord* r, int max) {
  if (r) r->max_instances = max;
}
int CTXT_CtrlGetMinInst(ControlContextRecord* r) { return r ? r->min_instances : 0; }
void CTXT_CtrlSetMinInst(ControlContextRecord* r, int min) {
  if (r) r->min_instances = min;
}
// A failed look-up can be passed straight in: a value that has no record counts as enabled.
int CTXT_CtrlGetEnabled(ControlContextRecord* r) { return r ? r->enabled : 1; }
void CTXT_CtrlSetEnabled(ControlContextRecord* r, int enabled) {
  if (r) r->enabled = enabled;
}
int CTXT_CtrlGetNumInst(ControlContextRecord* r) { return r ? r->instances : 0; }
void CTXT_CtrlSetNumInst(ControlContextRecord* r, int n) {
  if (r) r->instances = n;
}

int CTXT_CtrlCountValues(RegistryHandle* h, ServerRecord* server) {
  int n = 0;
  for (ControlContextRecord* r = first_record(h); r; r = r->next) n += r->server == server;
  return n;
}

// Start with none and pass each result back in until none is returned. The record passed must
// still be in the list, as its next link is followed.
ControlContextRecord* CTXT_CtrlNextValue(RegistryHandle* h, ServerRecord* server, ControlContextRecord* r) {
  for (r = r ? r->next : first_record(h); r; r = r->next)
    if (r->server == server) return r;
  return nullptr;
}

// Touches only the records that exist now; one made later starts enabled. Minimum and maximum are
// kept.
void CTXT_CtrlDisableAll(RegistryHandle* h) {
  for (ControlContextRecord* r = first_record(h); r; r = r->next) r->enabled = 0;
}

int CTXT_CtrlDisplayInfo(RegistryHandle* h, PIPE* pipe) {
  int n = 0;
  std::string text;
  for (ControlContextRecord* r = first_record(h); r; r = r->next, ++n) {
    std::string joined;
    // Stored texts are never empty, so joined is empty only before the first one and no "|" leads
    // the line.
    for (const std::string& t : record_texts(r)) joined += (joined.empty() ? "" : "|") + t;
    char line[512];
    std::snprintf(line, sizeof line, "%s: %s min=%d max=%d numinst=%d enabled=%d\n\r", SVR_Name(h, r->server),
                  joined.c_str(), r->min_instances, r->max_instances, r->instances, r->enabled);
    text += line;
  }
  PIPE_PutStr(pipe, text.c_str());
  return n;
}

// Builds the packed form the look-ups take: "A|B" has length 3 and becomes the 5 bytes A, NUL, B,
// NUL, NUL. The two extra bytes end the last text and add the empty one.
char* CTXT_CtrlConvertContext(const char* text) {
  if (!text || !*text) return nullptr;
  const std::size_t n = std::strlen(text);
  char* out = static_cast<char*>(std::malloc(n + 2));
  if (!out) return nullptr;
  for (std::size_t i = 0; i < n; ++i) out[i] = text[i] == '|' ? '\0' : text[i];
  out[n] = out[n + 1] = '\0';
  return out;
}

}  // extern "C"
