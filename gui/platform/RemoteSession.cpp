/*
 * Detects a remote session from environment variables, which the real test reads afresh on each
 * call.
 */
#include "gui/platform/RemoteSession.h"

#include <cstdlib>

namespace platform {

namespace {
    constinit RemoteSessionSeam remoteSession;

    bool isSet(const char *name)
    {
        const char *value = std::getenv(name);
        // A variable that is set but empty counts as not set.
        return value != nullptr && *value != '\0';
    }

    bool askTheEnvironment()
    {
        return isSet("SSH_CONNECTION") || isSet("SSH_CLIENT") || isSet("XRDP_SESSION");
    }
} // namespace

bool IsRemoteSession()
{
    return remoteSession.Call(&askTheEnvironment);
}

RemoteSessionTest SetRemoteSessionTest(RemoteSessionTest test)
{
    return remoteSession.SetHandler(std::move(test));
}

} // namespace platform
