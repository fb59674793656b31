// A folder of its own for each fuzzing process, removed with everything in it at exit. In memory
// when /dev/shm is there: the code under test flushes its writes, which on a disk would make the
// fuzzer a hundred times slower.
#pragma once

#include "FuzzCheck.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline const std::string &ScratchFolder()
{
    // Never destroyed, so the exit handler below still finds the name.
    static const std::string &folder = *new std::string([] {
        const char *tmp = std::getenv("TMPDIR");
        const std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
        std::string name = base + "/quillsong-fuzz.XXXXXX";
        FUZZ_CHECK(mkdtemp(name.data()) != nullptr, "cannot make %s", name.c_str());
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchFolder(), ignored);
        });
        return name;
    }());
    return folder;
}
