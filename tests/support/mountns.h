#pragma once

#include <string>

namespace velcrest::test {

// Moves this process into a mount namespace of its own, as `unshare -m --propagation private`
// does, so that the volumes a test mounts are seen by it alone and go away with it. Must run
// while the process has one thread. Returns why it cannot (not root, or the system refused),
// or an empty text when it did.
std::string EnterPrivateMountNamespace();

} // namespace velcrest::test
