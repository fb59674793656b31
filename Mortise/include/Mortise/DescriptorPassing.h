// Passing an open descriptor to another process over a Unix socket, with one byte of data beside
// it. Header-only, so that the conversion and the tests use the same code without carrying the
// library. Not part of the exported C interface.
#ifndef MORTISE_DESCRIPTOR_PASSING_H
#define MORTISE_DESCRIPTOR_PASSING_H

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace mortise {

namespace detail {

    // One byte and room for one descriptor: what either side of a hand-over reads or writes.
    struct DescriptorMessage {
        char byte = 'D';
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr header{};

        DescriptorMessage()
        {
            header.msg_iov = &data;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
        }
        DescriptorMessage(const DescriptorMessage &) = delete;
        DescriptorMessage &operator=(const DescriptorMessage &) = delete;
    };

} // namespace detail

// Sends `fd` over `socket`, with sendmsg's `flags` (MSG_NOSIGNAL is always added); interruptions
// are gone on from. False, errno set, when it was not sent. `fd` stays open here.
inline bool SendDescriptor(int socket, int fd, int flags)
{
    detail::DescriptorMessage message;
    cmsghdr *rights = CMSG_FIRSTHDR(&message.header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
    ssize_t sent;
    do
        sent = ::sendmsg(socket, &message.header, flags | MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent > 0;
}

// A descriptor sent over `socket`, received close-on-exec with recvmsg's `flags`; -1 when none came
// (the socket closed, nothing waiting under MSG_DONTWAIT, or a message without one). Should a
// message carry more than one, the others are closed.
inline int ReceiveDescriptor(int socket, int flags)
{
    detail::DescriptorMessage message;
    ssize_t got;
    do
        got = ::recvmsg(socket, &message.header, flags | MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return -1;
    int received = -1;
    for (cmsghdr *header = CMSG_FIRSTHDR(&message.header); header != nullptr;
         header = CMSG_NXTHDR(&message.header, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS
            || header->cmsg_len < CMSG_LEN(sizeof(int)))
            continue;
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
        if (received < 0)
            received = fd;
        else
            ::close(fd);
    }
    return received;
}

} // namespace mortise

#endif
