/*
 * Keeps clients' context values in the registry heap as a singly linked list of records, one for a
 * pair of client and definition, and moves them between that list and flat blocks of NUL-ended
 * texts. The gather functions lay a client's values out in the order of the server's context-use
 * list; the update function cuts such a block up in the same order and hands the parts to the
 * replace function, which creates, overwrites or deletes records. Lookups go through find_record,
 * which also refreshes the time that retirement later tests. The helpers take no lock themselves,
 * so code that changes records through them must hold the contexts lock.
 */
#include "registry/client_contexts.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "registry/context_definitions.h"
#include "registry/instances.h"
#include "registry/registry_heap.h"
#include "registry/registry_locks.h"
#include "registry/registry_state.h"
#include "registry/services.h"
#include "support/bounded_text.h"
#include "support/log_writer.h"

namespace {

constexpr int kContextLevel = 9;
constexpr int kAllocLevel = 10;
constexpr int kPrintValueMax = 1024;

bool debug_values() { return (GetLogDebugFlag() & kContextDebugFlag) != 0; }

std::string ids_text(ContextDefinition* def, RegistryHandle* h, int client_id) {
  char text[64];
  std::snprintf(text, sizeof text, "ctxtid %d clientid %d", reg_off(h, def), client_id);
  return text;
}

// Walks the client context list with a bound: f(record) returns true to
// stop.
template <class F>
void walk(RegistryHandle* h, F f) {
  // The bound comes from the record size, so a list whose links run in a circle ends the walk
  // instead of spinning.
  int bound = list_bound(h, sizeof(ClientContextRecord));
  for (auto* r = reg_at<ClientContextRecord>(h, h->header->first_client_context); r && bound-- > 0;
       r = reg_at<ClientContextRecord>(h, r->next))
    if (f(r)) return;
}

// The client's record of the definition, stamped as used now; none.
ClientContextRecord* find_record(RegistryHandle* h, int client_id, ContextDefinition* def) {
  // Records name their definition by heap offset, so the pointer is converted once and the
  // comparison is between two offsets.
  const int32_t d = reg_off(h, def);
  ClientContextRecord* found = nullptr;
  walk(h, [&](ClientContextRecord* r) {
    if (r->client_id != client_id || r->definition != d) return false;
    found = r;
    return true;
  });
  if (found) {
    // Reading a value counts as use too: a gather or a lookup by name puts off the record's
    // retirement just as a change does.
    found->last_use = registry_now(h);
    LogInfo(kContextLevel, 1108, ids_text(def, h, client_id).c_str(), 0);
  }
  return found;
}

// Unlinks the record (whose predecessor is prev, none at the head) and
// frees it with its value.
void remove_record(RegistryHandle* h, ClientContextRecord* r, ClientContextRecord* prev) {
  if (prev) prev->next = r->next;
  else h->header->first_client_context = r->next;
  // Read before the record is freed, because the log line below still needs it.
  const int32_t def = r->definition;
  // The value goes first, as its offset is stored in the record that the next line frees.
  mb_free(h, r->value);
  SHM_mbfree(h, r);
  LogInfo(kContextLevel, 1107, "", def);
}

// Removes every record for which pred is true: the number removed.
template <class P>
int remove_where(RegistryHandle* h, P pred) {
  int removed = 0;
  int bound = list_bound(h, sizeof(ClientContextRecord));
  ClientContextRecord* prev = nullptr;
  for (auto* r = reg_at<ClientContextRecord>(h, h->header->first_client_context); r && bound-- > 0;) {
    // The successor is fetched before pred runs, since remove_record frees r and its link with it.
    auto* next = reg_at<ClientContextRecord>(h, r->next);
    if (pred(r)) {
      remove_record(h, r, prev);
      ++removed;
    } else {
      // Moves on only past a record that stays; after a removal the same predecessor precedes the
      // next record.
      prev = r;
    }
    r = next;
  }
  return removed;
}

// The record before target, or null when target is the head. The target must be on the list: for
// one that is not, the last record visited comes back, and unlinking with that would cut the wrong
// place.
ClientContextRecord* predecessor(RegistryHandle* h, ClientContextRecord* target) {
  ClientContextRecord* before = nullptr;
  int bound = list_bound(h, sizeof(ClientContextRecord));
  for (auto* r = reg_at<ClientContextRecord>(h, h->header->first_client_context); r && r != target && bound-- > 0;
       r = reg_at<ClientContextRecord>(h, r->next))
    before = r;
  return before;
}

// Printable form of a value for logs and listings, limited to the whole texts that fit in
// kPrintValueMax bytes.
std::string value_text(RegistryHandle* h, int32_t buffer) {
  char text[kPrintValueMax];
  CTXT_print_msg(h, buffer, text, sizeof text);
  return text;
}

// The contexts the server uses, in order.
std::vector<ContextDefinition*> used_contexts(RegistryHandle* h, ServerRecord* server) {
  std::vector<ContextDefinition*> out;
  int bound = list_bound(h, sizeof(ConuseRecord));
  // No server gives an empty result, so callers simply loop over nothing.
  for (auto* u = server ? reg_at<ConuseRecord>(h, server->first_conuse) : nullptr; u && bound-- > 0;
       u = reg_at<ConuseRecord>(h, u->next))
    if (auto* d = reg_at<ContextDefinition>(h, u->definition)) out.push_back(d);
  return out;
}

// The instance's control value becomes the part (len 0: none).
void update_inst_ctrlctxt(RegistryHandle* h, InstanceRecord* in, const char* part, int len) {
  // A part of the same length is written over the old one, which keeps the buffer and its offset;
  // another length needs a new buffer.
  if (len > 0 && MB_Len(h, in->control_value) == len) {
    std::memcpy(MB_Buffer(h, in->control_value), part, static_cast<std::size_t>(len));
    return;
  }
  const int32_t old = in->control_value;
  // Cleared before the free, so the instance does not refer to a released buffer, and a failed
  // allocation below leaves it with no control value.
  in->control_value = 0;
  mb_free(h, old);
  if (len > 0 && (in->control_value = MB_alloc_msg(h, len)) != 0)
    std::memcpy(MB_Buffer(h, in->control_value), part, static_cast<std::size_t>(len));
}

// An empty text is just its NUL, so n texts are all empty exactly when the first n bytes are zero.
// With n = 2, the bytes 0 0 give true, while 0 'x' 0 gives false at index 1.
bool all_empty(const char* part, int n) {
  int at = 0;
  for (int i = 0; i < n; ++i) {
    if (part[at]) return false;
    ++at;
  }
  return true;
}

}  // namespace

// Cuts the data at its NULs; a last text without one ends at the buffer's length. The five bytes
// 'a' 'b' 0 0 'c' give "ab", "" and "c": at goes 0, 3, 4, and then 6, which ends the loop. A
// buffer without data gives no texts.
std::vector<std::string> buffer_texts(RegistryHandle* h, int32_t buffer, int n) {
  std::vector<std::string> out;
  const int len = MB_Len(h, buffer);
  const char* data = MB_Buffer(h, buffer);
  for (int at = 0; data && at < len && (n < 0 || static_cast<int>(out.size()) < n);) {
    const void* end = std::memchr(data + at, 0, static_cast<std::size_t>(len - at));
    const int stop = end ? static_cast<int>(static_cast<const char*>(end) - data) : len;
    out.emplace_back(data + at, static_cast<std::size_t>(stop - at));
    at = stop + 1;
  }
  return out;
}

extern "C" {

// Copies the stored values one after another, cutting the one that crosses the limit. With max 10
// and values of 6 and 7 bytes, the second is cut to 4, max reaches 0 and the loop stops with 10
// written. A cut value may lack its final NUL.
int CTX_gather_context2(RegistryHandle* h, ServerRecord* server, int client_id, char* out, int max) {
  ContextsLocked lock(h);
  int written = 0;
  for (ContextDefinition* def : used_contexts(h, server)) {
    if (max == 0) break;
    ClientContextRecord* r = find_record(h, client_id, def);
    const int vlen = r ? MB_Len(h, r->value) : 0;
    // A context without a value takes one zero byte per field, which is that many empty texts, so
    // the values after it keep their place.
    int n = r && vlen > 0 ? vlen : context_numdata(h, def);
    if (max > 0 && n > max) n = max;
    if (r && vlen > 0) std::memcpy(out + written, MB_Buffer(h, r->value), static_cast<std::size_t>(n));
    else std::memset(out + written, 0, static_cast<std::size_t>(n));
    written += n;
    if (max > 0) max -= n;
  }
  return written;
}

// Passes no limit, so out must have room for the values of all the contexts the server uses.
int CTX_gather_context(RegistryHandle* h, ServerRecord* server, int client_id, char* out) {
  return CTX_gather_context2(h, server, client_id, out, -1);
}

// Walks one block of values in step with the context-use list. The block must hold a text for each
// field of each used context, in that order, because positions are found by counting texts alone.
void CTX_update_contexts(RegistryHandle* h, InstanceRecord* in, int client_id, const char* values) {
  ServerRecord* server = reg_at<ServerRecord>(h, in->server);
  if (!server || !values) return;
  ContextsLocked lock(h);
  int at = 0;
  for (ContextDefinition* def : used_contexts(h, server)) {
    const int n = context_numdata(h, def);
    const char* part = values + at;
    const int bytes = texts_length(part, n);
    // An all-empty part is passed on with length 0, which deletes the record, yet the cursor still
    // advances by its real size. A part of two empty texts has len 0 but moves at by 2.
    const int len = all_empty(part, n) ? 0 : bytes;
    if (server->control == reg_off(h, def)) update_inst_ctrlctxt(h, in, part, len);
    CTX_replace_context(h, server, client_id, def, part, len);
    at += bytes;
  }
}

void CTX_replace_context(RegistryHandle* h, ServerRecord*, int client_id, ContextDefinition* def, const char* value,
                         int len) {
  ContextsLocked lock(h);
  ClientContextRecord* r = find_record(h, client_id, def);
  if (!r) {
    // Deleting a value the client does not have needs no record, so none is made.
    if (len <= 0) return;
    LogInfo(kAllocLevel, 1163, "", 0);
    r = static_cast<ClientContextRecord*>(SHM_mbcalloc(h, sizeof(ClientContextRecord)));
    if (!r) return;
    r->client_id = client_id;
    r->definition = reg_off(h, def);
    r->pid = ::getpid();
    r->last_use = registry_now(h);
    // The new record takes over the old head before it becomes the head, so the rest of the list
    // stays linked.
    r->next = h->header->first_client_context;
    h->header->first_client_context = reg_off(h, r);
    const std::string text = ids_text(def, h, client_id) + " name " + context_name(h, def);
    LogInfo(kContextLevel, 1106, text.c_str(), 0);
  }
  if (debug_values()) LogInfo(kContextLevel, 1168, value_text(h, r->value).c_str(), reg_off(h, def));
  // Equal length is overwritten in place, so the value buffer keeps its offset.
  if (len > 0 && MB_Len(h, r->value) == len) {
    std::memcpy(MB_Buffer(h, r->value), value, static_cast<std::size_t>(len));
    if (debug_values()) LogInfo(kContextLevel, 1109, value_text(h, r->value).c_str(), reg_off(h, def));
    return;
  }
  const int32_t old = r->value;
  // The record lets go of the old buffer before it is freed; if the allocation further down fails,
  // the record stays with value 0, which a gather treats as all empty texts.
  r->value = 0;
  mb_free(h, old);
  if (len <= 0) {
    LogInfo(kContextLevel, 1109, "", reg_off(h, def));
    // The list has no back links, so the predecessor is searched for here, while the record is
    // still linked.
    remove_record(h, r, predecessor(h, r));
    return;
  }
  if ((r->value = MB_alloc_msg(h, len)) != 0) {
    std::memcpy(MB_Buffer(h, r->value), value, static_cast<std::size_t>(len));
    if (debug_values()) LogInfo(kContextLevel, 1109, value_text(h, r->value).c_str(), reg_off(h, def));
  }
}

int CTX_GetContextByName(RegistryHandle* h, ServerRecord* server, int client_id, const char* name, char* out,
                         int outlen) {
  // Emptied first, so the caller finds an empty text in out on the paths that return 0.
  if (outlen >= 1) out[0] = 0;
  const std::vector<ContextDefinition*> used = used_contexts(h, server);
  if (used.empty() || outlen < 1) return 0;
  ContextsLocked lock(h);
  ContextDefinition* def = used.front();
  ClientContextRecord* r = find_record(h, client_id, def);
  if (!r) return 0;
  DataItem* fields[kMaxItems];
  // Fields and texts are matched by position: text i of the value belongs to field i of the
  // definition.
  const int n = CTXT_GetDataItems(h, def, fields);
  const std::vector<std::string> texts = buffer_texts(h, r->value, n);
  char field[kDataNameMax];
  for (int i = 0; i < n && i < static_cast<int>(texts.size()); ++i) {
    if (texts[static_cast<std::size_t>(i)].empty()) break;
    if (DATA_GetName(h, fields[i], field) == 0 && SVC_cbeq(field, name)) {
      copy_bounded(out, outlen, texts[static_cast<std::size_t>(i)]);
      return 1;
    }
  }
  return 0;
}

int32_t CTXT_ClientContext(RegistryHandle* h, int client_id, ContextDefinition* def) {
  ContextsLocked lock(h);
  ClientContextRecord* r = find_record(h, client_id, def);
  return r ? r->value : 0;
}

void CTX_free_client_contexts(RegistryHandle* h, int client_id) {
  ContextsLocked lock(h);
  remove_where(h, [&](ClientContextRecord* r) { return r->client_id == client_id; });
}

// Counts calls before taking the lock, so 99 calls out of 100 cost only the counter.
int CTX_RetireOldClients(RegistryHandle* h) {
  RegistryState& st = registry_state();
  if (++st.retire_calls % kContextRetireEvery != 0) return 0;
  ContextsLocked lock(h);
  const int32_t now = registry_now(h);
  return remove_where(h, [&](ClientContextRecord* r) {
    // The age is tested first, so the broker's list is asked only about old records. A record
    // unused for exactly 1,800,000 ms stays; one millisecond more makes it a candidate.
    return now - r->last_use > kContextRetireMs && !ClientIsConnected(h, r->client_id);
  });
}

void CTX_StampContexts(RegistryHandle* h, int client_id) {
  ContextsLocked lock(h);
  const int32_t now = registry_now(h);
  walk(h, [&](ClientContextRecord* r) {
    if (r->client_id == client_id) r->last_use = now;
    // Returning false keeps the walk going, as a client may have a record for several contexts.
    return false;
  });
}

int ClientIsConnected(RegistryHandle* h, int client_id) {
  auto* list = static_cast<BrokerClientList*>(h->client_list);
  // Without a broker list or its function the client counts as not connected, and retirement then
  // depends on age alone.
  return list && list->is_connected ? list->is_connected(list, client_id) : 0;
}

void* CON_FindExisting(void* list, int key, const char* name) {
  auto* l = static_cast<BrokerClientList*>(list);
  return l && l->find_existing ? l->find_existing(l, key, name) : nullptr;
}

// A null value stands for all fields empty, and texts the buffer lacks count as empty too, so null
// equals a buffer of empty texts.
int CTXT_EqualValue(RegistryHandle* h, ContextDefinition* def, const char* value, int32_t buffer) {
  const int n = context_numdata(h, def);
  const std::vector<std::string> texts = buffer_texts(h, buffer, n);
  int at = 0;
  for (int i = 0; i < n; ++i) {
    const std::string mine = value ? value + at : "";
    const std::string theirs = i < static_cast<int>(texts.size()) ? texts[static_cast<std::size_t>(i)] : "";
    if (mine != theirs) return 0;
    // Steps over the text and its NUL to the start of the next field.
    at += static_cast<int>(mine.size()) + 1;
  }
  return 1;
}

int CTXT_Equal(RegistryHandle* h, ContextDefinition* def, int32_t a, int32_t b) {
  if (!a || !b || !MB_Buffer(h, a) || !MB_Buffer(h, b)) return 0;
  const int n = context_numdata(h, def);
  std::vector<std::string> ta = buffer_texts(h, a, n), tb = buffer_texts(h, b, n);
  // Pads both sides with empty texts to the field count, so a value stored short equals one whose
  // missing fields are written out as empty.
  ta.resize(static_cast<std::size_t>(n));
  tb.resize(static_cast<std::size_t>(n));
  return ta == tb ? 1 : 0;
}

void CTXT_print_msg(RegistryHandle* h, int32_t buffer, char* out, int size) {
  std::string text;
  for (const std::string& t : buffer_texts(h, buffer, -1)) {
    const std::string piece = text.empty() ? t : " / " + t;
    // Stops at the first text that does not fit whole. "ab" and "cd" join to 7 characters, which
    // size 8 holds; size 7 leaves "ab".
    if (static_cast<int>(text.size() + piece.size()) > size - 1) break;
    text += piece;
  }
  copy_bounded(out, size, text);
}

void CTXT_StrContext(RegistryHandle* h, InstanceRecord* in, char* out, int size) {
  std::string text;
  // Joins the texts without a limit and leaves the cutting to copy_bounded; a null instance is
  // treated as having no buffer.
  for (const std::string& t : buffer_texts(h, in ? in->control_value : 0, -1)) text += (text.empty() ? "" : "|") + t;
  copy_bounded(out, size, text);
}

void CTXT_PrintContexts(RegistryHandle* h) {
  int bound = list_bound(h, sizeof(ContextDefinition));
  for (auto* c = reg_at<ContextDefinition>(h, h->header->first_context); c && bound-- > 0;
       c = reg_at<ContextDefinition>(h, c->next)) {
    std::printf("CONTEXT '%s'\n", context_name(h, c));
    DataItem* fields[kMaxItems];
    const int n = CTXT_GetDataItems(h, c, fields);
    char name[kDataNameMax];
    for (int i = 0; i < n; ++i) {
      if (DATA_GetName(h, fields[i], name) != 0) name[0] = 0;
      std::printf("  PARAM '%s' type=%d size=%d\n", name, DATA_Type(h, fields[i]), DATA_Precision(h, fields[i]));
    }
  }
  bool first = true;
  walk(h, [&](ClientContextRecord* r) {
    // Printed with the first record, so an empty list shows no heading.
    if (first) std::printf("Client Contexts:\nClient Context      LastUsed  Contents\n");
    first = false;
    std::printf("%6d %-12s %8d  %s\n", r->client_id, context_name(h, reg_at<ContextDefinition>(h, r->definition)),
                r->last_use, value_text(h, r->value).c_str());
    return false;
  });
  std::printf("Server Control Contexts:\nServer        Pid   Contents\n");
  int ns = list_bound(h, sizeof(ServerRecord));
  for (ServerRecord* s = SVC_Servers(h); s && ns-- > 0; s = SVR_Next(h, s)) {
    // Without a controlling context the server's instances have no control value to show.
    if (!s->control) continue;
    for_each_instance(h, s, [&](InstanceRecord* in) {
      char value[kPrintValueMax];
      CTXT_print_msg(h, in->control_value, value, sizeof value);
      std::printf("%-12s  %5d  %s\n", SVR_Name(h, s), in->component_pid, value);
    });
  }
}

}  // extern "C"
