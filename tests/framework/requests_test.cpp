// Requests and instances in a registry of the test's own, the test being
// the broker: message buffers, queueing and its order, refusals, cancels,
// the choice of a free instance, starting components (real processes) with
// their sequence numbers and program search, and the administration of a
// server's limits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "registry/client_contexts.h"
#include "registry/completion_pass.h"
#include "registry/control_contexts.h"
#include "registry/instance_start.h"
#include "registry/instance_stop.h"
#include "registry/registry_locks.h"
#include "registry/registry_state.h"
#include "registry/requests.h"
#include "support/registry_catalogue.h"

using qrt_test::RegistryCatalogue;

namespace {

// Whether another process finds the byte of the lock file held by this one.
bool held_by_me(RegistryHandle* h, int byte) {
  // The pid is read before the fork, since getpid in the child would give the child's own. The
  // child is needed because F_GETLK reports only locks that conflict with the caller's, and a
  // process never conflicts with itself.
  const pid_t me = getpid();
  return qrt_test::child_status([&] {
           struct flock fl {};
           fl.l_type = F_WRLCK;
           fl.l_whence = SEEK_SET;
           fl.l_start = byte;
           fl.l_len = 1;
           const int fd = open(h->header->lock_path, O_RDWR);
           // Exit status 0 needs three things at once: the file opened, a lock was found on the
           // byte, and its owner is the parent. A lock held by a third process therefore counts as
           // not held. _exit leaves without running the exit handlers the child inherited from the
           // test program.
           _exit(fd >= 0 && fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK && fl.l_pid == me ? 0 : 1);
         }) == 0;
}

// Reaps a started component so that no zombie stays behind. A signal can break off waitpid with
// EINTR, so only that error is tried again; the exit status is not looked at.
void wait_for(pid_t pid) {
  int st;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
}

// Identifiers of message buffers are offsets from the base of the segment, with 0 for no buffer.
// The test follows one buffer through its record and through the access functions, which have to
// agree.
TEST(MessageBuffers, LengthDataAndNone) {
  RegistryCatalogue c;
  const int before = c.used_blocks();
  EXPECT_EQ(MB_alloc_msg(c.h, 0), 0);
  EXPECT_EQ(c.used_blocks(), before) << "length 0 makes no buffer";
  EXPECT_EQ(MB_Len(c.h, 0), 0);
  EXPECT_EQ(MB_Buffer(c.h, 0), nullptr);
  const int32_t m = MB_alloc_msg(c.h, 10);
  ASSERT_GT(m, 0);
  const auto* mb = reinterpret_cast<MessageBuffer*>(c.h->base + m);
  EXPECT_EQ(mb->length, 10);
  // The data offset also counts from the segment base, not from the record: the text starts 8
  // bytes after the record, so a buffer at offset 400 has its data at 408.
  EXPECT_EQ(mb->data, m + 8);
  EXPECT_EQ(MB_Buffer(c.h, m), c.h->base + m + 8);
  EXPECT_EQ(std::string(MB_Buffer(c.h, m), 10), std::string(10, '\0'));
  // The buffer starts somewhere after the base, so a length equal to the whole segment must run
  // past its end. MB_Len has to notice this from the damaged record alone.
  reinterpret_cast<MessageBuffer*>(c.h->base + m)->length = c.h->header->size;
  EXPECT_EQ(MB_Len(c.h, m), 0) << "a length past the segment reads as none";
}

// Counts used blocks to follow ownership: a request record is one block and its message buffer
// another. Cancel gives back the buffer but keeps the record, and only SVIR_Remove takes the
// record off the server's list and frees it.
TEST(Requests, QueuedRequestsKeepTheirBuffersAndCancelFreesOnce) {
  RegistryCatalogue c;
  c.h->admin_flags = 1;  // no instances are made: every request queues
  const int before = c.used_blocks();
  char err[kErrTextMax] = {};
  RequestRecord* empty = SVIR_Allocate(c.h, c.get, 0, nullptr, 5, 5, 0, err);
  ASSERT_NE(empty, nullptr) << err;
  EXPECT_EQ(empty->status, kRequestQueued);
  EXPECT_EQ(empty->message, 0) << "a request of length 0 has no message buffer";
  EXPECT_EQ(MB_Len(c.h, SVIR_MsgBuf(c.h, empty)), 0);
  // A queued request is counted twice, at its service and at the server that owns the service, so
  // both counters have to move together.
  EXPECT_EQ(c.get->queued, 1);
  EXPECT_EQ(c.srv->queued, 1);
  RequestRecord* text = SVIR_Allocate(c.h, c.get, 10, nullptr, 6, 6, 0, err);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(MB_Len(c.h, text->message), 10);
  // Three blocks are the record of the empty request, the record of the second one and its buffer
  // of 10 bytes. After the cancel two are left, and after both removals none.
  EXPECT_EQ(c.used_blocks(), before + 3);
  SVIR_Cancel(c.h, text);
  EXPECT_EQ(text->status, kRequestNew);
  // The offset is cleared with the buffer. If it stayed, the removal below would find a buffer
  // that is already freed and free it again, which the log check at the end would show.
  EXPECT_EQ(text->message, 0);
  EXPECT_EQ(c.used_blocks(), before + 2) << "the cancel freed the buffer";
  SVIR_Remove(c.h, text);
  SVIR_Remove(c.h, empty);
  EXPECT_EQ(c.used_blocks(), before);
  EXPECT_EQ(c.srv->first_request, 0);
  EXPECT_EQ(c.r.scratch.log().find("SHM_mbfree"), std::string::npos) << "nothing was freed twice: " << c.r.scratch.log();
}

// One row of the refusal table: what the administrator or the control value forbids, and the text
// the client must get for it.
struct RefusalCase {
  const char* name;
  int flags;
  // An empty text makes the refusal use its built-in wording, while any other text reaches the
  // client unchanged.
  const char* admin_text;
  bool disabled_value;  // the client's control value is disabled
  const char* errtext;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// Sets up one reason to refuse, asks for a request with a message of 8 bytes and expects no
// record, the text of the row and not a single block more in use.
TEST_P(Refusals, GiveTheTextAndLeaveNothing) {
  RegistryCatalogue c;
  const RefusalCase& k = GetParam();
  ServiceRecord* service = c.get;
  if (k.disabled_value) {
    service = c.ctl_get;
    // Client 5 gets the value "A" for the controlling context. The length of 2 counts the
    // terminating null, which is part of the stored value. The request below comes from the same
    // client 5, and so meets the record disabled here.
    CTX_replace_context(c.h, c.ctl, 5, c.site, "A\0", 2);
    ControlContextRecord* rec = CTXT_CtrlGetInfoVal(c.h, c.ctl, c.site, "A\0", 1);
    ASSERT_NE(rec, nullptr);
    rec->enabled = 0;
  }
  c.h->admin_flags = k.flags;
  std::snprintf(c.h->admin_text, kAdminTextMax, "%s", k.admin_text);
  // Counted only after the context and its record are made, so that their blocks do not show up as
  // left behind by the refused request.
  const int before = c.used_blocks();
  char err[kErrTextMax] = {};
  EXPECT_EQ(SVIR_Allocate(c.h, service, 8, nullptr, 5, 5, 0, err), nullptr);
  EXPECT_STREQ(err, k.errtext);
  EXPECT_EQ(c.used_blocks(), before);
  free_control_contexts(c.h);
}

// AdminText also sets bit 1, which by itself makes requests queue, as the tests around this one
// use it. The row shows that the refusal wins over queueing when both are set.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(RefusalCase{"Admin", kAdminRefuse, "", false, "all services temporarily disabled by admin"},
                      RefusalCase{"AdminText", kAdminRefuse | 1, "closed for lunch", false, "closed for lunch"},
                      RefusalCase{"DisabledValue", 0, "", true, "service disabled"}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// Two clients queue, and client 1 then queues its request again. The idle instance has to go by
// the time of queueing rather than by the place in the list, and a wired instance takes a request
// only from the client it is wired to.
TEST(Requests, UnqueueTakesTheOldestAndAWiredInstanceOnlyItsClient) {
  RegistryCatalogue c;
  c.h->admin_flags = 1;
  char err[kErrTextMax] = {};
  RequestRecord* a = SVIR_Allocate(c.h, c.get, 0, nullptr, 1, 1, 0, err);
  // The pauses of 5 ms keep the queueing times apart. With equal times the oldest request would
  // not be defined and the strict comparison below would fail.
  usleep(5000);
  RequestRecord* b = SVIR_Allocate(c.h, c.get, 0, nullptr, 2, 2, 0, err);
  usleep(5000);
  // A queued again is the younger now, though first in the list.
  ASSERT_EQ(SVIR_Allocate(c.h, c.get, 0, a, 1, 1, 0, err), a);
  ASSERT_LT(b->queued_at, a->queued_at);
  // The numbers 101 and 102 are told apart later: the instance that takes a request must carry the
  // number of that request as its client_info.
  SVIR_Start(c.h, a, 101, 0);
  SVIR_Start(c.h, b, 102, 0);
  // The flag is cleared before the instances are made, so that they are matched to requests in
  // normal operation.
  c.h->admin_flags = 0;
  InstanceRecord* in = c.instance(c.srv, kInstIdle);
  // Request b is now the oldest, so the instance gets client 2 and the number 102. Request and
  // instance must both change: the request is handed over and records the instance's offset, and
  // the instance goes to running.
  unqueue_instance(c.h, in);
  EXPECT_EQ(b->status, kRequestHandedOver);
  EXPECT_EQ(b->instance, reg_off(c.h, in));
  EXPECT_EQ(in->client_id, 2);
  EXPECT_EQ(in->client_info, 102);
  EXPECT_EQ(in->state, kInstRunning);
  EXPECT_EQ(in->mode, kRunExecute);
  EXPECT_EQ(a->status, kRequestQueued);

  InstanceRecord* wired = c.instance(c.srv, kInstIdle);
  wired->wired = 1;
  // Client 9 has no request in the queue. That of client 1 is still waiting, yet the wired
  // instance must leave it alone and stay idle.
  wired->client_id = 9;
  unqueue_instance(c.h, wired);
  EXPECT_EQ(wired->state, kInstIdle) << "no request of its client: nothing";
  // Wired to client 1 instead, the same instance now finds request a, which the call for the plain
  // instance had left queued.
  wired->client_id = 1;
  unqueue_instance(c.h, wired);
  EXPECT_EQ(a->status, kRequestHandedOver);
  EXPECT_EQ(a->instance, reg_off(c.h, wired));
}

// A stopped instance answers with its state and takes no context, while an idle one answers 0 and
// stores it. Callers have to look at the result before they rely on the context being there.
TEST(Instances, PutContextOnAStoppedInstanceChangesNothing) {
  RegistryCatalogue c;
  InstanceRecord* stopped = c.instance(c.ctl, SIS_STOP);
  // The value holds several fields, each ended by a null: 3 bytes for "X1", 4 for "bob" and 5 for
  // "boss", 12 in all. The length is given to the constructor because the string would otherwise
  // end at the first null.
  const std::string value("X1\0bob\0boss\0", 12);
  EXPECT_EQ(SVI_PutContext(c.h, stopped, 5, value.data()), SIS_STOP);
  EXPECT_EQ(c.h->header->first_client_context, 0);
  EXPECT_EQ(stopped->control_value, 0);
  InstanceRecord* idle = c.instance(c.ctl, kInstIdle);
  EXPECT_EQ(SVI_PutContext(c.h, idle, 5, value.data()), 0);
  char out[64];
  ASSERT_EQ(SVI_GetContext(c.h, idle, 5, out), 12);
  EXPECT_EQ(std::string(out, 12), value);
  EXPECT_EQ(std::string(SVI_ControlContext(c.h, idle), 3), std::string("X1\0", 3)) << "the controlling context's part";
}

// Each call marks the instance it returns as reserved, so the next call cannot get the same one.
// Three clients thus use up the three instances, one for each rank of the choice, and the fourth
// call finds nothing.
TEST(Instances, FreeInstancePrefersTheClientsWiredOneThenItsValueThenAPlainOne) {
  RegistryCatalogue c;
  InstanceRecord* plain = c.instance(c.ctl, kInstIdle);
  InstanceRecord* valued = c.instance(c.ctl, kInstIdle);
  valued->control_value = c.value_buffer(std::string("B\0", 2));
  InstanceRecord* wired = c.instance(c.ctl, kInstIdle);
  wired->wired = 1;
  wired->client_id = 5;
  // Client 7 now has the value that the second instance already serves, and the two must match
  // including the null. Client 8 has no value, so only the plain instance is left for it.
  CTX_replace_context(c.h, c.ctl, 7, c.site, "B\0", 2);
  EXPECT_EQ(SVR_free_inst(c.h, c.ctl, 5), wired);
  EXPECT_EQ(wired->state, kInstReserved);
  EXPECT_EQ(SVR_free_inst(c.h, c.ctl, 7), valued) << "the instance of the client's control value";
  EXPECT_EQ(SVR_free_inst(c.h, c.ctl, 8), plain);
  EXPECT_EQ(SVR_free_inst(c.h, c.ctl, 8), nullptr) << "none idle is left";
}

// The counter starts one below its top. The first instance gets 65536, the highest number, and the
// second starts again at 0, so the numbers run from 0 to 65536 and both ends are valid.
TEST(InstanceStart, SequenceNumbersWrapAfter65536) {
  RegistryCatalogue c;
  // The counter belongs to the broker's state in this process, not to the registry in the segment,
  // and is set here so that the test does not depend on instances started before.
  registry_state().instance_sequence = 65535;
  char err[kErrTextMax] = {};
  InstanceRecord* a = SVR_new_inst(c.h, c.srv, nullptr, nullptr, err);
  ASSERT_NE(a, nullptr) << err;
  InstanceRecord* b = SVR_new_inst(c.h, c.srv, nullptr, nullptr, err);
  ASSERT_NE(b, nullptr) << err;
  EXPECT_EQ(a->log_id, 65536);
  EXPECT_EQ(b->log_id, 0);
  EXPECT_EQ(c.srv->first_instance, reg_off(c.h, b)) << "new instances go at the head";
  EXPECT_EQ(c.srv->instances, 2);
  EXPECT_EQ(a->state, kInstReserved);
  EXPECT_GT(a->component_pid, 1);
  // The lock byte has the same number as the record's offset in the segment, so each instance has
  // a byte of its own in the lock file.
  EXPECT_TRUE(held_by_me(c.h, reg_off(c.h, a))) << "the broker holds lock I of a new instance";
  // Both components are real children of the test. They are reaped before their records are freed,
  // as the pids are read from those records.
  wait_for(a->component_pid);
  wait_for(b->component_pid);
  SVR_free_instance(c.h, a);
  SVR_free_instance(c.h, b);
  EXPECT_EQ(c.srv->first_instance, 0);
  EXPECT_EQ(c.srv->instances, 0);
}

// Checks two ways of failing, a program that does not exist and a server that cannot be started
// here. Whatever was set up for the new instance before the failure has to be taken back: list
// entry, count, blocks and lock.
TEST(InstanceStart, AFailedStartLeavesNothingBehind) {
  RegistryCatalogue c;
  ServerRecord* bad = SVR_Find(c.h, "bad");
  const int before = c.used_blocks();
  char err[kErrTextMax] = {};
  EXPECT_EQ(SVR_new_inst(c.h, bad, nullptr, nullptr, err), nullptr);
  EXPECT_STREQ(err, "Varnex could not find service executable for /nonexistent/prog.");
  EXPECT_NE(c.r.scratch.log().find("Could not start service : access : exename (/nonexistent/prog) 2"), std::string::npos)
      << c.r.scratch.log();
  EXPECT_EQ(bad->first_instance, 0);
  EXPECT_EQ(bad->instances, 0);
  EXPECT_EQ(c.used_blocks(), before);
  // A lock kept after the failure would hold up other processes that want to change the instance
  // list.
  EXPECT_FALSE(held_by_me(c.h, kLockInstancesByte)) << "the instance-list lock is let go";
  EXPECT_EQ(SVR_new_inst(c.h, SVR_Find(c.h, "remote"), nullptr, nullptr, err), nullptr);
  EXPECT_STREQ(err, "newTCP is NULL");
  EXPECT_EQ(c.used_blocks(), before);
}

// One row of the program search: which directories BIN names and whether the program may then be
// found.
struct SearchCase {
  const char* name;
  bool bin;         // BIN names the directory without the program
  bool in_bin;      // a second BIN directory holds it
  bool started;
};

class ProgramSearch : public ::testing::TestWithParam<SearchCase> {};

// The program "tool" in the current directory and, when asked, in a
// directory of BIN.
TEST_P(ProgramSearch, FollowsBinAndTheCurrentDirectoryOnlyWithoutBin) {
  const SearchCase& k = GetParam();
  qrt_test::TempDir empty, other;
  std::string bin;
  if (k.bin) bin = empty.path.string();
  // Gives a list such as "/tmp/x;/tmp/y/". The separator is a semicolon, and the slash at the end
  // of the second directory checks that the search copes with one. The first directory stays
  // empty, so the search has to go on past it.
  if (k.in_bin) bin += ";" + other.path.string() + "/";
  RegistryCatalogue c(1 << 17, bin.empty() ? "" : "BIN=" + bin + "\n");
  // The program is put in both places in each case. Only the setting then decides the outcome, and
  // a start in the row with the empty BIN directory would mean that the current directory was
  // searched after all.
  for (const std::string& dir : {c.r.scratch.dir.path.string(), other.path.string()}) {
    const std::string tool = dir + "/tool";
    // The stream is a temporary and closes at the end of this statement. The script is thus fully
    // written and no longer open for writing when it is executed.
    std::ofstream(tool) << "#!/bin/sh\nexit 0\n";
    chmod(tool.c_str(), 0700);
  }
  ServerRecord* tool = SVR_Find(c.h, "tool");
  char err[kErrTextMax] = {};
  InstanceRecord* in = SVR_new_inst(c.h, tool, nullptr, nullptr, err);
  EXPECT_EQ(in != nullptr, k.started) << err;
  if (in) {
    wait_for(in->component_pid);
    SVR_free_instance(c.h, in);
  } else {
    EXPECT_STREQ(err, "Varnex could not find service executable for tool.");
  }
}

// Without BIN the current directory serves, with BIN only its directories do. There is no row with
// the second directory alone, since the list would then begin with a semicolon.
INSTANTIATE_TEST_SUITE_P(Table, ProgramSearch,
                         ::testing::Values(SearchCase{"NoBinFindsItHere", false, false, true},
                                           SearchCase{"BinWithoutItNotHere", true, false, false},
                                           SearchCase{"SecondBinDirectory", true, true, true}),
                         [](const ::testing::TestParamInfo<SearchCase>& i) { return std::string(i.param.name); });

// The record of a control value keeps a count of the instances that serve it. Starting an instance
// with the record raises the count and freeing the instance lowers it again, so a missed step
// would leave the limits working on a wrong number.
TEST(InstanceStart, ControlValueOfANewInstanceAndItsRecordsCount) {
  RegistryCatalogue c;
  char err[kErrTextMax] = {};
  ControlContextRecord* rec = CTXT_CtrlGetInfoVal(c.h, c.ctl, c.site, "S1\0", 1);
  InstanceRecord* in = SVR_new_inst(c.h, c.ctl, nullptr, rec, err);
  ASSERT_NE(in, nullptr) << err;
  // Three bytes are compared so that the null after "S1" is checked too.
  EXPECT_EQ(std::string(SVI_ControlContext(c.h, in), 3), std::string("S1\0", 3));
  EXPECT_EQ(rec->instances, 1);
  EXPECT_EQ(CTXT_CtrlFindServersWithCtxt(c.h, c.ctl, "S1\0"), 1);
  wait_for(in->component_pid);
  SVR_free_instance(c.h, in);
  EXPECT_EQ(rec->instances, 0);
  free_control_contexts(c.h);
}

// One row of the administration table: the call, its number and the expected answer.
struct AdminCase {
  const char* name;
  const char* server;
  bool value;  // a value of the controlling context
  int which;   // 0 max, 1 min, 2 enabled
  int number;
  const char* errtext;  // "" accepted
};

class Administration : public ::testing::TestWithParam<AdminCase> {};

// Server and value both start with a minimum of 2 and a maximum of 5. One of three setters is
// called, and the limits are then read back from the place the call should have changed.
TEST_P(Administration, RefusesWithItsTextAndChangesNothing) {
  RegistryCatalogue c;
  const AdminCase& k = GetParam();
  c.srv->min_instances = c.ctl->min_instances = 2;
  c.srv->max_instances = c.ctl->max_instances = 5;
  const char* value = k.value ? "S1\0" : nullptr;
  // The maximum comes before the minimum in this call, 5 and then 2.
  ControlContextRecord* rec = k.value ? CTXT_CtrlSetValues(c.h, c.ctl, c.site, "S1\0", 1, 5, 2) : nullptr;
  char err[kErrTextMax] = {};
  // No setter is expected to give -2. A row whose selector matches none of the three calls
  // therefore fails instead of passing unnoticed.
  int r = -2;
  if (k.which == 0) r = SVR_SetMaxCtrlCtxt(c.h, k.server, value, k.number, err);
  if (k.which == 1) r = SVR_SetMinCtrlCtxt(c.h, k.server, value, k.number, err);
  if (k.which == 2) r = SVR_SetEnabledCtrlCtxt(c.h, k.server, value, k.number, err);
  EXPECT_EQ(r, k.errtext[0] ? -1 : 0);
  EXPECT_STREQ(err, k.errtext);
  ServerRecord* s = SVR_Find(c.h, k.server);
  // Reads the limits from the value's record if there is one, otherwise from the server. For a
  // server that is not found the starting numbers stand in, so that the checks below still hold.
  const int min = rec ? rec->min_instances : s ? s->min_instances : 2;
  const int max = rec ? rec->max_instances : s ? s->max_instances : 5;
  if (k.errtext[0]) {
    EXPECT_EQ(min, 2);
    EXPECT_EQ(max, 5);
    // Rows without a value pass a null record here, which counts as enabled.
    EXPECT_EQ(CTXT_CtrlGetEnabled(rec), 1);
  } else if (k.which == 0) {
    EXPECT_EQ(max, k.number);
  } else if (k.which == 1) {
    EXPECT_EQ(min, k.number);
  } else {
    EXPECT_EQ(CTXT_CtrlGetEnabled(rec), k.number);
  }
  free_control_contexts(c.h);
}

// The limits are checked against each other: a maximum of 1 is below the minimum of 2 and is
// refused, while 3 and 7 pass. A minimum of 4 stays under the maximum of 5. The last two rows fail
// before any number is looked at.
INSTANTIATE_TEST_SUITE_P(
    Table, Administration,
    ::testing::Values(
        AdminCase{"MaxBelowMin", "srv", false, 0, 1, "Can not set maximum instances to 1 when minimum is 2"},
        AdminCase{"MaxBelowMinOfAValue", "ctl", true, 0, 1, "Can not set maximum instances to 1 when minimum is 2"},
        AdminCase{"MaxSet", "srv", false, 0, 3, ""},
        AdminCase{"MaxOfAValue", "ctl", true, 0, 7, ""},
        AdminCase{"NegativeMin", "srv", false, 1, -1, "Can not set minimum instances to negative values (-1)"},
        AdminCase{"MinSet", "ctl", true, 1, 4, ""},
        AdminCase{"EnabledTwo", "ctl", true, 2, 2, "Enable flag has to be 0 or 1 (not 2)"},
        AdminCase{"EnabledWithoutValue", "ctl", false, 2, 0,
                  "Enable flag can not be set on servers with no controling context (ctl) Context is NULL"},
        AdminCase{"EnabledOff", "ctl", true, 2, 0, ""},
        AdminCase{"ValueWithoutControl", "srv", true, 0, 3, "server srv has nocontrolling context"},
        AdminCase{"NoServer", "nope", false, 0, 3, "server nope not found"}),
    [](const ::testing::TestParamInfo<AdminCase>& i) { return std::string(i.param.name); });

// Three instances serve two values: two idle ones for "S1" and a running one for "S2". The same
// instances are counted for the whole server, for one value and by state.
TEST(Administration, CountAndInfo) {
  RegistryCatalogue c;
  c.instance(c.ctl, kInstIdle)->control_value = c.value_buffer(std::string("S1\0", 3));
  c.instance(c.ctl, kInstRunning)->control_value = c.value_buffer(std::string("S2\0", 3));
  c.instance(c.ctl, kInstIdle)->control_value = c.value_buffer(std::string("S1\0", 3));
  char err[kErrTextMax] = {};
  int count = 0, found = 0, min = 0, max = 0, enabled = 0;
  // Without a value the call counts all instances of the server, hence 3.
  ASSERT_EQ(SVR_CountCtrlCtxt(c.h, "ctl", nullptr, &count, err), 0);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(SVR_CountCtrlCtxt(c.h, "ctl", "S1\0", &count, err), 0);
  EXPECT_EQ(count, 2) << "a record made for the value counts its instances";
  ASSERT_EQ(SVR_InfoCtrlCtxt(c.h, "ctl", "S2\0", &found, &min, &max, &enabled, err), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(enabled, 1);
  int calls, service_time, idle, queued, queue_time;
  // The result is the number of instances, and idle says how many of them are free: 2 of 3 here. A
  // server that has no instances gives 0.
  EXPECT_EQ(SVI_InstanceCount(c.h, "ctl", &calls, &service_time, &idle, &queued, &queue_time), 3);
  EXPECT_EQ(idle, 2);
  EXPECT_EQ(SVI_InstanceCount(c.h, "srv", &calls, &service_time, &idle, &queued, &queue_time), 0);
  free_control_contexts(c.h);
}

}  // namespace
