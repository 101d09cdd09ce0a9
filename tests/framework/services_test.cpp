// Servers, services, parameters and data items built in a registry of the
// test's own: look-ups, the flattening of records, the description texts,
// statistics, arguments, blobs and contexts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "registry/context_definitions.h"
#include "registry/inert_definitions.h"
#include "registry/service_descriptions.h"
#include "registry/services.h"
#include "support/registry_scratch.h"

using qrt_test::RegistryScratch;

namespace {

// Makes a data item and a parameter that refers to it. With a null first the parameter starts a
// list of its own; otherwise it joins the list that begins with first, and the order of the calls
// is the order in which the items come out later.
ParamRecord* item_param(RegistryHandle* h, ParamRecord* first, const char* name, int type, int prec, int scale, int mode) {
  DataItem* d = SVC_NewData(h, name, type, prec, scale);
  ParamRecord* p = SVC_NewParam(h, first, 0, name);
  PRM_SetData(h, p, d);
  PRM_SetMode(h, p, mode);
  return p;
}

// Joins the names with commas, so that a single comparison checks both which items came and their
// order.
std::string names(RegistryHandle* h, DataItem** items, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string(DATA_Name(h, items[i]));
  return s;
}

// Describes a service into a pipe that has no descriptor behind it and reads the text back from
// the pipe's buffer. The text is copied to a string before the disconnect, so nothing of the pipe
// is used afterwards.
std::string described(RegistryHandle* h, ServiceRecord* v) {
  PIPE* p = PIPE_New(kPeerFrames, -1);
  SVC_DescribeService(h, v, p);
  const std::string text = PIPE_Arg(p, 0);
  PIPE_Disconnect(p, 0);
  return text;
}

// Two servers with a service of the same name, one with every kind of
// parameter: input, output, input and output, hidden, and a record.
struct Catalogue {
  RegistryScratch r{1 << 16};
  // Taken from r, which therefore has to be declared before it: members are initialised in the
  // order of their declaration.
  RegistryHandle* h = r.h;
  ServerRecord* hr = nullptr;
  ServerRecord* pay = nullptr;
  ServiceRecord* hr_get = nullptr;
  ServiceRecord* pay_get = nullptr;
  ServiceRecord* empty = nullptr;
  // Builds everything in the order in which parts refer to each other: servers, services,
  // parameters, columns. The names differ in case on purpose, so the look-ups have to ignore it.
  Catalogue() {
    hr = SVC_NewServer(h, "hr");
    SVR_SetProc(h, hr, "/bin/hr", 1, 2);
    pay = SVC_NewServer(h, "Pay");
    SVR_SetProc(h, pay, "/bin/pay", 0, 4);
    SVR_AddArg(h, pay, "-x");
    SVR_AddArg(h, pay, "pay");
    hr_get = SVC_NewService(h, hr, "GetEmp");
    pay_get = SVC_NewService(h, pay, "GETEMP");
    empty = SVC_NewService(h, pay, "ping");
    ParamRecord* first = item_param(h, nullptr, "EMPNO", 2, 6, 0, kModeInput);
    item_param(h, first, "NAME", 1, 30, 0, kModeOutput);
    // Mode 3 is input and output together, so this item must appear in both lists.
    item_param(h, first, "SALARY", 2, 9, 2, 3);
    item_param(h, first, "SECRET", 1, 8, 0, kModeHidden);
    // STREET and CITY form a list of their own, which the parameter ADDRESS then takes in as a
    // record. Services never see ADDRESS itself among the data items, only its two fields in its
    // place.
    ParamRecord* street = item_param(h, nullptr, "STREET", 1, 40, 0, kModeInput);
    item_param(h, street, "CITY", 1, 20, 0, kModeInput);
    ParamRecord* address = SVC_NewParam(h, first, 0, "ADDRESS");
    PRM_SetRecord(h, address, street);
    PRM_SetMode(h, address, kModeInput);
    item_param(h, first, "PHOTO", 5, 0, 0, kModeOutput);
    SVC_SetParams(h, pay_get, first);
    // The items of the result columns are chained to the first one, and the service is given only
    // that.
    DataItem* cols = SVC_NewData(h, "LINE", 1, 40, 0);
    DATA_AddItem(h, cols, SVC_NewData(h, "AMOUNT", 2, 10, 2));
    SVC_SetReturns(h, pay_get, cols, 50);
    SVC_SetParams(h, hr_get, item_param(h, nullptr, "ID", 2, 4, 0, kModeInput));
    SVC_Init(h);
  }
};

// A name with a server looks in that server only. A bare name goes through the servers in order,
// and as hr was made before Pay, it finds the service of hr.
TEST(Services, FindByQualifiedOrBareName) {
  Catalogue c;
  EXPECT_EQ(SVC_Find(c.h, "PAY.getemp"), c.pay_get);
  EXPECT_EQ(SVC_Find(c.h, "hr.GETEMP"), c.hr_get);
  EXPECT_EQ(SVC_Find(c.h, "getemp"), c.hr_get) << "first in server order";
  EXPECT_EQ(SVC_Find(c.h, "nobody.getemp"), nullptr);
  EXPECT_EQ(SVC_Find(c.h, "pay.nothing"), nullptr);
  EXPECT_EQ(SVC_Find(c.h, (std::string(80, 'p') + ".getemp").c_str()), nullptr) << "a part of 80 characters";
  EXPECT_EQ(SVC_Find(c.h, ("pay." + std::string(80, 'g')).c_str()), nullptr);
  EXPECT_EQ(SVR_Find(c.h, "PAY"), c.pay);
  EXPECT_STREQ(SVR_Name(c.h, SVC_Server(c.h, c.pay_get)), "Pay");
  EXPECT_EQ(SVC_Servers(c.h), c.hr);
  EXPECT_EQ(SVR_Next(c.h, c.hr), c.pay);
  EXPECT_EQ(SVR_Next(c.h, c.pay), nullptr);
  EXPECT_EQ(SVC_Next(c.h, c.pay_get), c.empty);
  EXPECT_EQ(SVR_MaxInstances(c.h, c.pay), 4);
  EXPECT_EQ(SVR_MinInstances(c.h, c.hr), 1);
  EXPECT_EQ(SVC_cbeq("AbC", "aBc"), 1);
  EXPECT_EQ(SVC_cbeq("AbC", "aBcd"), 0);
}

// Positions count the visible items after flattening: EMPNO 0, NAME 1, SALARY 2, STREET 3, CITY 4,
// PHOTO 5. SECRET takes no position, or PHOTO would be 6. SALARY has the same position 2 in the
// input and in the output list.
TEST(Services, RecordsFlattenAndModesDivide) {
  Catalogue c;
  DataItem* items[kMaxItems];
  int n = SVC_GetDataItems(c.h, c.pay_get, items, kItemsInput);
  EXPECT_EQ(names(c.h, items, n), "EMPNO,SALARY,STREET,CITY") << "mode 3 is both, hidden is neither";
  n = SVC_GetDataItems(c.h, c.pay_get, items, kItemsOutput);
  EXPECT_EQ(names(c.h, items, n), "NAME,SALARY,PHOTO");
  n = SVC_GetDataItems(c.h, c.pay_get, items, kItemsColumns);
  EXPECT_EQ(names(c.h, items, n), "LINE,AMOUNT");
  int pos[kMaxItems];
  n = SVC_GetParnos(c.h, c.pay_get, pos, kItemsInput);
  EXPECT_EQ(std::vector<int>(pos, pos + n), (std::vector<int>{0, 2, 3, 4}));
  n = SVC_GetParnos(c.h, c.pay_get, pos, kItemsOutput);
  EXPECT_EQ(std::vector<int>(pos, pos + n), (std::vector<int>{1, 2, 5}));
  // This count is not the length of the lists above: it gives 3 for input, where SVC_GetDataItems
  // gives four items. Arrays for the items should not be sized by it.
  EXPECT_EQ(SVC_NumParam(c.h, c.pay_get, kModeInput), 3);
  EXPECT_EQ(SVC_NumParam(c.h, c.pay_get, 3), 1);
  EXPECT_EQ(SVC_NumParam(c.h, c.pay_get, kModeHidden), 0);
  EXPECT_EQ(SVC_GetDataItems(c.h, c.empty, items, kItemsInput), 0);
}

// Two texts describe the same service. The first names the server and lists each visible item once
// with name, type, precision, scale and mode; the second is split by direction.
TEST(Services, DescriptionTexts) {
  Catalogue c;
  EXPECT_EQ(described(c.h, c.pay_get),
            "Pay.GETEMP;6;EMPNO;2;6;0;1;NAME;1;30;0;2;SALARY;2;9;2;3;STREET;1;40;0;1;CITY;1;20;0;1;PHOTO;5;0;0;2;"
            "0;2;LINE;1;40;0;AMOUNT;2;10;2;0;");
  EXPECT_EQ(described(c.h, c.empty), "Pay.ping;0;0;0;0;") << "no parameters, no columns";
  char out[2048];
  // Inputs come first with mode 1, then outputs with mode 2. SALARY is written in both groups,
  // which makes 4 + 3 = 7 entries instead of 6. The service stands without its server.
  EXPECT_EQ(SVC_GetDescriptor(c.h, "pay.getemp", out, sizeof out), 0);
  EXPECT_STREQ(out,
               "GETEMP;7;EMPNO;2;6;0;1;SALARY;2;9;2;1;STREET;1;40;0;1;CITY;1;20;0;1;NAME;1;30;0;2;SALARY;2;9;2;2;"
               "PHOTO;5;0;0;2;0;2;LINE;1;40;0;AMOUNT;2;10;2;0;");
  EXPECT_EQ(SVC_GetDescriptor(c.h, "pay.none", out, sizeof out), 1);
  // "GetEmp;" is 7 characters, which with the null just fills the 8 bytes. The result is still 0,
  // so a caller cannot tell from it that the text was cut.
  char tiny[8];
  EXPECT_EQ(SVC_GetDescriptor(c.h, "hr.getemp", tiny, sizeof tiny), 0);
  EXPECT_STREQ(tiny, "GetEmp;");
  PIPE* p = PIPE_New(kPeerFrames, -1);
  // The server's name is written only before its first service, so "ping" has to be read as
  // belonging to Pay. The 27 bytes are 10 + 11 + 5 and the closing null.
  SVC_EnumServices(c.h, p);
  EXPECT_EQ(std::string(PIPE_Buffer(p), static_cast<std::size_t>(PIPE_BufLen(p))),
            std::string("hr.GetEmp;Pay.GETEMP;ping;\0", 27));
  PIPE_Disconnect(p, 0);
}

// The first registry counts 3: one service of hr and two of Pay. In the second each server has one
// service, but only that of "real" counts.
TEST(Services, CountLeavesOutTheAdministrationServers) {
  Catalogue c;
  EXPECT_EQ(SVC_CountServices(c.h), 3);
  RegistryScratch r;
  ServerRecord* bill = SVC_NewServer(r.h, "HVBilling");
  SVC_NewService(r.h, bill, "b");
  ServerRecord* mon = SVC_NewServer(r.h, "monitor");
  SVR_SetProc(r.h, mon, "cfamon", 0, 0);
  SVC_NewService(r.h, mon, "m");
  ServerRecord* real = SVC_NewServer(r.h, "real");
  SVR_SetProc(r.h, real, "/bin/real", 0, 0);
  SVC_NewService(r.h, real, "r");
  EXPECT_EQ(SVC_CountServices(r.h), 1);
}

// Sets the counters by hand, so that the averages can be worked out here, and then goes through
// the argument lists and the blobs of the same server.
TEST(Services, StatisticsArgumentsAndBlobs) {
  Catalogue c;
  c.pay_get->started = 4;
  c.pay_get->service_ms = 100;
  c.pay_get->queued = 0;
  int32_t st[6];
  SVC_Stats(c.h, c.pay_get, st);
  // The last number is the mean service time, 100 ms over 4 calls = 25.
  EXPECT_EQ(std::vector<int32_t>(st, st + 6), (std::vector<int32_t>{0, 0, 4, 0, 0, 25}));
  c.pay->instances = 2;
  c.pay->queued = 3;
  c.pay->queue_ms = 10;
  SVR_Stats(c.h, c.pay, st);
  // The server reports its 2 instances and the 4 calls of its services. Of the two threes one is
  // the number queued, the other the mean wait, 10 / 3 cut to a whole number.
  EXPECT_EQ(std::vector<int32_t>(st, st + 6), (std::vector<int32_t>{2, 4, 0, 3, 3, 0}));
  // Clearing the server also clears the counts of its services, as the next check shows.
  SVR_ClearStats(c.h, c.pay);
  SVC_Stats(c.h, c.pay_get, st);
  EXPECT_EQ(st[2], 0);
  char inv[128];
  SVR_Invocation(c.h, c.pay, inv, sizeof inv);
  EXPECT_STREQ(inv, "/bin/pay -x pay");
  const char* args[8];
  // The program comes first, followed by its two arguments, and a null ends the list. The room
  // includes that null, so with room for 2 only the program fits.
  EXPECT_EQ(SVR_ArgList(c.h, c.pay, args, 8), 3);
  EXPECT_EQ(args[3], nullptr);
  EXPECT_EQ(SVR_ArgList(c.h, c.pay, args, 2), 1) << "cut to the room";
  char* argv[8] = {const_cast<char*>("prog"), const_cast<char*>("last"), nullptr};
  // The options are split at blanks, with runs of them counting as one, and go in right after the
  // program name, so "last" moves from place 1 to 3. The result is the new number of arguments.
  EXPECT_EQ(AddUserOpts(argv, 8, "  -a  -b "), 4);
  EXPECT_STREQ(argv[1], "-a");
  EXPECT_STREQ(argv[2], "-b");
  EXPECT_STREQ(argv[3], "last");
  EXPECT_EQ(argv[4], nullptr);
  // Four arguments are already there; two more and the null need 7 places, and there are 5.
  EXPECT_EQ(AddUserOpts(argv, 5, "x y"), -1);
  // The array ends with a null entry and is given back through BLOB_FreeBlobs. The position counts
  // among the output items only: NAME 0, SALARY 1, PHOTO 2. A service without a blob gets no array
  // at all.
  BlobRecord** blobs = BLOB_MakeBlobs(c.h, c.pay_get);
  ASSERT_NE(blobs, nullptr);
  ASSERT_NE(blobs[0], nullptr);
  EXPECT_EQ(blobs[0]->position, 2) << "PHOTO is the third output item";
  EXPECT_EQ(blobs[1], nullptr);
  BLOB_FreeBlobs(blobs);
  EXPECT_EQ(BLOB_MakeBlobs(c.h, c.hr_get), nullptr);
}

// Definitions and uses have different orders. A new definition goes to the head of the registry's
// list, while a server keeps its contexts in the order in which they were added.
TEST(Services, ContextsOfAServer) {
  Catalogue c;
  RegistryScratch r;
  DataItem* fields = SVC_NewData(r.h, "USERID", 1, 20, 0);
  DATA_AddItem(r.h, fields, SVC_NewData(r.h, "ROLE", 1, 8, 0));
  ContextDefinition* user = SVC_NewContext(r.h, "user", fields);
  ContextDefinition* site = SVC_NewContext(r.h, "site", SVC_NewData(r.h, "SITE", 2, 4, 0));
  ServerRecord* s = SVC_NewServer(r.h, "pay");
  ServiceRecord* v = SVC_NewService(r.h, s, "get");
  EXPECT_EQ(SVC_NewConuse(r.h, s, user), 0);
  EXPECT_EQ(SVC_NewConuse(r.h, s, site), 0);
  SVR_SetControl(r.h, s, site);
  EXPECT_EQ(SVC_FindContext(r.h, "USER"), user);
  EXPECT_EQ(r.h->header->first_context, reg_off(r.h, site)) << "pushed at the head";
  EXPECT_EQ(context_numdata(r.h, user), 2);
  DataItem* items[kMaxItems];
  // The fields of all contexts of the server follow one another: two of "user", then the one of
  // "site". That is why the field SITE has index 2 below.
  const int n = SVC_GetDataItems(r.h, v, items, kItemsContext);
  EXPECT_EQ(names(r.h, items, n), "USERID,ROLE,SITE");
  int index = -1;
  EXPECT_EQ(SVR_ContextField(r.h, s, "site", &index), 1);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(SVR_ContextField(r.h, s, "none", &index), 0);
  const char* used[4];
  EXPECT_EQ(SVR_UsesContexts(r.h, s, used), 2);
  EXPECT_STREQ(used[1], "site");
  EXPECT_EQ(SVR_ControlCtxt(r.h, s), site);
}

// An item can live outside the registry, in which case the functions take a null handle. The same
// calls read items of both kinds.
TEST(DataItems, PrivateAndRegistryNames) {
  RegistryScratch r;
  DataItem own {};
  DATA_Init(nullptr, &own, "PRIVATE", 1, 12, 0);
  EXPECT_STREQ(DATA_Name(nullptr, &own), "PRIVATE");
  EXPECT_EQ(DATA_Precision(nullptr, &own), 12);
  // The numbers go past what one byte can hold, and the scale is negative, so narrower or unsigned
  // fields would show up here.
  DataItem* d = SVC_NewData(r.h, std::string(255, 'n').c_str(), 2, 300, -3);
  EXPECT_EQ(std::string(DATA_Name(r.h, d)), std::string(255, 'n'));
  EXPECT_EQ(DATA_Scale(r.h, d), -3);
  EXPECT_EQ(DATA_Precision(r.h, d), 300);
  d->name = 12;  // a damaged identifier
  EXPECT_EQ(DATA_Name(r.h, d), nullptr);
  char buf[kDataNameMax];
  // With a name that cannot be resolved the copying call reports -1 and leaves an empty string, so
  // the buffer can be read either way.
  EXPECT_EQ(DATA_GetName(r.h, d, buf), -1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(DATA_Sizeof(), 12);
}

// Makes servers until the small area is used up. The loop ends only when a call gives null, so a
// maker that never failed would hang the test.
TEST(Services, StaticAreaFullGivesNone) {
  RegistryScratch r(1024);
  int made = 0;
  while (SVC_NewServer(r.h, "s")) ++made;
  EXPECT_GT(made, 0);
  // Twelve servers in 1024 bytes would leave at most 85 bytes for each, so the bound also notices
  // records that take far less room than expected.
  EXPECT_LT(made, 12);
  EXPECT_EQ(SVC_NewContext(r.h, "c", nullptr), nullptr);
  EXPECT_NE(r.scratch.log().find("No Shared memory : SHM_alloc"), std::string::npos);
}

// These functions keep nothing and give fixed answers: the 5 set here is not stored, and the
// getter still gives 0.
TEST(InertDefinitions, FixedResults) {
  RegistryScratch r;
  SVC_SetApplLineNo(r.h, 5);
  EXPECT_EQ(SVC_GetApplLineNo(r.h), 0);
  EXPECT_EQ(SVC_Contexts(r.h), nullptr);
  EXPECT_EQ(SVC_IgnoreKeywordCheck(r.h), 1);
  EXPECT_EQ(SVC_XMLfd(r.h), -1);
  EXPECT_STREQ(DATA_Caption(r.h, nullptr), "");
  EXPECT_STREQ(SVC_SDLParserVersion(), "1.5");
  EXPECT_STREQ(SVC_AppName(r.h), "");
}

}  // namespace
