#include "Unprivileged.h"

#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;

bool BecomeUnprivileged()
{
    if (geteuid() != 0)
        return true;
    passwd record{};
    passwd *nobody = nullptr;
    char buffer[4096];
    getpwnam_r("nobody", &record, buffer, sizeof buffer, &nobody);
    const char *root = std::getenv("QUILLSONG_TEST_ROOT");
    if (nobody == nullptr || root == nullptr) {
        std::fprintf(stderr, "cannot become nobody: %s\n", nobody == nullptr ? "no such user" : "no test folder");
        return false;
    }
    // The folder the test runner made for this test alone: home, configuration, runtime, temporary.
    std::error_code error;
    lchown(root, nobody->pw_uid, nobody->pw_gid);
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root, error))
        lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid);
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
        std::perror("cannot become nobody");
        return false;
    }
    // A changed user makes the process undumpable, which would keep the leak checker from
    // inspecting its own threads.
    prctl(PR_SET_DUMPABLE, 1);
    return true;
}
