// The finished destination handed to the program that runs knotwell, before it is flushed and put in
// place: that program can read the file knotwell made while knotwell waits for the disk.
#pragma once

namespace knotwell {

// The name of the environment variable that asks for the handoff: the number of an inherited
// descriptor of a local socket.
inline constexpr char kContentVariable[] = "KNOTWELL_CONTENT_FD";

// Sends, over the socket the environment names, a descriptor open for reading on the file at
// `path` (the destination's temporary file, its content whole). Never waits and never fails the
// join: without a usable socket, or when the send would wait, nothing is sent.
void HandOffContent(const char *path);

} // namespace knotwell
