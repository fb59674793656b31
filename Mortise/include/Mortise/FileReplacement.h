// Replacing a file as a whole: the new content goes into a temporary file beside the old one, is
// flushed to disk and renamed over it only when it is complete, so a failure anywhere leaves the old
// file exactly as it was. Symbolic links are followed: the file they point to is replaced and the
// links stay. Not part of the exported C interface; knotwell and the profile writer share it.
#ifndef MORTISE_FILE_REPLACEMENT_H
#define MORTISE_FILE_REPLACEMENT_H

#include "Mortise/SignalSafeTemporary.h"

#include <sys/types.h>

#include <string>

namespace mortise {

// The path that `path` finally stands for, every symbolic link on the way followed (a last one
// that points nowhere yet included). Relative link targets are taken against the link's folder.
// The path itself when it is no link; empty, with errno set, for a loop of links.
std::string FollowLinks(const std::string &path);

// What a file name (links followed) stands for, as far as replacing it goes.
enum class ReplacementTarget {
    File,    // a regular file, or nothing yet: replaced as a whole
    Special, // a device, FIFO or socket: renaming over it would replace the special file itself
    Folder,  // never replaced
};
ReplacementTarget KindOfTarget(const std::string &path);

class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement() { Discard(); }
    FileReplacement(const FileReplacement &) = delete;
    FileReplacement &operator=(const FileReplacement &) = delete;

    // From now on, whenever the temporary file has a name in the folder, `known` has it, so that a
    // handler of a signal that ends the process can remove it (SignalSafeTemporary). Null: nobody.
    void TellSignalHandler(SignalSafeTemporary *known) { m_signalSafe = known; }

    // Creates the empty temporary file in the folder of the file that `path` stands for. Only a
    // regular file (or a name where nothing is yet) is replaced: anything else is refused with
    // EISDIR (a folder) or ENODEV (a device, FIFO or socket). An existing file that may not be
    // written is refused (EACCES), as opening it for writing would be; so is a folder where no new
    // file may be made (EACCES; FolderClosed() true when a file is there to replace). False with
    // errno set; nothing is left behind. Temporary files of ours that killed runs left in that folder,
    // for any file of it, go first, unless a live process holds them.
    bool Begin(const std::string &path);

    bool Active() const { return m_fd >= 0; }
    // Where the new content can be opened for writing until Commit. Where the file system allows
    // it the temporary file has no name until Commit (a killed process leaves nothing behind) and
    // this is its /proc/self/fd entry.
    const std::string &TemporaryPath() const { return m_temporary; }
    // Whether the temporary file has a name in the folder (and a killed process may leave it).
    bool Named() const { return m_named; }
    int Descriptor() const { return m_fd; }
    // The file that Commit replaces (links followed).
    const std::string &Target() const { return m_target; }
    // Begin failed because the folder does not let a new file be made beside the existing one.
    bool FolderClosed() const { return m_folderClosed; }
    // Whether a file stood under the target's name when Begin ran: what a failure leaves behind is
    // that file, or no file at all.
    bool ReplacesExisting() const { return m_replacesExisting; }

    // Flushes the new file to disk, gives it the permission bits (and, where allowed, the owner) of
    // the file it replaces, and renames it over that file. False with errno set, the temporary file
    // removed and the old file untouched.
    bool Commit();

    // Removes the temporary file; the old file stays as it is.
    void Discard();

private:
    int CreateUnnamed(const std::string &folder);
    bool CreateNamed(const std::string &folder);
    void ForgetName();

    std::string m_target;
    std::string m_temporary;
    SignalSafeTemporary *m_signalSafe = nullptr;
    int m_fd = -1;
    bool m_named = false;
    bool m_folderClosed = false;
    bool m_replacesExisting = false;
    mode_t m_mode = 0;
    uid_t m_owner = 0;
    gid_t m_group = 0;
};

} // namespace mortise

#endif
