#include "knotwell/ContentHandoff.h"

#include "knotwell/DescriptorVariable.h"

#include <Mortise/DescriptorPassing.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace knotwell {
namespace {

    // The socket that `value` names, when it is one other than the standard three; -1 otherwise.
    int ContentSocket(const char *value)
    {
        const int fd = DescriptorFromVariable(value);
        if (fd < 0)
            return -1;
        struct stat status { };
        if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode))
            return -1;
        return fd;
    }

} // namespace

void HandOffContent(const char *path)
{
    const int socket = ContentSocket(std::getenv(kContentVariable));
    if (socket < 0)
        return;
    const int content = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (content < 0)
        return;
    mortise::SendDescriptor(socket, content, MSG_DONTWAIT); // a full or closed socket costs only the hand-over
    ::close(content);
}

} // namespace knotwell
