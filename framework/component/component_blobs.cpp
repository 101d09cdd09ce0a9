// Blobs: parameters of no fixed size (character or binary items of
// precision 0), which travel between broker and component in chunks of at
// most 8,000 bytes, each a message buffer of the decimal total length, a
// NUL, the decimal chunk length, a NUL and the chunk's bytes.
//
// Input blobs are received after the parameter text: for each chunk the
// component hands over an empty buffer with return value 100 and waits for
// the broker to fill it. Output blobs follow the output record: for each
// chunk the component waits for the broker's ask and hands the chunk over,
// with return value 100 until the last chunk of the last blob.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "component/remote_mode.h"
#include "component/component_state.h"
#include "registry/instances.h"
#include "registry/service_descriptions.h"
#include "registry/services.h"

namespace {

constexpr int kChunkHeaderMax = 20;

bool is_blob(RegistryHandle* h, DataItem* d) {
  const int t = DATA_Type(h, d);
  return DATA_Precision(h, d) == 0 && (t == 1 || t == 5);
}

void blobs_of(RegistryHandle* h, ServiceRecord* service, int kind, std::vector<BlobEntry>& out) {
  DataItem* items[kMaxItems];
  const int n = service ? SVC_GetDataItems(h, service, items, kind) : 0;
  for (int i = 0; i < n; ++i)
    if (is_blob(h, items[i])) out.push_back(BlobEntry{i, {}, false});
}

// A decimal text of the chunk at *at, ended by a NUL before end: false when
// there is none.
bool read_number(const char* data, int end, int* at, long* value) {
  const void* nul = std::memchr(data + *at, 0, static_cast<std::size_t>(end - *at));
  if (!nul || *at >= end) return false;
  char* stop = nullptr;
  *value = std::strtol(data + *at, &stop, 10);
  if (stop != nul || *value < 0) return false;
  *at = static_cast<int>(static_cast<const char*>(nul) - data) + 1;
  return true;
}

}  // namespace

void setup_blobs() {
  ComponentState& s = component_state();
  s.in_blobs.clear();
  s.out_blobs.clear();
  if (!component_attached()) return;
  ServiceRecord* service = SVI_Service(s.ctrl, s.myinst);
  blobs_of(s.ctrl, service, kItemsInput, s.in_blobs);
  blobs_of(s.ctrl, service, kItemsOutput, s.out_blobs);
}

int receive_input_blobs() {
  ComponentState& s = component_state();
  for (BlobEntry& b : s.in_blobs) {
    long total = -1;
    std::string data;
    do {
      SVI_AllocBuffer(s.ctrl, s.myinst, 0);
      hand_over(kReturnMore);
      const int r = wait_for_broker();
      if (r < 0) return r;
      const int32_t m = SVI_MsgBuf(s.ctrl, s.myinst);
      const int len = MB_Len(s.ctrl, m);
      const char* p = MB_Buffer(s.ctrl, m);
      int at = 0;
      long t = 0, chunk = 0;
      if (!p || !read_number(p, len, &at, &t) || !read_number(p, len, &at, &chunk) || chunk > len - at ||
          (total >= 0 && t != total) || (chunk == 0 && t > static_cast<long>(data.size()))) {
        SVI_FreeBuffer(s.ctrl, s.myinst);
        return -1;
      }
      total = t;
      const long room = total - static_cast<long>(data.size());
      data.append(p + at, static_cast<std::size_t>(chunk < room ? chunk : room));
      SVI_FreeBuffer(s.ctrl, s.myinst);
    } while (static_cast<long>(data.size()) < total);
    b.data = std::move(data);
    b.set = true;
  }
  return 0;
}

int send_output_blobs(int value) {
  ComponentState& s = component_state();
  for (std::size_t k = 0; k < s.out_blobs.size(); ++k) {
    const std::string& data = s.out_blobs[k].data;
    const int total = static_cast<int>(data.size());
    int sent = 0;
    do {
      const int r = wait_for_broker();
      if (r < 0) return r;
      const int chunk = total - sent < kBlobChunk ? total - sent : kBlobChunk;
      const int32_t m = SVI_AllocBuffer(s.ctrl, s.myinst, chunk + kChunkHeaderMax);
      if (char* p = MB_Buffer(s.ctrl, m)) {
        const int head = std::snprintf(p, kChunkHeaderMax, "%d", total) + 1;
        const int second = std::snprintf(p + head, static_cast<std::size_t>(kChunkHeaderMax - head), "%d", chunk) + 1;
        std::memcpy(p + head + second, data.data() + sent, static_cast<std::size_t>(chunk));
      }
      sent += chunk;
      const bool last = k + 1 == s.out_blobs.size() && sent == total;
      hand_over(last ? value : kReturnMore);
    } while (sent < total);
  }
  return 0;
}

extern "C" {

int SVCSETBLOB(int position, const char* data, int length) {
  CbindLog("SVCSETBLOB start");
  if (RemoteConnection* rc = remote_connection()) return REM_SetBlob(rc, position, data, length);
  for (BlobEntry& b : component_state().out_blobs) {
    if (b.position != position) continue;
    b.data.assign(data ? data : "", data && length > 0 ? static_cast<std::size_t>(length) : 0);
    b.set = true;
  }
  CbindLog("SVCSETBLOB end");
  return 0;
}

char* SVCGETBLOB(int position, int* length) {
  CbindLog("SVCGETBLOB start");
  if (RemoteConnection* rc = remote_connection()) {
    int n = 0;
    char* data = REM_GetBlob(rc, position, &n);
    if (length) *length = n;
    return data;
  }
  for (BlobEntry& b : component_state().in_blobs) {
    if (b.position != position || !b.set) continue;
    if (length) *length = static_cast<int>(b.data.size());
    CbindLog("SVCGETBLOB end - returning BLOB");
    return b.data.data();
  }
  if (length) *length = 0;
  CbindLog("SVCGETBLOB end - returning NULL");
  return nullptr;
}

}  // extern "C"
