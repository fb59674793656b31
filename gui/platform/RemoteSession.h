// Whether the program runs in a remote desktop session, behind a seam so tests can answer it.
#pragma once

#include "platform/Seam.h"

namespace platform {

// True in an SSH-forwarded session (SSH_CONNECTION or SSH_CLIENT set) or an xrdp session
// (XRDP_SESSION set): sound then plays on another machine than the user's.
bool IsRemoteSession();

using RemoteSessionSeam = Seam<bool()>;
using RemoteSessionTest = RemoteSessionSeam::Handler;

// Replaces the real test (tests); an empty test restores it. Returns the previous test.
RemoteSessionTest SetRemoteSessionTest(RemoteSessionTest test);

} // namespace platform
