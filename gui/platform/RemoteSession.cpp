#include "platform/RemoteSession.h"

#include <cstdlib>

namespace platform {

namespace {
RemoteSessionTest &testSlot()
{
    static RemoteSessionTest test;
    return test;
}

bool isSet(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0';
}
} // namespace

bool IsRemoteSession()
{
    if (const RemoteSessionTest &test = testSlot())
        return test();
    return isSet("SSH_CONNECTION") || isSet("SSH_CLIENT") || isSet("XRDP_SESSION");
}

RemoteSessionTest SetRemoteSessionTest(RemoteSessionTest test)
{
    RemoteSessionTest previous = std::move(testSlot());
    testSlot() = std::move(test);
    return previous;
}

} // namespace platform
