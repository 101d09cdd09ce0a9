// The program enters its own IPC namespace before the first test.
#include "support/own_ipc_namespace.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kOwnIpc =
    ::testing::AddGlobalTestEnvironment(new qrt_test::OwnIpcNamespace);

}  // namespace
