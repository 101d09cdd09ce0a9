/*
 * Reshapes the registry's service records for callers as item arrays, position lists, description
 * texts, counters, argument vectors and blob records. Parameter queries start from flat_items,
 * which walks the parameter chain afresh on each call, and then select entries by mode; result
 * columns come from the separate columns list. The item pointers handed out refer to the
 * registry's own records, not to copies. Apart from SVR_ClearStats the code writes no registry
 * record itself, and it takes no lock of its own.
 */
#include "registry/service_descriptions.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/pipe_requests.h"
#include "registry/context_definitions.h"
#include "registry/services.h"
#include "support/bounded_text.h"

namespace {

// A record met at depth 16 is left out with its members, so a record that contains itself cannot
// recurse without end.
constexpr int kRecordDepthMax = 16;  // records within records

// One data-item parameter of a service in flattened order.
struct FlatItem {
  DataItem* item;
  int mode;       // its own mode
  int top_mode;   // the mode of the top-level parameter it belongs to
  int position;   // among every data-item parameter met
};

// Walks a chain of visible parameters, records expanded, into out.
void flatten(RegistryHandle* h, ParamRecord* p, int top_mode, int depth, std::vector<FlatItem>& out, int& position) {
  // Each level gets its own bound, so a chain that loops back still ends. The kMaxItems test stops
  // all levels together, since they fill the same vector.
  int bound = list_bound(h, sizeof(ParamRecord));
  // PRM_Next steps over hidden parameters but cannot skip the head it starts from, so a hidden
  // first member is passed here.
  if (p && p->mode == kModeHidden) p = PRM_Next(h, p);
  for (; p && bound-- > 0 && out.size() < static_cast<std::size_t>(kMaxItems); p = PRM_Next(h, p)) {
    // Members inherit the top mode: an input member of an output record is stored with mode input
    // and top_mode output.
    const int mode = depth == 0 ? p->mode : top_mode;
    if (p->kind == kParamRecord) {
      if (depth < kRecordDepthMax) flatten(h, PRM_Record(h, p), mode, depth + 1, out, position);
    } else if (DataItem* d = PRM_Data(h, p)) {
      // The position runs on across levels and modes: an item A followed by a record of B and C
      // gives 0, 1 and 2.
      out.push_back({d, p->mode, mode, position++});
    }
  }
}

std::vector<FlatItem> flat_items(RegistryHandle* h, ServiceRecord* service) {
  std::vector<FlatItem> out;
  int position = 0;
  flatten(h, SVC_Params(h, service), 0, 0, out, position);
  return out;
}

// The two tests overlap on purpose of the mode values: a parameter that is neither pure input nor
// pure output passes both and so appears in both lists.
bool is_input(int mode) { return mode != kModeOutput; }
bool is_output(int mode) { return mode != kModeInput; }
int direction(int mode) { return mode == kModeInput ? 1 : mode == kModeOutput ? 2 : 3; }

// The cap at kMaxItems is what lets SVC_GetDataItems copy the result into the caller's array
// without a check of its own.
std::vector<DataItem*> columns(RegistryHandle* h, ServiceRecord* service) {
  std::vector<DataItem*> out;
  int bound = list_bound(h, sizeof(DataItem));
  for (DataItem* d = SVC_Returns(h, service); d && bound-- > 0 && out.size() < static_cast<std::size_t>(kMaxItems);
       d = DATA_Next(h, d))
    out.push_back(d);
  return out;
}

// An item whose name cannot be read gets an empty one, so a text built from it keeps its number of
// fields.
std::string name_of(RegistryHandle* h, DataItem* d) {
  char name[kDataNameMax];
  return DATA_GetName(h, d, name) == 0 ? std::string(name) : std::string();
}

std::string item_fields(RegistryHandle* h, DataItem* d) {
  return name_of(h, d) + ";" + std::to_string(DATA_Type(h, d)) + ";" + std::to_string(DATA_Precision(h, d)) + ";" +
         std::to_string(DATA_Scale(h, d)) + ";";
}

DescribedItem described(RegistryHandle* h, DataItem* d, int dir) {
  return DescribedItem{name_of(h, d), DATA_Type(h, d), DATA_Precision(h, d), DATA_Scale(h, d), dir};
}

// The division drops the fraction: 450 ms over 4 calls gives 112. A count of zero gives 0 rather
// than a division by zero.
int32_t average(int32_t total, int32_t count) { return count > 0 ? total / count : 0; }

bool is_blob(RegistryHandle* h, DataItem* d) {
  const int t = DATA_Type(h, d);
  return DATA_Precision(h, d) == 0 && (t == 1 || t == 5);
}

}  // namespace

extern "C" {

// Items are chosen by their own mode, not by that of the record around them. A kind outside the
// four known ones matches nothing and gives 0.
int SVC_GetDataItems(RegistryHandle* h, ServiceRecord* service, DataItem** out, int kind) {
  if (!service) return 0;
  int n = 0;
  if (kind == kItemsColumns) {
    for (DataItem* d : columns(h, service)) out[n++] = d;
    return n;
  }
  if (kind == kItemsContext) return SVR_ContextData(h, SVC_Server(h, service), out);
  for (const FlatItem& f : flat_items(h, service))
    if ((kind == kItemsInput && is_input(f.mode)) || (kind == kItemsOutput && is_output(f.mode))) out[n++] = f.item;
  return n;
}

int SVC_GetDataInParams(RegistryHandle* h, ServiceRecord* s, DataItem** out) { return SVC_GetDataItems(h, s, out, kItemsInput); }
int SVC_GetDataOutParams(RegistryHandle* h, ServiceRecord* s, DataItem** out) {
  return SVC_GetDataItems(h, s, out, kItemsOutput);
}
int SVC_GetDataResults(RegistryHandle* h, ServiceRecord* s, DataItem** out) { return SVC_GetDataItems(h, s, out, kItemsColumns); }

// The match is exact, unlike is_input: a two-way parameter is not counted when kModeInput is asked
// for.
int SVC_NumParam(RegistryHandle* h, ServiceRecord* service, int mode) {
  int n = 0;
  for (const FlatItem& f : flat_items(h, service)) n += f.mode == mode;
  return n;
}

// Positions count both directions, so they can have gaps: for input, output, input the input kind
// gives 0 and 2, the output kind gives 1.
int SVC_GetParnos(RegistryHandle* h, ServiceRecord* service, int* out, int kind) {
  int n = 0;
  for (const FlatItem& f : flat_items(h, service))
    if ((kind == kItemsInput && is_input(f.mode)) || (kind == kItemsOutput && is_output(f.mode))) out[n++] = f.position;
  return n;
}

int SVC_CountServices(RegistryHandle* h) {
  int n = 0, ns = list_bound(h, sizeof(ServerRecord));
  for (ServerRecord* s = SVC_Servers(h); s && ns-- > 0; s = SVR_Next(h, s)) {
    if (SVC_cbeq(SVR_Name(h, s), "hvbilling") || SVC_cbeq(SVR_Proc(h, s), "cfamon") || SVC_cbeq(SVR_Proc(h, s), "cfaupdate"))
      continue;
    int nv = list_bound(h, sizeof(ServiceRecord));
    for (ServiceRecord* v = SVR_Services(h, s); v && nv-- > 0; v = SVC_Next(h, v)) ++n;
  }
  return n;
}

void SVC_EnumServices(RegistryHandle* h, PIPE* pipe) {
  std::string text;
  int ns = list_bound(h, sizeof(ServerRecord));
  for (ServerRecord* s = SVC_Servers(h); s && ns-- > 0; s = SVR_Next(h, s)) {
    int nv = list_bound(h, sizeof(ServiceRecord));
    bool first = true;
    for (ServiceRecord* v = SVR_Services(h, s); v && nv-- > 0; v = SVC_Next(h, v)) {
      // Only a server's first service carries the server name: acct with open and close, then pay
      // with send, gives "acct.open;close;pay.send;". A server without services adds nothing.
      text += first ? std::string(SVR_Name(h, s)) + "." + SVC_Name(h, v) + ";" : std::string(SVC_Name(h, v)) + ";";
      first = false;
    }
  }
  PIPE_PutStr(pipe, text.c_str());
}

int SVC_DescribeService(RegistryHandle* h, ServiceRecord* service, PIPE* pipe) {
  if (!service) return -1;
  ServiceDescription d;
  d.name = std::string(SVR_Name(h, SVC_Server(h, service))) + "." + SVC_Name(h, service);
  // The top mode is used here, while SVC_GetDescriptor goes by the item's own mode, so the two
  // texts can give a nested item different directions.
  for (const FlatItem& f : flat_items(h, service)) d.params.push_back(described(h, f.item, direction(f.top_mode)));
  for (DataItem* c : columns(h, service)) d.columns.push_back(described(h, c, 0));
  const std::string text = format_description(d);
  return PIPE_PutStr(pipe, text.c_str()) == 0 ? static_cast<int>(text.size()) : -1;
}

int SVC_GetDescriptor(RegistryHandle* h, const char* name, char* out, int size) {
  ServiceRecord* service = SVC_Find(h, name);
  if (!service) return 1;
  std::vector<DataItem*> in, outs;
  for (const FlatItem& f : flat_items(h, service)) {
    if (is_input(f.mode)) in.push_back(f.item);
    if (is_output(f.mode)) outs.push_back(f.item);
  }
  // A two-way item is counted and written twice. Service pay with one such item amt (type 1,
  // precision 10, scale 0) and no columns gives "pay;2;amt;1;10;0;1;amt;1;10;0;2;0;0;0;".
  std::string text = std::string(SVC_Name(h, service)) + ";" + std::to_string(in.size() + outs.size()) + ";";
  for (DataItem* d : in) text += item_fields(h, d) + "1;";
  for (DataItem* d : outs) text += item_fields(h, d) + "2;";
  text += "0;";
  const std::vector<DataItem*> cols = columns(h, service);
  text += std::to_string(cols.size()) + ";";
  for (DataItem* d : cols) text += item_fields(h, d);
  text += "0;";
  copy_bounded(out, size, text);
  return 0;
}

// The two leading zeros keep the other four figures at the same places as in SVR_Stats. Queue time
// is averaged over queued calls only, service time over started ones.
void SVC_Stats(RegistryHandle*, ServiceRecord* v, int32_t* out) {
  out[0] = out[1] = 0;
  out[2] = v ? v->started : 0;
  out[3] = v ? v->queued : 0;
  out[4] = v ? average(v->queue_ms, v->queued) : 0;
  out[5] = v ? average(v->service_ms, v->started) : 0;
}

void SVR_Stats(RegistryHandle*, ServerRecord* s, int32_t* out) {
  out[0] = s ? s->instances : 0;
  out[1] = s ? s->max_instances : 0;
  out[2] = s ? s->started : 0;
  out[3] = s ? s->queued : 0;
  out[4] = s ? average(s->queue_ms, s->queued) : 0;
  out[5] = s ? average(s->service_ms, s->started) : 0;
}

void SVR_ClearStats(RegistryHandle* h, ServerRecord* s) {
  if (!s) return;
  // Totals and counts must be cleared together, or the averages would mix old times with new
  // counts. The instance figures are left alone.
  s->started = s->queued = s->queue_ms = s->service_ms = 0;
  int nv = list_bound(h, sizeof(ServiceRecord));
  for (ServiceRecord* v = SVR_Services(h, s); v && nv-- > 0; v = SVC_Next(h, v))
    v->started = v->queued = v->queue_ms = v->service_ms = 0;
}

int SVR_ArgList(RegistryHandle* h, ServerRecord* s, const char** out, int max) {
  if (max <= 0) return 0;
  int n = 0;
  // One entry is held back for the closing null: with max 3 and four arguments, out gets the
  // program, the first argument and null, and the result is 2.
  if (n < max - 1) out[n++] = SVR_Proc(h, s);
  int bound = list_bound(h, sizeof(ArgRecord));
  for (auto* a = s ? reg_at<ArgRecord>(h, s->first_arg) : nullptr; a && bound-- > 0 && n < max - 1;
       a = reg_at<ArgRecord>(h, a->next)) {
    const char* t = reg_text(h, a->text);
    out[n++] = t ? t : "";
  }
  out[n] = nullptr;
  return n;
}

void SVR_Invocation(RegistryHandle* h, ServerRecord* s, char* out, int size) {
  const char* args[kMaxItems];
  const int n = SVR_ArgList(h, s, args, kMaxItems);
  std::string text;
  for (int i = 0; i < n; ++i) text += (i ? " " : "") + std::string(args[i]);
  copy_bounded(out, size, text);
}

int AddUserOpts(char** argv, int max, const char* options) {
  std::vector<std::string> words;
  for (const char* p = options ? options : ""; *p;) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    if (p > start) words.emplace_back(start, static_cast<std::size_t>(p - start));
  }
  int count = 0;
  while (argv[count]) ++count;
  const int total = count + static_cast<int>(words.size());
  // The null needs a slot too: two entries plus two words require max 5. The test comes before the
  // first write, so a refused vector is unchanged.
  if (count == 0 || total + 1 > max) return -1;
  // Moves from the end down, null included, because source and target overlap; going upwards would
  // overwrite entries not yet moved.
  for (int i = count; i >= 1; --i) argv[i + static_cast<int>(words.size())] = argv[i];
  // The words vector dies on return, so argv gets heap copies of its own.
  for (std::size_t k = 0; k < words.size(); ++k) argv[1 + k] = strdup(words[k].c_str());
  argv[total] = nullptr;
  return total;
}

BlobRecord** BLOB_MakeBlobs(RegistryHandle* h, ServiceRecord* service) {
  std::vector<BlobRecord*> blobs;
  int in_pos = 0, out_pos = 0;
  std::vector<std::pair<DataItem*, int>> ins, outs;
  for (const FlatItem& f : flat_items(h, service)) {
    // Inputs and outputs are numbered apart, blobs or not. With input blob A, output number B and
    // two-way blob C, the records get positions 0 (A), 1 (C as input) and 1 (C as output).
    if (is_input(f.mode)) ins.push_back({f.item, in_pos++});
    if (is_output(f.mode)) outs.push_back({f.item, out_pos++});
  }
  for (const auto* list : {&ins, &outs}) {
    for (const auto& [d, position] : *list) {
      if (!is_blob(h, d)) continue;
      auto* b = static_cast<BlobRecord*>(std::calloc(1, sizeof(BlobRecord)));
      if (!b) break;
      b->position = position;
      blobs.push_back(b);
    }
  }
  if (blobs.empty()) return nullptr;
  // The extra zeroed entry is the null at which BLOB_FreeBlobs stops.
  auto** list = static_cast<BlobRecord**>(std::calloc(blobs.size() + 1, sizeof(BlobRecord*)));
  if (!list) {
    for (BlobRecord* b : blobs) std::free(b);
    return nullptr;
  }
  for (std::size_t i = 0; i < blobs.size(); ++i) list[i] = blobs[i];
  return list;
}

void BLOB_FreeBlobs(BlobRecord** list) {
  if (!list) return;
  for (BlobRecord** b = list; *b; ++b) {
    // The data buffer is freed with its record, so it must come from malloc or calloc, or be null
    // as BLOB_MakeBlobs leaves it.
    std::free((*b)->data);
    std::free(*b);
  }
  std::free(list);
}

}  // extern "C"
