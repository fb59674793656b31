#include "knotwell/ContentHandoff.h"

#include "knotwell/DescriptorVariable.h"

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
    char byte = 'C';
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &content, sizeof content);
    while (::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EINTR) { }
    ::close(content);
}

} // namespace knotwell
