// Tests of unreadable and unwritable files need file permissions to count, and for root they do
// not. When started as root, the test gives its own folders to "nobody" and becomes that user
// before it does anything else; started as anyone else, it stays who it is.
#pragma once

// Returns false when root could not give up its rights.
bool BecomeUnprivileged();
