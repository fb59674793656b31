// Whether the program runs in a remote desktop session, behind a seam so tests can answer it.
#pragma once

#include <functional>

namespace platform {

// True in an SSH-forwarded session (SSH_CONNECTION or SSH_CLIENT set) or an xrdp session
// (XRDP_SESSION set): sound then plays on another machine than the user's.
bool IsRemoteSession();

using RemoteSessionTest = std::function<bool()>;

// Replaces the real test (tests); an empty test restores it. Returns the previous test.
RemoteSessionTest SetRemoteSessionTest(RemoteSessionTest test);

} // namespace platform
