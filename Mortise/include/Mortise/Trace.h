/* Leveled trace facility configured by "trace.ini" (section TRACE, keys Level and OutputTo).
 * Plain C ABI: knotwell exports every function here by name. */
#ifndef MORTISE_TRACE_H
#define MORTISE_TRACE_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MORTISE_API __attribute__((visibility("default")))

#define TRACE_VERSION 0x100

#define TRACE_OUT_NONE 0
#define TRACE_OUT_DEBUGGER 1
#define TRACE_OUT_CONSOLE 8

/* Opaque instance; a null handle stands for the shared instance. */
typedef struct TRACE_INSTANCE *HTRACE;

/* The user value is pointer-sized: the built-in pair is handed the instance itself. */
typedef intptr_t TRACEUSER;

/* Non-zero when the level is enabled. The facility passes 0 for both reserved values. */
typedef int (*TRACELEVELPROC)(TRACEUSER lpUser, int nLevel, intptr_t reserved1, intptr_t reserved2);
/* 0 when the text was taken, non-zero on failure. */
typedef int (*TRACEOUTPUTPROC)(TRACEUSER lpUser, int nLevel, const char *lpszText, intptr_t reserved1,
                               intptr_t reserved2);

MORTISE_API HTRACE TraceInit(uint32_t dwVersion, void *hInst);
MORTISE_API int TraceTerm(HTRACE hTrace);
MORTISE_API int TraceLevelIsEnabled(HTRACE hTrace, int nLevel);
MORTISE_API int TraceGetLevel(HTRACE hTrace);
MORTISE_API int TraceSetLevel(HTRACE hTrace, int nLevel);
MORTISE_API int TraceOutput(HTRACE hTrace, int nLevel, const char *lpszText);
MORTISE_API int TracePrintf(HTRACE hTrace, int nLevel, const char *lpszFormat, ...)
    __attribute__((format(printf, 3, 4)));
MORTISE_API int TraceVPrintf(HTRACE hTrace, int nLevel, const char *lpszFormat, va_list args);
MORTISE_API int TraceSetCallback(HTRACE hTrace, TRACEUSER lpUser, TRACELEVELPROC pfnLevel, TRACEOUTPUTPROC pfnOutput,
                                 intptr_t reserved1, intptr_t reserved2);

/* Position line written at every failure point: "%s(%u) : *** TracePosition\n". */
#define TRACE_POSITION(hTrace) TracePrintf((hTrace), 3, "%s(%u) : *** TracePosition\n", __FILE__, (unsigned)__LINE__)

#ifdef __cplusplus
}
#endif

#endif
