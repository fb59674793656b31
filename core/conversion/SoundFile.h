// A libsndfile handle that closes itself, for the readers of recordings.
#pragma once

#include <sndfile.h>

#include <memory>

struct SoundFileCloser {
    void operator()(SNDFILE *file) const { sf_close(file); }
};
using SoundFile = std::unique_ptr<SNDFILE, SoundFileCloser>;
