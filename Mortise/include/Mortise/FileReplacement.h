// Replacing a file as a whole: the new content goes into a temporary file beside the old one, is
// flushed to disk and renamed over it only when it is complete, so a failure anywhere leaves the old
// file exactly as it was. Symbolic links are followed: the file they point to is replaced and the
// links stay. Not part of the exported C interface; knotwell and the profile writer share it.
#ifndef MORTISE_FILE_REPLACEMENT_H
#define MORTISE_FILE_REPLACEMENT_H

#include <sys/types.h>

#include <string>

namespace mortise {

// The path that `path` finally stands for, every symbolic link on the way followed (a last one
// that points nowhere yet included). Relative link targets are taken against the link's folder.
// The path itself when it is no link; empty, with errno set, for a loop of links.
std::string FollowLinks(const std::string &path);

class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement() { Discard(); }
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // Creates the empty temporary file in the folder of the file that `path` stands for. An existing
    // file there that may not be written is refused (EACCES), as opening it for writing would be.
    // False with errno set; nothing is left behind then.
    bool Begin(const std::string &path);

    bool Active() const { return m_fd >= 0; }
    // Where the new content is written until Commit.
    const std::string &TemporaryPath() const { return m_temporary; }
    int Descriptor() const { return m_fd; }
    // The file that Commit replaces (links followed).
    const std::string &Target() const { return m_target; }

    // Flushes the new file to disk, gives it the permission bits (and, where allowed, the owner) of
    // the file it replaces, and renames it over that file. False with errno set, the temporary file
    // removed and the old file untouched.
    bool Commit();

    // Removes the temporary file; the old file stays as it is.
    void Discard();

private:
    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    bool m_replacesExisting = false;
    mode_t m_mode = 0;
    uid_t m_owner = 0;
    gid_t m_group = 0;
};

} // namespace mortise

#endif
