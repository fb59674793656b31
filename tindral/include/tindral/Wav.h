/* Tindral: the WAV file layer knotwell reads and writes through.
 * Plain C ABI with opaque handles; a null handle or a non-zero result means failure, and the reason
 * is reported through the trace facility at level 3. */
#ifndef TINDRAL_WAV_H
#define TINDRAL_WAV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interface version every WavOpen call passes. */
#define WAV_VERSION 264

/* WavOpen modes. */
#define WAV_MODE_READ 0
#define WAV_MODE_CREATE 6 /* a new, empty file for writing, in the format given */

/* WavGetFormat selectors. */
#define WAV_FORMAT_SOUND 1

typedef struct WAV_FILE *HWAVFILE;
typedef struct WAV_FORMAT *HWAVFORMAT;

/* Called while a copy runs: the user value given to WavCopy and the whole percentage copied so far.
 * Percentages never go down and the last one is 100. A non-zero result stops the copy (a failure). */
typedef int (*WAVPROGRESSPROC)(intptr_t lpUser, int nPercent);

/* Opens an existing WAV file (mode 0; hFormat unused) or creates a new one in hFormat's format
 * (mode 6). hInst is the caller's module handle; it is not used. */
HWAVFILE WavOpen(uint32_t dwVersion, void *hInst, const char *lpszFileName, HWAVFORMAT hFormat, intptr_t reserved1,
                 intptr_t reserved2, int nMode);

/* A new format object describing an open file's sound (selector 1); free it with WavFormatFree. */
HWAVFORMAT WavGetFormat(HWAVFILE hFile, int nSelector);

/* Appends llFrames frames of hSrc, from frame llStart on (-1: to the end), behind what hDst holds,
 * converting the sample encoding. Sample rate and channel count must match. dwFlags must be 0.
 * Streams in fixed-size blocks. 0 on success. */
int WavCopy(HWAVFILE hSrc, HWAVFILE hDst, int64_t llStart, int64_t llFrames, WAVPROGRESSPROC pfnProgress,
            intptr_t lpUser, uint32_t dwFlags);

/* Closes a file; a created file is complete and valid on disk afterwards. 0 on success. */
int WavClose(HWAVFILE hFile);

/* Releases a format object. 0 on success. */
int WavFormatFree(HWAVFORMAT hFormat);

/* From now on calls an open file by lpszName in what the layer reports, in place of the name it
 * was opened by (a file written under a temporary name is called by the name it will have).
 * 0 on success. */
int WavSetName(HWAVFILE hFile, const char *lpszName);

/* Why the calling thread's last operation failed, in a few words without a file name: the
 * system's own text where the system refused ("No space left on device"). Empty when it did not
 * fail or gave no reason. When phFile is not null it receives the file the reason concerns: one of
 * the handles the operation was given, or null for a file being opened or created. */
const char *WavLastFailure(HWAVFILE *phFile);

#ifdef __cplusplus
}
#endif

#endif
