/*
 * Gives the width of one sample, from the in-memory type or, for Raw, from the file's encoding.
 */
#include "SampleType.h"

#include <sndfile.h>

namespace tindral {

size_t SampleBytes(SampleType type, int format)
{
    switch (type) {
    case SampleType::Int:
        return sizeof(int);
    case SampleType::Double:
        return sizeof(double);
    case SampleType::Raw:
        break;
    }
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    // Four bytes fit 32-bit PCM; other subtypes not listed get the same.
    default:
        return 4;
    }
}

} // namespace tindral
