// lock_client: a program other than the run-time that locks through the lock
// front end, on the installation its settings name (BBSHMKEY, BBSHARE ...).
// It reads one command a line from standard input and answers each with one
// line on standard output:
//
//   connect TYPE                      the connect's result
//   lock NAME START LENGTH ...        one group of ranges: the first id or the failure
//   unlock N FIRST                    the result
//   unlockall                         the result
//   error                             the last error's code and text: "-1006 Failed to obtain locks"
//   nextid N                          sets the next lock id: "ok"
//   job                               the job slot of the connection
//   filelock PATH 0|1                 registers the file shared (0) or exclusive (1)
//   fileunlock PATH 0|1               releases it
//   inode PATH                        the lock server key and the error: "KEY ERROR"
//   disconnect                        the result
//   m47place DIR OFFSET               the M47 server's place of the test: "ok"
//
// End of input leaves without disconnecting, as a program that just ends.
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "files/lock_front_end.h"
#include "files/m47_client.h"

namespace {

std::string file_call(int type, const std::string& verb, std::istringstream& in) {
  std::string path;
  int exclusive = 0;
  in >> path >> exclusive;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return "no file";
  const std::string base = path.substr(path.find_last_of('/') + 1);
  const int r = verb == "filelock" ? DS_LOCK_FileLock(type, base.c_str(), st, exclusive)
                                   : DS_LOCK_FileUnlock(type, st, exclusive);
  return std::to_string(r);
}

}  // namespace

int main() {
  int type = DS_LOCK_NOTSET;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::string reply;
    if (verb == "m47place") {
      std::string dir;
      long offset = 0;
      in >> dir >> offset;
      m47_place_for_tests(dir.c_str(), static_cast<key_t>(offset));
      reply = "ok";
    } else if (verb == "connect") {
      in >> type;
      reply = std::to_string(DS_LOCK_Connect(type, 0));
    } else if (verb == "lock") {
      std::vector<std::string> names;
      std::vector<DS_LOCK_RQST> requests;
      std::string name;
      long long start = 0;
      int length = 0;
      while (in >> name >> start >> length) {
        names.push_back(name);
        requests.push_back({nullptr, start, length});
      }
      for (std::size_t i = 0; i < requests.size(); ++i) requests[i].name = names[i].c_str();
      reply = std::to_string(DS_LOCK_Lock(type, static_cast<int>(requests.size()), requests.data()));
    } else if (verb == "unlock") {
      int n = 0, first = 0;
      in >> n >> first;
      reply = std::to_string(DS_LOCK_Unlock(type, n, first));
    } else if (verb == "unlockall") {
      reply = std::to_string(DS_LOCK_UnlockAll(type));
    } else if (verb == "error") {
      char text[80];
      const int code = DS_LOCK_Error(text, sizeof text);
      reply = std::to_string(code) + " " + text;
    } else if (verb == "nextid") {
      int id = 1;
      in >> id;
      DS_LOCK_SetNextId(id);
      reply = "ok";
    } else if (verb == "job") {
      reply = std::to_string(DS_LOCK_JobNo());
    } else if (verb == "filelock" || verb == "fileunlock") {
      reply = file_call(type, verb, in);
    } else if (verb == "inode") {
      std::string path;
      in >> path;
      struct stat st{};
      int error = 0;
      const long key = ::stat(path.c_str(), &st) == 0 ? InodeDevM47(type, st, &error) : -1;
      reply = std::to_string(key) + " " + std::to_string(error);
    } else if (verb == "disconnect") {
      reply = std::to_string(DS_LOCK_Disconnect(type));
    } else {
      reply = "unknown " + verb;
    }
    std::printf("%s\n", reply.c_str());
    std::fflush(stdout);
  }
  return 0;
}
