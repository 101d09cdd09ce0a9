// ActiveX calls and parameter marshalling (see gui_activex.h).
#include "screen/gui_activex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/console.h"
#include "qrt/byte_order.h"
#include "qrt/usr_interface.h"
#include "screen/gui_objects.h"
#include "screen/gui_protocol.h"
#include "screen/package_args.h"
#include "screen/screen_state.h"

namespace {

constexpr int kText = kGuiSlot - 1;
constexpr int kMaxString = 0xFFFF;  // a string value's length field
// The largest reply a full list can bring: every element a longest string.
constexpr uint32_t kMaxReply = 2 + kMarshalRoom * (2 + 2 + kMaxString);
// The client's status that counts as success without values.
constexpr int kNoValues = 20;
// Results of the routines.
constexpr int kNoList = 3;
constexpr int kBadKind = 14;

// The values run on from 55 to 59. ax_call serves three of them and tells them apart by
// usr::function().
enum Slot : int { kAxCreate = 55, kAxCall, kAxSet, kAxGet, kAxEvent };

int add(Marshall& list, MarshalElement e, int byref) {
  // A full list is left untouched and reported as 0, which the HVAdd functions hand on to their
  // callers.
  if (static_cast<int>(list.elements.size()) >= kMarshalRoom) return 0;
  if (byref) {
    e.type |= kMarshalByRef;
    ++list.byref;
  }
  list.elements.push_back(std::move(e));
  return 1;
}

MarshalElement element(uint16_t type) {
  MarshalElement e;
  e.type = type;
  return e;
}

// These adapt the block transfer to the writer and reader signatures of HVSendMarshall and
// HVRecvMarshall. The context is not needed, and 1 is the result those two treat as success.
int block_writer(void*, const char* bytes, int n) { return TUISendBlock(bytes, n); }
int block_reader(void*, char* bytes, int n) { return TUIGetBlock(bytes, n); }

// One reply element's value, staged until the whole block has parsed.
struct Staged {
  // The index is the position in list.elements, not in the reply, and kind has the flag bits
  // removed.
  size_t index = 0;
  uint16_t kind = 0;
  int32_t number = 0;
  double real = 0;
  std::string bytes;
};

// The arguments of an AXCALL, AXSET or AXGET and the element each fills.
struct AxCall {
  Marshall list;
  // This runs parallel to list.elements, so an entry is added only after its element was accepted;
  // otherwise results would be stored in the wrong arguments.
  std::vector<int> arg_of;  // user argument of each element, 0 for none
};

// Adds user argument n by its kind: 1, 0 when the list is full, -1 for a
// kind that cannot travel (a label).
int add_argument(AxCall& c, int n, bool by_value) {
  int ok;
  switch (usr::atype(n)) {
    case kArgNumVar:
      ok = HVAddI4ToMarshall(c.list, usr::nget(n), by_value ? 0 : 1);
      break;
    case kArgElement1: case kArgElement2: case kArgNumValue:
      // Array elements and plain values travel by value, so the client's reply has no slot for
      // them and they are not written back.
      ok = HVAddI4ToMarshall(c.list, usr::nget(n), 0);
      break;
    case kArgStringVar: case kArgLiteral: case kArgString: {
      // The text is translated before its size is taken, because the length sent must be that of
      // the translated bytes.
      std::string text = usr::text(n, kMaxString);
      uWTranslateOutward(text);
      const bool byref = !by_value && usr::atype(n) == kArgStringVar;
      ok = HVAddStringnToMarshall(c.list, text.data(), byref ? 1 : 0, static_cast<int>(text.size()));
      break;
    }
    default: return -1;
  }
  if (ok) c.arg_of.push_back(n);
  return ok;
}

int ax_call() {
  const int slot = usr::function();
  // Fewer than three arguments fail the count check.
  usr::achk(usr::narg() < 3 ? "eexx" : "eex");
  const int object = usr::nget(1);
  const std::string name = usr::text(2, kText);
  // The letters tell the client what is wanted: "PP" sets a property, "PG" gets one and an empty
  // kind calls a method. A trailing "Q" says that no result is wanted, and W_AXCall looks for it
  // at the end of the string.
  std::string kind = slot == kAxSet ? "PP" : slot == kAxGet ? "PG" : "";
  int return_type = 0;
  if (slot != kAxSet) {
    // Argument 3 receives the result, so its kind fixes the type asked for. A literal or other
    // plain value cannot receive one and turns the call into a "Q" call.
    switch (usr::atype(3)) {
      case kArgNumVar: return_type = kMarshalI4; break;
      case kArgStringVar: return_type = kMarshalString; break;
      case kArgNumValue: case kArgLiteral: case kArgString:
        return_type = kMarshalNoResult;
        kind += "Q";
        break;
      default: return kBadKind;
    }
  }
  AxCall c;
  // Argument 4 is the error variable; the parameters follow it.
  for (int n = 5; n <= usr::narg(); ++n) {
    const int r = add_argument(c, n, slot == kAxSet);
    if (r < 0) return kBadKind;
    if (r == 0) return kNoList;
  }
  // For AXSET argument 3 is the new value and goes after the parameters. For the other two the
  // return element takes that last place. With six arguments, arg_of is 5, 6, 3 in both cases.
  if (slot == kAxSet) {
    const int r = add_argument(c, 3, false);
    if (r < 0) return kBadKind;
    if (r == 0) return kNoList;
  } else {
    if (!HVAddReturnToMarshall(c.list, return_type)) return kNoList;
    c.arg_of.push_back(3);
  }
  // On any failure the function leaves before a variable is touched.
  const int r = W_AXCall(object, name, kind, c.list);
  if (r != 0) return r;
  for (size_t i = 0; i < c.list.elements.size(); ++i)
    if (!(c.list.elements[i].type & kMarshalReturn)) UpdateVarFromMarshEl(c.list.elements[i], c.arg_of[i]);
  // The result is stored after the parameters, so it wins when the same variable was given for
  // both. After a "Q" call no element is marked as changed and nothing is stored.
  if (const MarshalElement* ret = HVGetReturnParam(c.list)) UpdateVarFromMarshEl(*ret, 3);
  return 0;
}

int ax_create() {
  usr::achk("eeeeeexxxe");
  if (!uGUI30) return kGuiNoClient;
  uGUI_hdr(132);
  for (int i = 1; i <= 5; ++i) uGUI_num(usr::nget(i));
  uGUI_str(gui_text_out(6, kText).c_str());
  uGUI_str(usr::text(7, kText).c_str());
  const std::string data = usr::text(8, usr::alen(8));
  // From version 308 the data follows the message as a block of its own, and an empty string keeps
  // its place among the fields. Older clients get it inside the message.
  const bool as_block = iGUIVersion >= 308;
  if (as_block) uGUI_str("");
  else uGUI_strn(data.data(), static_cast<int>(data.size()));
  uGUI_num(usr::nget(9));
  if (as_block) {
    // The message is ended without a flush because its data block still has to follow.
    uGUI_end_noflush();
    uGUI_send_xstringn(data.data(), static_cast<int>(data.size()));
  } else {
    uGUI_end();
  }
  return uGUI_read_status_always();
}

int ax_event() {
  if (!uGUI30) return kGuiNoClient;
  // Console output still waiting is flushed ahead of the request, so that the client sees both in
  // program order.
  uCONflush();
  uGUI_hdr(142);
  uGUI_num(usr::nget(1));
  uGUI_str(usr::text(2, kText).c_str());
  uGUI_num(usr::nget(3));
  uGUI_str(gui_text_out(4, kText).c_str());
  uGUI_end();
  return uGUI_read_status();
}

}  // namespace

int HVAddI2ToMarshall(Marshall& list, int16_t value, int byref) {
  MarshalElement e = element(kMarshalI2);
  e.number = value;
  return add(list, std::move(e), byref);
}

int HVAddI4ToMarshall(Marshall& list, int32_t value, int byref) {
  MarshalElement e = element(kMarshalI4);
  e.number = value;
  return add(list, std::move(e), byref);
}

int HVAddDoubleToMarshall(Marshall& list, double value, int byref) {
  MarshalElement e = element(kMarshalDouble);
  e.real = value;
  return add(list, std::move(e), byref);
}

int HVAddStringToMarshall(Marshall& list, const char* text, int byref) {
  // The length ends at the first 0 byte; bytes that may contain one need HVAddStringnToMarshall.
  return HVAddStringnToMarshall(list, text, byref, static_cast<int>(std::strlen(text)));
}

int HVAddStringnToMarshall(Marshall& list, const char* bytes, int byref, int length) {
  MarshalElement e = element(kMarshalString);
  // The length field on the wire has two bytes, so longer text is cut to 65535; 65536 would not
  // fit. A negative length gives an empty string.
  e.bytes.assign(bytes, static_cast<size_t>(std::clamp(length, 0, kMaxString)));
  return add(list, std::move(e), byref);
}

int HVAddBlockToMarshall(Marshall& list, const char* bytes, int length, int byref) {
  MarshalElement e = element(kMarshalBlock);
  // Blocks carry a four-byte length, so only a negative length needs correcting here.
  e.bytes.assign(bytes, static_cast<size_t>(std::max(length, 0)));
  return add(list, std::move(e), byref);
}

int HVAddUnchangedToMarshall(Marshall& list) { return add(list, element(kMarshalUnchanged), 0); }

int HVAddReturnToMarshall(Marshall& list, int type) {
  return add(list, element(static_cast<uint16_t>(type | kMarshalReturn)), 0);
}

int HVAddArrayToMarshall(Marshall&, int, int, ...) { return 0; }

std::string marshal_block(const Marshall& list, int with_returns) {
  // Two bytes are reserved for the element count, which is known only after the loop has skipped
  // the return elements that are not wanted.
  std::string body(2, '\0');
  int count = 0;
  for (const MarshalElement& e : list.elements) {
    const bool is_return = e.type & kMarshalReturn;
    if (is_return && !with_returns) continue;
    ++count;
    unsigned char field[8];
    le_put(field, e.type, 2);
    body.append(reinterpret_cast<char*>(field), 2);
    // A return element has no value yet, so only its type is written.
    if (is_return) continue;
    switch (e.type & kMarshalKind) {
      case kMarshalI2:
        // The cast to unsigned keeps just the two's complement bits of the field: -2 is sent as
        // 0xFFFE.
        le_put(field, static_cast<uint16_t>(e.number), 2);
        body.append(reinterpret_cast<char*>(field), 2);
        break;
      case kMarshalI4:
        le_put(field, static_cast<uint32_t>(e.number), 4);
        body.append(reinterpret_cast<char*>(field), 4);
        break;
      case kMarshalDouble: {
        uint64_t bits;
        std::memcpy(&bits, &e.real, sizeof bits);
        le_put(field, bits, 8);
        body.append(reinterpret_cast<char*>(field), 8);
        break;
      }
      case kMarshalString:
        le_put(field, e.bytes.size(), 2);
        body.append(reinterpret_cast<char*>(field), 2);
        body += e.bytes;
        break;
      case kMarshalBlock:
        le_put(field, e.bytes.size(), 4);
        body.append(reinterpret_cast<char*>(field), 4);
        body += e.bytes;
        break;
      default: break;
    }
  }
  unsigned char head[4];
  le_put(head, static_cast<uint64_t>(count), 2);
  body.replace(0, 2, reinterpret_cast<char*>(head), 2);
  // The size covers the count and the elements but not its own four bytes. One four-byte integer
  // makes a body of 2 + 2 + 4 = 8, so the block is 12 bytes long with 8 in front.
  le_put(head, body.size(), 4);
  return std::string(reinterpret_cast<char*>(head), 4) + body;
}

int HVSendMarshall(const Marshall& list, MarshalWriter writer, void* context, int with_returns) {
  const std::string block = marshal_block(list, with_returns);
  return writer(context, block.data(), static_cast<int>(block.size()));
}

int marshal_parse(Marshall& list, const unsigned char* bytes, size_t n) {
  if (n < 2) return 0;
  // The count is read as signed, and zero or less means a reply without values, which is a success
  // that changes nothing.
  const auto count = static_cast<int16_t>(le_get(bytes, 2));
  if (count <= 0) return 1;
  if (count > kMarshalRoom) return 0;
  // Reply values carry no position: the first belongs to the first element that is by reference or
  // a return, and so on. For a list of by value, by reference, return, the targets are 1 and 2.
  // Fewer values than targets are accepted, more are not.
  std::vector<size_t> targets;
  for (size_t i = 0; i < list.elements.size(); ++i)
    if (list.elements[i].type & (kMarshalByRef | kMarshalReturn)) targets.push_back(i);
  if (static_cast<size_t>(count) > targets.size()) return 0;
  std::vector<Staged> staged;
  size_t at = 2;
  auto take = [&](size_t k) {
    // at never passes n, so the subtraction cannot wrap, and comparing the remainder avoids an
    // overflow that at + k could have. After a successful take the field lies just before at,
    // hence the at - 2 and at - 4 below.
    if (n - at < k) return false;
    at += k;
    return true;
  };
  for (int k = 0; k < count; ++k) {
    if (!take(2)) return 0;
    Staged s;
    s.index = targets[static_cast<size_t>(k)];
    s.kind = static_cast<uint16_t>(le_get(bytes + at - 2, 2) & kMarshalKind);
    switch (s.kind) {
      case kMarshalI2:
        if (!take(2)) return 0;
        // Going through int16_t restores the sign: 0xFFFE becomes -2.
        s.number = static_cast<int16_t>(le_get(bytes + at - 2, 2));
        break;
      case kMarshalI4:
        if (!take(4)) return 0;
        s.number = static_cast<int32_t>(le_get(bytes + at - 4, 4));
        break;
      case kMarshalDouble: {
        if (!take(8)) return 0;
        const uint64_t bits = le_get(bytes + at - 8, 8);
        std::memcpy(&s.real, &bits, sizeof bits);
        break;
      }
      case kMarshalString: {
        if (!take(2)) return 0;
        const size_t len = le_get(bytes + at - 2, 2);
        if (!take(len)) return 0;
        s.bytes.assign(reinterpret_cast<const char*>(bytes + at - len), len);
        break;
      }
      // Other kinds are taken as having no value bytes. They are still staged, so the next value
      // keeps its right target.
      default: break;
    }
    staged.push_back(std::move(s));
  }
  // Elements change only after the whole block has parsed, so a truncated reply leaves the list as
  // it was.
  for (Staged& s : staged) {
    MarshalElement& e = list.elements[s.index];
    if (s.kind < kMarshalI2 || s.kind > kMarshalString) continue;
    // The client may answer with another kind than the one asked for. The kind is replaced but the
    // flags stay, because HVGetReturnParam must still find the return element.
    e.type = static_cast<uint16_t>((e.type & ~kMarshalKind) | s.kind);
    e.number = s.number;
    e.real = s.real;
    if (s.kind == kMarshalString) e.bytes = std::move(s.bytes);
    e.changed = true;
  }
  return 1;
}

int HVRecvMarshall(Marshall& list, MarshalReader reader, void* context, int parse) {
  unsigned char head[4];
  if (reader(context, reinterpret_cast<char*>(head), 4) != 1) return 0;
  const auto size = static_cast<uint32_t>(le_get(head, 4));
  // A size of 0 means that no body follows, which counts as success.
  if (size == 0) return 1;
  // A size no list can bring is not read on: the block is bad.
  if (size > kMaxReply) return 0;
  std::vector<unsigned char> body(size);
  if (reader(context, reinterpret_cast<char*>(body.data()), static_cast<int>(size)) != 1) return 0;
  // Without parse the body has still been read, so the next read starts after it, but its values
  // are dropped.
  return parse ? marshal_parse(list, body.data(), body.size()) : 1;
}

// The pointer leads into the list's own vector and is no longer valid once an added element makes
// that vector reallocate.
MarshalElement* HVGetReturnParam(Marshall& list) {
  for (MarshalElement& e : list.elements)
    if (e.type & kMarshalReturn) return &e;
  return nullptr;
}

void UpdateVarFromMarshEl(const MarshalElement& e, int n) {
  // What the reply did not fill, the return element too, leaves the
  // variable as it was.
  if (!e.changed) return;
  const int kind = e.type & kMarshalKind;
  // Value and variable must agree: a string does not go into a numeric variable nor a number into
  // a string variable, and the variable then keeps its value.
  switch (usr::atype(n)) {
    case kArgNumVar:
      if (kind == kMarshalI2 || kind == kMarshalI4) {
        usr::nput(n, e.number);
      } else if (kind == kMarshalDouble) {
        // Out of the 32-bit range, or no number: the nearest end, or 0.
        const double v = std::isnan(e.real) ? 0 : std::clamp(e.real, -2147483648.0, 2147483647.0);
        // The fraction is cut off, so 3.9 becomes 3 and -3.9 becomes -3. The limits applied before
        // keep the conversion defined: 3e9 is stored as 2147483647.
        usr::nput(n, static_cast<int32_t>(v));
      }
      break;
    case kArgStringVar:
      if (kind == kMarshalString) {
        std::string text = e.bytes;
        uWTranslateInward(text);
        gui_store_text(n, usr::sout(n), text);
      }
      break;
    default: break;
  }
}

int W_AXCall(int object, const std::string& method, const std::string& kind, Marshall& list) {
  if (!uGUI30) return kGuiNoClient;
  uCONflush();
  uGUI_hdr(135);
  uGUI_num(object);
  uGUI_strn(method.data(), static_cast<int>(method.size()));
  uGUI_str(kind.c_str());
  uGUI_end_noflush();
  // Return elements are left out of the request; they serve only to receive the reply.
  if (HVSendMarshall(list, block_writer, nullptr, 0) != 1) {
    // The status is still read after a failed send, but its value is ignored and the call reports
    // 1.
    uGUI_read_status();
    return 1;
  }
  // A "Q" call ends with its status, and no value block is read even when that is 0.
  if (!kind.empty() && kind.back() == 'Q') {
    const int status = uGUI_read_status();
    return status == kNoValues ? 0 : status;
  }
  const int status = uGUI_read_status_always();
  // Status 20 is a success with no block behind it, so HVRecvMarshall must not be called. Other
  // nonzero statuses go back to the caller unchanged, and only 0 is followed by values.
  if (status == kNoValues) return 0;
  if (status != 0) return status;
  return HVRecvMarshall(list, block_reader, nullptr, 1) == 1 ? 0 : 1;
}

// Slots outside 55 to 59 yield a null handler.
WindowHandler activex_handler(int slot) {
  switch (slot) {
    case kAxCreate: return ax_create;
    case kAxCall: case kAxSet: case kAxGet: return ax_call;
    case kAxEvent: return ax_event;
    default: return nullptr;
  }
}
