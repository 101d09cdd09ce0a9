/*
 * Turns client requests, replies and service descriptions into text and back, working on a pipe's
 * body or on one ";"-separated string. The put functions reset the pipe and append texts in a
 * fixed order, and the readers pick them up by position, so both have to change together. Nothing
 * here sends or receives; that is left to the caller before or after. Blob chunks end in raw bytes
 * and are therefore read by offset, not by argument number. Descriptions are read in the exact
 * order in which they are written, because the width of a row comes from the items before it.
 */
#include "net/pipe_requests.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

struct Named {
  ClientRequest kind;
  const char* name;
};

// Searched in both directions, by name and by kind. A kind without an entry here gets an empty
// name and cannot be recognised when received.
const Named kRequests[] = {
    {ClientRequest::Connect, "connect"},       {ClientRequest::Disconnect, "disconnect"},
    {ClientRequest::Service, "service"},       {ClientRequest::Drop, "drop"},
    {ClientRequest::Execute, "execute"},       {ClientRequest::ExecAsync, "execasync"},
    {ClientRequest::ExecuteCtxt, "executectxt"}, {ClientRequest::ExecAsyncCtxt, "execasyncctxt"},
    {ClientRequest::Poll, "poll"},             {ClientRequest::Fetch, "fetch"},
    {ClientRequest::Cancel, "cancel"},         {ClientRequest::Retire, "retire"},
    {ClientRequest::GetSetting, "getsetting"}, {ClientRequest::Blob, "blob"},
};

// The ";"-separated fields of a description, read in order.
struct Fields {
  std::vector<std::string> f;
  std::size_t at = 0;
  // Once false it stays false, so a caller can read several fields in a row and test it once.
  bool ok = true;
  std::string text() {
    if (at >= f.size()) {
      ok = false;
      return {};
    }
    return f[at++];
  }
  int number() {
    int n = 0;
    if (!request_int(text().c_str(), &n)) ok = false;
    return n;
  }
  int count() {
    const int n = number();
    // A count above the number of fields cannot be genuine for items, so it is refused before a
    // loop relies on it. Any earlier failure gives 0 as well.
    if (n < 0 || static_cast<std::size_t>(n) > f.size()) ok = false;
    return ok ? n : 0;
  }
};

// Empty fields are kept: "a;;b;" gives "a", "" and "b". Text after the last ";" counts only when
// it is not empty.
std::vector<std::string> split_fields(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == ';') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Nothing is escaped, so a name must not contain ";", at which split_fields would cut it.
void format_item(std::string& out, const DescribedItem& i, bool with_direction) {
  out += i.name + ";" + std::to_string(i.type) + ";" + std::to_string(i.precision) + ";" + std::to_string(i.scale) + ";";
  if (with_direction) out += std::to_string(i.direction) + ";";
}

// Only the number of rows is written, not their width; the reader takes that from the items
// described before them.
void format_rows(std::string& out, const std::vector<std::vector<std::string>>& rows) {
  out += std::to_string(rows.size()) + ";";
  for (const auto& row : rows)
    for (const std::string& v : row) out += v + ";";
}

bool parse_items(Fields& f, bool with_direction, std::vector<DescribedItem>& out) {
  const int n = f.count();
  for (int k = 0; k < n && f.ok; ++k) {
    DescribedItem i;
    i.name = f.text();
    i.type = f.number();
    i.precision = f.number();
    i.scale = f.number();
    if (with_direction) i.direction = f.number();
    out.push_back(i);
  }
  return f.ok;
}

// width has to be the number of items just parsed: 2 rows of width 3 use up the next 6 fields.
bool parse_rows(Fields& f, std::size_t width, std::vector<std::vector<std::string>>& out) {
  const int n = f.count();
  for (int k = 0; k < n && f.ok; ++k) {
    std::vector<std::string> row;
    for (std::size_t c = 0; c < width && f.ok; ++c) row.push_back(f.text());
    out.push_back(row);
  }
  return f.ok;
}

// The end of the NUL-ended text at at in the body, or -1.
int text_end(const PIPE* p, int at) {
  // Right behind the last text, at equals len, and there is nothing more to find.
  if (at < 0 || at >= p->len) return -1;
  const void* nul = std::memchr(p->buf + at, 0, static_cast<std::size_t>(p->len - at));
  return nul ? static_cast<int>(static_cast<const char*>(nul) - p->buf) : -1;
}

}  // namespace

ClientRequest client_request(const char* name) {
  for (const Named& n : kRequests)
    if (name && std::strcmp(name, n.name) == 0) return n.kind;
  return ClientRequest::Unknown;
}

const char* client_request_name(ClientRequest kind) {
  for (const Named& n : kRequests)
    if (n.kind == kind) return n.name;
  return "";
}

bool is_execute(ClientRequest k) {
  return k == ClientRequest::Execute || k == ClientRequest::ExecAsync || k == ClientRequest::ExecuteCtxt ||
         k == ClientRequest::ExecAsyncCtxt;
}
bool is_async(ClientRequest k) { return k == ClientRequest::ExecAsync || k == ClientRequest::ExecAsyncCtxt; }
bool with_context(ClientRequest k) { return k == ClientRequest::ExecuteCtxt || k == ClientRequest::ExecAsyncCtxt; }

// Accepts the whole text or nothing: "12" and "-7" pass, while "+5", " 5", "5x" and an empty text
// do not. On false *out is unchanged.
bool request_int(const char* text, int* out) {
  if (!text) return false;
  const char* p = text;
  if (*p == '-') ++p;
  const std::size_t digits = std::strlen(p);
  // Ten digits always fit a long long, so the range test below decides the rest: 2147483648 has
  // ten digits and fails there.
  if (digits == 0 || digits > 10 || std::strspn(p, "0123456789") != digits) return false;
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  if (errno || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

// Nine texts, numbered 0 to 8 as read_connect_request expects them. An empty app is replaced by
// kNoAppName.
void put_connect_request(PIPE* p, const ConnectRequest& r) {
  PIPE_Reset(p);
  PIPE_PutStr(p, "connect");
  PIPE_PutStr(p, r.app.empty() ? kNoAppName : r.app.c_str());
  PIPE_PutInt(p, r.version);
  PIPE_PutStr(p, r.user.c_str());
  PIPE_PutStr(p, r.ip.c_str());
  PIPE_PutInt(p, r.pid);
  PIPE_PutInt(p, r.connect_type);
  PIPE_PutStr(p, r.compression.c_str());
  PIPE_PutInt(p, r.client_id);
}

void put_service_request(PIPE* p, int connection_id, const char* name) {
  PIPE_Reset(p);
  PIPE_PutStr(p, "service");
  PIPE_PutInt(p, connection_id);
  PIPE_PutStr(p, name);
}

void put_id_request(PIPE* p, ClientRequest kind, int id) {
  PIPE_Reset(p);
  PIPE_PutStr(p, client_request_name(kind));
  PIPE_PutInt(p, id);
}

void put_execute_request(PIPE* p, ClientRequest kind, int service_id, const std::vector<std::string>& values) {
  put_id_request(p, kind, service_id);
  // The values follow the name and the service id, so the first one is argument 2.
  for (const std::string& v : values) PIPE_PutStr(p, v.c_str());
}

void put_getsetting_request(PIPE* p, const char* name) {
  PIPE_Reset(p);
  PIPE_PutStr(p, "getsetting");
  PIPE_PutStr(p, name);
}

void put_blob_chunk_request(PIPE* p, int service_id, int total, const char* bytes, int chunk) {
  put_id_request(p, ClientRequest::Blob, service_id);
  PIPE_PutInt(p, total);
  PIPE_PutInt(p, chunk);
  // The bytes come last and without a NUL of their own. They may contain zeros, which is why their
  // count goes ahead of them.
  PIPE_PutBuf(p, bytes, chunk);
}

bool read_connect_request(PIPE* p, ConnectRequest* r) {
  // PIPE_Arg gives an empty text for a missing argument, so a short request has to be caught by
  // its count.
  if (PIPE_NumArg(p) < 9) return false;
  r->app = PIPE_Arg(p, 1);
  r->user = PIPE_Arg(p, 3);
  r->ip = PIPE_Arg(p, 4);
  r->compression = PIPE_Arg(p, 7);
  // The numbers are checked after the texts have been stored, so on false *r may be partly filled.
  return request_int(PIPE_Arg(p, 2), &r->version) && request_int(PIPE_Arg(p, 5), &r->pid) &&
         request_int(PIPE_Arg(p, 6), &r->connect_type) && request_int(PIPE_Arg(p, 8), &r->client_id);
}

void put_connect_reply(PIPE* p, const ConnectReply& r) {
  PIPE_Reset(p);
  PIPE_PutInt(p, r.connection_id);
  PIPE_PutStr(p, r.services.c_str());
  PIPE_PutStr(p, r.refusal.c_str());
  PIPE_PutStr(p, r.version.c_str());
  PIPE_PutInt(p, r.compression);
}

void put_texts_reply(PIPE* p, const std::vector<std::string>& texts) {
  PIPE_Reset(p);
  for (const std::string& t : texts) PIPE_PutStr(p, t.c_str());
}

void put_blob_chunk_reply(PIPE* p, int total, const char* bytes, int chunk) {
  PIPE_Reset(p);
  PIPE_PutInt(p, total);
  PIPE_PutInt(p, chunk);
  PIPE_PutBuf(p, bytes, chunk);
}

ConnectReply read_connect_reply(PIPE* p) {
  ConnectReply r;
  r.connection_id = std::atoi(PIPE_Arg(p, 0));
  r.services = PIPE_Arg(p, 1);
  r.refusal = PIPE_Arg(p, 2);
  r.version = PIPE_Arg(p, 3);
  // Compression is taken only from a version above kCompressionAbove; otherwise the field keeps
  // its default.
  if (std::atoi(r.version.c_str()) > kCompressionAbove) r.compression = std::atoi(PIPE_Arg(p, 4));
  return r;
}

// Gives back a pointer into the pipe's buffer, valid only until that changes, and sets its results
// only on success. A reply holding "70" and "5", each with its NUL, has its bytes at offset 3 + 2
// = 5. A request has two more texts to skip first.
bool read_blob_chunk(PIPE* p, bool request, int* total, const char** bytes, int* chunk) {
  int at = 0;
  for (int skip = request ? 2 : 0; skip > 0; --skip) {  // the request's name and service id
    const int end = text_end(p, at);
    if (end < 0) return false;
    at = end + 1;
  }
  int numbers[2];
  for (int& n : numbers) {
    const int end = text_end(p, at);
    if (end < 0 || !request_int(p->buf + at, &n) || n < 0) return false;
    at = end + 1;
  }
  // A chunk has to respect the limit, fit in the announced total and be wholly present in the
  // body.
  if (numbers[1] > kBlobChunkMax || numbers[1] > numbers[0] || numbers[1] > p->len - at) return false;
  *total = numbers[0];
  *chunk = numbers[1];
  *bytes = p->buf + at;
  return true;
}

// An empty blob still takes one chunk. Above the limit the division rounds up, so one byte over
// kBlobChunkMax gives 2.
int blob_chunks(int n) { return n <= kBlobChunkMax ? 1 : (n + kBlobChunkMax - 1) / kBlobChunkMax; }

// A service "s" with one parameter "a" of type 1, precision 10, scale 0 and direction 0, and
// nothing else, gives "s;1;a;1;10;0;0;0;0;0;". The last three zeros are the counts of test rows,
// columns and fetch rows.
std::string format_description(const ServiceDescription& d) {
  std::string out = d.name + ";" + std::to_string(d.params.size()) + ";";
  for (const DescribedItem& i : d.params) format_item(out, i, true);
  format_rows(out, d.test_rows);
  out += std::to_string(d.columns.size()) + ";";
  for (const DescribedItem& i : d.columns) format_item(out, i, false);
  format_rows(out, d.test_fetch_rows);
  return out;
}

// Items and rows are appended, so *d should start empty; on false it may be partly filled.
bool parse_description(const std::string& text, ServiceDescription* d) {
  Fields f{split_fields(text)};
  d->name = f.text();
  // The && chain fixes the order, which matters: d->params.size() and d->columns.size() are right
  // only after their items have been parsed.
  return f.ok && parse_items(f, true, d->params) && parse_rows(f, d->params.size(), d->test_rows) &&
         parse_items(f, false, d->columns) && parse_rows(f, d->columns.size(), d->test_fetch_rows);
}

bool is_blob_item(const DescribedItem& i) { return i.precision == 0 && (i.type == 1 || i.type == 5); }
