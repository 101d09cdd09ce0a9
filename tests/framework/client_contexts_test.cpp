// Client contexts and control values in a registry of the test's own:
// gathering, storing, deleting and overwriting values, the look-up by
// name, the retirement of unused contexts against the registry's clock and
// the broker's list of connections, and the texts of values.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "registry/client_contexts.h"
#include "registry/control_contexts.h"
#include "registry/registry_state.h"
#include "support/registry_catalogue.h"

using qrt_test::RegistryCatalogue;

namespace {

// The result is built from the returned byte count, so the NULs that end each text stay in it;
// building it from out as a C string would stop at the first one. With max left at -1 nothing cuts
// the gathering, so the values stored by a test must fit the 256 bytes of out.
std::string gathered(RegistryCatalogue& c, int client, int max = -1) {
  char out[256];
  const int n = CTX_gather_context2(c.h, c.ctl, client, out, max);
  return std::string(out, static_cast<std::size_t>(n));
}

// Walks the registry's chain of client records, which are linked by offsets and not by pointers;
// the walk ends when an offset gives no record. The definition is compared as an offset for the
// same reason. The pointer returned lies inside the registry, so look the record up again after a
// call that may delete or remake it.
ClientContextRecord* record_of(RegistryCatalogue& c, int client, ContextDefinition* def) {
  for (auto* r = reg_at<ClientContextRecord>(c.h, c.h->header->first_client_context); r;
       r = reg_at<ClientContextRecord>(c.h, r->next))
    if (r->client_id == client && r->definition == reg_off(c.h, def)) return r;
  return nullptr;
}

// A list of connected client ids, as the broker's list answers.
struct Clients : BrokerClientList {
  // Tests connect and disconnect clients by changing this set; both callbacks read it afresh at
  // each call.
  std::set<int> ids;
  Clients() {
    // The callback gets the list as its base type, so the cast down holds only because the object
    // is a Clients.
    is_connected = [](BrokerClientList* self, int id) { return static_cast<Clients*>(self)->ids.count(id) ? 1 : 0; };
    // A found client is answered with the list itself, which serves merely as a non-null pointer
    // and must not be used as a connection.
    find_existing = [](BrokerClientList* self, int key, const char*) -> void* {
      return static_cast<Clients*>(self)->ids.count(key) ? self : nullptr;
    };
  }
};

TEST(ClientContexts, AClientWithoutValuesGathersEmptyTexts) {
  RegistryCatalogue c;
  // The server uses "site" (one field) and "user" (two): three empty texts.
  EXPECT_EQ(gathered(c, 4), std::string(3, '\0'));
  // Values are passed with their length because they hold NULs: "ann" and "boss" with one NUL each
  // make 4 + 5 = 9 bytes.
  CTX_replace_context(c.h, c.ctl, 4, c.user, "ann\0boss\0", 9);
  // Ten bytes: one NUL for the empty "site" text, then the nine bytes of "user". The empty text
  // keeps its place so that later fields do not shift.
  EXPECT_EQ(gathered(c, 4), std::string("\0ann\0boss\0", 10));
  EXPECT_EQ(gathered(c, 5), std::string(3, '\0')) << "another client's value is not gathered";
}

TEST(ClientContexts, GatheringStopsAtItsLimit) {
  RegistryCatalogue c;
  CTX_replace_context(c.h, c.ctl, 4, c.site, "S12345\0", 7);
  CTX_replace_context(c.h, c.ctl, 4, c.user, "ann\0bo\0", 7);
  // The cut falls inside the first text, and no NUL is added to the five bytes.
  EXPECT_EQ(gathered(c, 4, 5), std::string("S1234", 5));
  EXPECT_EQ(gathered(c, 4, 7), std::string("S12345\0", 7)) << "a limit reached exactly stops";
  // Seven bytes go to "S12345" and its NUL, which leaves two for the next value: "an".
  EXPECT_EQ(gathered(c, 4, 9), std::string("S12345\0an", 9));
}

TEST(ClientContexts, UpdateDeletesOverwritesInPlaceOrRemakes) {
  RegistryCatalogue c;
  InstanceRecord* in = c.instance(c.ctl, kInstRunning);
  // The texts stand in the order of the server's fields: "S1" for "site", then "ann" and "boss"
  // for "user", 3 + 4 + 5 = 12 bytes. The temporary string lives until the call returns, so its
  // data may be passed.
  CTX_update_contexts(c.h, in, 4, std::string("S1\0ann\0boss\0", 12).data());
  ClientContextRecord* user = record_of(c, 4, c.user);
  ASSERT_NE(user, nullptr);
  // The offsets of both buffers are kept, since an unchanged offset is what shows a write in
  // place.
  const int32_t buffer = user->value;
  EXPECT_EQ(std::string(SVI_ControlContext(c.h, in), 3), std::string("S1\0", 3));
  const int32_t control = in->control_value;
  CTX_update_contexts(c.h, in, 4, std::string("S2\0bob\0boss\0", 12).data());
  EXPECT_EQ(record_of(c, 4, c.user)->value, buffer) << "a value of the same length is written in place";
  EXPECT_EQ(in->control_value, control);
  EXPECT_EQ(std::string(MB_Buffer(c.h, buffer), 9), std::string("bob\0boss\0", 9));
  // "robert" lifts the "user" value from 9 to 12 bytes, so here only the content is checked, not
  // the offset.
  CTX_update_contexts(c.h, in, 4, std::string("S2\0robert\0boss\0", 15).data());
  EXPECT_EQ(std::string(MB_Buffer(c.h, record_of(c, 4, c.user)->value), 12), std::string("robert\0boss\0", 12));
  // Counted after the longer value was stored, so the difference below belongs to the deletion
  // alone; "S2" stays as it was and changes no block.
  const int before = c.used_blocks();
  CTX_update_contexts(c.h, in, 4, std::string("S2\0\0\0", 5).data());
  EXPECT_EQ(record_of(c, 4, c.user), nullptr) << "all texts empty deletes the client's record";
  EXPECT_NE(record_of(c, 4, c.site), nullptr);
  EXPECT_EQ(c.used_blocks(), before - 2) << "its value and the record";
  CTX_update_contexts(c.h, in, 4, std::string("\0\0\0", 3).data());
  EXPECT_EQ(c.h->header->first_client_context, 0);
  EXPECT_EQ(in->control_value, 0) << "an empty control value is none";
}

TEST(ClientContexts, LookUpByNameInTheFirstContextOnly) {
  RegistryCatalogue c;
  // ctl's first context is "site"; a server whose first is "user" is made
  // by the value's own context list.
  CTX_replace_context(c.h, c.ctl, 4, c.site, "S9\0", 3);
  // This value is stored so that the failing look-up of "NAME" below is due to the context's
  // position and not to a missing value.
  CTX_replace_context(c.h, c.ctl, 4, c.user, "ann\0boss\0", 9);
  char out[16];
  EXPECT_EQ(CTX_GetContextByName(c.h, c.ctl, 4, "site", out, sizeof out), 1);
  EXPECT_STREQ(out, "S9");
  EXPECT_EQ(CTX_GetContextByName(c.h, c.ctl, 4, "NAME", out, sizeof out), 0) << "only the first context is searched";
  EXPECT_EQ(CTX_GetContextByName(c.h, c.ctl, 5, "SITE", out, sizeof out), 0);
  char two[2];
  // Both "site" and "SITE" find the field, so case does not count. A cut text still answers 1: two
  // bytes hold "S" and the NUL.
  EXPECT_EQ(CTX_GetContextByName(c.h, c.ctl, 4, "SITE", two, sizeof two), 1);
  EXPECT_STREQ(two, "S") << "cut to the buffer";
}

TEST(ClientContexts, AFieldAfterAnEmptyTextIsNotFound) {
  RegistryCatalogue c;
  char out[16];
  CTX_replace_context(c.h, c.srv, 6, c.user, "ann\0boss\0", 9);
  EXPECT_EQ(CTX_GetContextByName(c.h, c.srv, 6, "role", out, sizeof out), 1);
  EXPECT_STREQ(out, "boss");
  // An empty first text and "boss" make 1 + 5 = 6 bytes. The value does hold a role, yet the
  // search ends at the empty text before reaching it.
  CTX_replace_context(c.h, c.srv, 6, c.user, "\0boss\0", 6);
  EXPECT_EQ(CTX_GetContextByName(c.h, c.srv, 6, "ROLE", out, sizeof out), 0) << "the first text is empty";
  // out held "boss" from the look-up before, so this shows that a failed look-up clears it.
  EXPECT_STREQ(out, "");
}

TEST(ClientContexts, UnusedContextsRetireOnlyAfterTheirClientWent) {
  RegistryCatalogue c;
  Clients clients;
  clients.ids = {4};
  SVC_SetEnv(c.h, &clients);
  CTX_replace_context(c.h, c.ctl, 4, c.site, "S1\0", 3);
  CTX_replace_context(c.h, c.ctl, 5, c.site, "S2\0", 3);
  EXPECT_EQ(ClientIsConnected(c.h, 4), 1);
  EXPECT_EQ(ClientIsConnected(c.h, 5), 0);
  EXPECT_NE(CON_FindExisting(&clients, 4, nullptr), nullptr);
  // The count of calls outlives a single test, so it is set to zero to make the 100th call below
  // the one that sweeps.
  registry_state().retire_calls = 0;
  // The registry's clock runs 31 minutes on.
  c.h->header->start_time -= 31 * 60;
  // Calls before the 100th do no work, even though client 5's context is already old enough and
  // its client is gone.
  for (int i = 0; i < 99; ++i) EXPECT_EQ(CTX_RetireOldClients(c.h), 0);
  EXPECT_EQ(CTX_RetireOldClients(c.h), 1) << "the 100th call retires the unused context of client 5";
  EXPECT_NE(record_of(c, 4, c.site), nullptr) << "client 4 is still connected";
  EXPECT_EQ(record_of(c, 5, c.site), nullptr);
  // Client 4's context was old enough all along; with its id gone, the next sweep takes it. That
  // sweep needs another 100 calls, as the count begins again after each one.
  clients.ids.clear();
  for (int i = 0; i < 99; ++i) CTX_RetireOldClients(c.h);
  EXPECT_NE(record_of(c, 4, c.site), nullptr);
  EXPECT_EQ(CTX_RetireOldClients(c.h), 1);
  EXPECT_EQ(c.h->header->first_client_context, 0);
  // A context used since stays.
  CTX_replace_context(c.h, c.ctl, 6, c.site, "S3\0", 3);
  c.h->header->start_time -= 31 * 60;
  // The stamp must follow the shift of the clock. Made before it, the stamp would be 31 * 60 =
  // 1860 seconds old and the context would go, since client 6 is not in the list.
  CTX_StampContexts(c.h, 6);
  for (int i = 0; i < 100; ++i) CTX_RetireOldClients(c.h);
  EXPECT_NE(record_of(c, 6, c.site), nullptr);
  // Frees the client's contexts at once, whatever their stamp.
  CTX_free_client_contexts(c.h, 6);
  EXPECT_EQ(c.h->header->first_client_context, 0);
}

TEST(ClientContexts, TextsOfValues) {
  RegistryCatalogue c;
  const int32_t m = c.value_buffer(std::string("ab\0cd\0ef\0", 9));
  char out[16];
  CTXT_print_msg(c.h, m, out, sizeof out);
  EXPECT_STREQ(out, "ab / cd / ef");
  // "ab / cd" and its NUL take 8 of the 9 bytes; with " / ef" the text would need 13.
  char shorter[9];
  CTXT_print_msg(c.h, m, shorter, sizeof shorter);
  EXPECT_STREQ(shorter, "ab / cd") << "a text that does not fit whole is left out";
  InstanceRecord* in = c.instance(c.ctl, kInstIdle);
  in->control_value = m;
  CTXT_StrContext(c.h, in, out, sizeof out);
  EXPECT_STREQ(out, "ab|cd|ef");
  // Each part gets its NUL and one more closes the list, so "a|b" becomes 5 bytes. The caller owns
  // the result and releases it with free.
  char* converted = CTXT_CtrlConvertContext("a|b");
  EXPECT_EQ(std::string(converted, 5), std::string("a\0b\0\0", 5));
  free(converted);
  EXPECT_EQ(CTXT_CtrlConvertContext(""), nullptr);
  // m holds three texts, but "site" has one field, so "cd" and "ef" play no part.
  EXPECT_EQ(CTXT_EqualValue(c.h, c.site, "ab\0", m), 1) << "the definition's one field is compared";
  EXPECT_EQ(CTXT_EqualValue(c.h, c.site, "ax\0", m), 0);
  // The values differ in the third text, "ef" against "zz", which lies beyond the two fields of
  // "user".
  EXPECT_EQ(CTXT_Equal(c.h, c.user, m, c.value_buffer(std::string("ab\0cd\0zz\0", 9))), 1) << "two fields";
  EXPECT_EQ(CTXT_Equal(c.h, c.user, m, 0), 0);
}

TEST(ControlRecords, MatchMakeCountAndDisable) {
  RegistryCatalogue c;
  // The instance has its value before the record is made, which is why the new record starts with
  // one instance.
  c.instance(c.ctl, kInstIdle)->control_value = c.value_buffer(std::string("S1\0", 3));
  // The last argument decides whether a missing record is made: 0 only looks, 1 creates it, and a
  // second call with 1 finds the same record again.
  EXPECT_EQ(CTXT_CtrlGetInfoVal(c.h, c.ctl, c.site, "S1\0", 0), nullptr);
  ControlContextRecord* r = CTXT_CtrlGetInfoVal(c.h, c.ctl, c.site, "S1\0", 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->enabled, 1);
  EXPECT_EQ(r->instances, 1);
  EXPECT_EQ(CTXT_CtrlGetValueLen(r), 3) << "its texts with their NULs";
  EXPECT_EQ(CTXT_CtrlGetInfoVal(c.h, c.ctl, c.site, "S1\0", 1), r);
  // The three numbers are minimum, maximum and enabled, as the display below prints them. No
  // instance holds "S2", so its count stays 0.
  ControlContextRecord* s = CTXT_CtrlSetValues(c.h, c.ctl, c.site, "S2\0", 1, 3, 1);
  EXPECT_EQ(CTXT_CtrlCountValues(c.h, c.ctl), 2);
  EXPECT_EQ(CTXT_CtrlNextValue(c.h, c.ctl, nullptr), r);
  EXPECT_EQ(CTXT_CtrlNextValue(c.h, c.ctl, r), s);
  EXPECT_EQ(CTXT_CtrlGetInfo(c.h, c.ctl, c.site, c.value_buffer(std::string("S2\0", 3))), s);
  PIPE* p = PIPE_New(kPeerFrames, -1);
  EXPECT_EQ(CTXT_CtrlDisplayInfo(c.h, p), 2);
  EXPECT_EQ(std::string(PIPE_Arg(p, 0)),
            "ctl: S1 min=0 max=0 numinst=1 enabled=1\n\rctl: S2 min=1 max=3 numinst=0 enabled=1\n\r");
  PIPE_Disconnect(p, 0);
  CTXT_CtrlDisableAll(c.h);
  EXPECT_EQ(CTXT_CtrlGetEnabled(r) + CTXT_CtrlGetEnabled(s), 0);
  // Without a record a value counts as enabled, with a maximum of 0.
  EXPECT_EQ(CTXT_CtrlGetEnabled(nullptr), 1);
  EXPECT_EQ(CTXT_CtrlGetMaxInst(nullptr), 0);
  free_control_contexts(c.h);
}

}  // namespace
