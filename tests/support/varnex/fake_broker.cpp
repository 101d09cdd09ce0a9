// fake-broker: a broker that misbehaves, on the pipe layer, for the client
// core's tests. It listens on a free port of 127.0.0.1, prints "ready PORT"
// and serves one connection at a time: "connect" is accepted, "service"
// describes one of its services, and the calls answer by the service:
//   LONG   IN -> OUT: an execute reply whose value is 20,000 characters
//   ROWS   -> a fetch reply of 20,000 bytes
//   HOLD   IN -> OUT: the reply sent only after SECONDS (its argument)
//   ECHO   IN -> OUT: IN
// Anything else is answered with an empty reply. SIGTERM ends it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/net_socket.h"
#include "net/pipe.h"
#include "net/pipe_requests.h"

namespace {

const char* description(const std::string& name) {
  if (name == "ROWS") return "fake.ROWS;0;0;1;LINE;1;20;0;0";
  return nullptr;
}

void serve(PIPE* p, int hold_seconds) {
  std::vector<std::string> ids{"", "LONG", "ROWS", "HOLD", "ECHO"};
  while (PIPE_Read(p) == 0) {
    const ClientRequest kind = client_request(PIPE_Arg(p, 0));
    const std::string a1 = PIPE_Arg(p, 1), a2 = PIPE_Arg(p, 2);
    PIPE_Reset(p);
    if (kind == ClientRequest::Connect) {
      ConnectReply r;
      r.connection_id = 1;
      r.version = "6";
      put_connect_reply(p, r);
    } else if (kind == ClientRequest::Service) {
      int id = 0;
      for (std::size_t i = 1; i < ids.size(); ++i)
        if (ids[i] == a2) id = static_cast<int>(i);
      const char* d = description(a2);
      std::string text;
      if (d) {
        text = d;
      } else {
        text.append("fake.").append(a2).append(";2;IN;1;10;0;1;OUT;1;10;0;2;0;0;0");
      }
      put_texts_reply(p, {std::to_string(id), text});
    } else if (is_execute(kind)) {
      const std::string service = ids[static_cast<std::size_t>(std::atoi(a1.c_str())) % ids.size()];
      if (service == "LONG") put_texts_reply(p, {std::string(20000, 'L')});
      else if (service == "HOLD") {
        sleep(static_cast<unsigned>(hold_seconds));
        put_texts_reply(p, {"late"});
      } else if (service == "ROWS") put_texts_reply(p, {});
      else put_texts_reply(p, {a2});
    } else if (kind == ClientRequest::Fetch) {
      const std::string body(20000, 'F');
      PIPE_PutBuf(p, body.data(), static_cast<int>(body.size()));
    } else {
      put_texts_reply(p, {});
    }
    if (PIPE_Send(p) != 0 || kind == ClientRequest::Disconnect) break;
  }
  PIPE_Disconnect(p, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const int hold = argc > 1 ? std::atoi(argv[1]) : 3;
  const int listener = HVNetServerInitLocal(0, 8);
  if (listener < 0) return 1;
  std::printf("ready %d\n", net_local_port(listener));
  std::fflush(stdout);
  for (;;) {
    const int s = HVNetAcceptConnect(listener);
    if (s < 0) continue;
    PIPE* p = PIPE_New(0, s);
    if (!p) return 1;
    PIPE_SetType(p, kPeerFrames);
    serve(p, hold);
  }
}
