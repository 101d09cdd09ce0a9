// Contexts between clients and components through the stand-in: a value a
// component puts back is the next one its client's request gathers, never
// another client's; a client without one gathers empty texts; reads are
// bounded by 10,240 bytes, or by the buffer given.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/broker_standin.h"

using qrt_test::BrokerStandin;
using qrt_test::FrameClient;

namespace {

// A server whose context "user" has a name and a role, and one whose
// context holds a long text.
std::string definitions() {
  const std::string program = qrt_test::demo_component_path();
  return "[context user]\nfield1=NAME,1,20,0\nfield2=ROLE,1,20,0\n"
         "[context big]\nfield1=TEXT,1,20000,0\n"
         "[server people]\nprogram=" + program + "\ncontexts=user\n"
         "[service people.CTX]\nparam1=IN,1,20000,0,1\nparam2=OUT,1,20000,0,2\n"
         "[server long]\nprogram=" + program + "\ncontexts=big\n"
         "[service long.CTX]\nparam1=IN,1,20000,0,1\nparam2=OUT,1,20000,0,2\n"
         "[service long.CTXLEN]\nparam1=OUT,1,20,0,2\n";
}

struct Contexts {
  BrokerStandin b{definitions()};
  std::vector<std::unique_ptr<FrameClient>> c;
  Contexts() {
    EXPECT_TRUE(b.ready()) << b.errors();
    for (int i = 0; i < 2; ++i) {
      c.push_back(std::make_unique<FrameClient>(b.port));
      EXPECT_EQ(c.back()->connect().status, 0);
    }
  }
  // What the component got as the context, having put value back.
  std::string put(int client, const std::string& service, const std::string& value) {
    FrameClient& k = *c[static_cast<std::size_t>(client)];
    const bool none = service.find("CTXLEN") != std::string::npos;
    const auto r = k.execute(k.service(service), none ? std::vector<std::string>{} : std::vector<std::string>{value});
    return r.status == 0 ? r.arg(0) : "error: " + r.arg(0);
  }
};

TEST(BrokerContexts, AValuePutBackGoesToTheSameClientsNextRequestOnly) {
  Contexts x;
  EXPECT_EQ(x.put(0, "people.CTX", "ann"), "2:") << "no value: two empty texts";
  EXPECT_EQ(x.put(0, "people.CTX", "bob"), "5:ann") << "the value it put back (ann and an empty role)";
  EXPECT_EQ(x.put(1, "people.CTX", "eve"), "2:") << "another client does not see it";
  EXPECT_EQ(x.put(0, "people.CTX", ""), "5:bob");
  EXPECT_EQ(x.put(0, "people.CTX", "zed"), "2:") << "all texts empty deleted it";
  EXPECT_EQ(x.put(1, "people.CTX", "eve"), "5:eve");
}

TEST(BrokerContexts, ReadsAreBoundedByTenKilobytesOrTheBufferGiven) {
  Contexts x;
  const std::string hundred(99, 'h');
  x.put(0, "long.CTX", hundred);
  EXPECT_EQ(x.put(0, "long.CTXLEN", ""), "20,100") << "a 20-byte buffer gets 20 of the 100 bytes";
  const std::string big(12000, 'x');
  x.put(0, "long.CTX", big);
  const std::string got = x.put(0, "long.CTX", "small");
  EXPECT_EQ(got.substr(0, 6), "10240:") << "SVCNEXT reads at most 10,240 bytes";
  EXPECT_EQ(got.size(), 6u + 10240u);
  x.put(0, "long.CTX", big);
  EXPECT_EQ(x.put(0, "long.CTXLEN", ""), "20,10240");
}

}  // namespace
