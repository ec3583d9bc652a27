// The suite's crypto API, exported by libntx8crxs_64.
//
// Every CRX_ function but CRX_Init takes the context handle that CRX_Init returned.  Behind a
// context stand up to two builds of the external crypto library (the new build in "N", the
// classic build, used for FIPS-approved operation, in "C"), loaded at run time; CRX_Attach keeps
// one of them.  A forwarded call goes to the new build when its context is present, else to the
// classic build, and returns the library's result unchanged; without any build it returns -3
// (64-bit: the value of -3), null or nothing, and -2 (null, nothing) when the build lacks the
// entry.  The parameter lists after the context are those of the library's entries
// (platform/crxlib/crxlib.h): the OpenSSL functions of the same name, and the library's own.
#ifndef CRYPTO_BINDING_CRXS_H
#define CRYPTO_BINDING_CRXS_H

#include <stddef.h>
#include <stdint.h>

#include <zlib.h>

#include "platform/crxlib/crxlib.h"

#ifdef __cplusplus
extern "C" {
#endif

// The context handle (opaque).
typedef struct crx_context_st* crxContext;

// Loads both builds from installDir/N and installDir/C (null: the folder of this library).
// Returns null when neither build loads; status shows the new build's outcome, or the classic
// build's when only that one loaded.  A null status returns null at once.
crxContext CRX_Init(CRX_STATUS_t* status, const char* installDir);
// Attaches the preferred build (classic after CRX_FIPS_APPROVED_MODE "on"), falls back to the
// other and releases the one not used: 0 or 1 on success, else the library's failure; -2 for
// a null context.
int CRX_Attach(crxContext ctx, CRX_STATUS_t* status);
// Sets a value (identifiers of crxlib.h).  A null ctx sets a process-wide value in both
// loaders before the first load; ids 3 to 5 also replace this library's own allocator.
int CRX_SetValue(crxContext ctx, CRX_STATUS_t* status, int id, const void* value);
// Releases both builds' contexts and the handle; the last release's result, 1 when there was
// nothing to release.
int CRX_Cleanup(crxContext ctx, CRX_STATUS_t* status);

// Forwarded functions and the two status readers (CRX_GetStatus, CRX_GetValue), one per row
// of the library's entry table.
#define CRXS_DECL_LOADER(api, result, params)
#define CRXS_DECL_STATUS(api, result, params) result CRX_##api CRXLIB_PARAMS_WITH(crxContext crxCtx, params);
#define CRXS_DECL_INT CRXS_DECL_STATUS
#define CRXS_DECL_U64 CRXS_DECL_STATUS
#define CRXS_DECL_PTR CRXS_DECL_STATUS
#define CRXS_DECL_VOID CRXS_DECL_STATUS
#define CRXS_DECL_ROW(kind, api, entry, result, params, args) CRXS_DECL_##kind(api, result, params)
CRX_ENTRY_TABLE(CRXS_DECL_ROW)
#undef CRXS_DECL_ROW
#undef CRXS_DECL_LOADER
#undef CRXS_DECL_STATUS
#undef CRXS_DECL_INT
#undef CRXS_DECL_U64
#undef CRXS_DECL_PTR
#undef CRXS_DECL_VOID

// Writes the folder that holds this library (at most length - 1 characters and a NUL); the
// number of characters written, 0 when the location is unknown, -1 for a null buffer or a
// negative length.
int ntxcrxs_path(char* buffer, int length);

// zlib's functions of the same names, with zlib's default window and memory settings.
int ntxcrxs_deflateInit(z_stream* stream, int level);
int ntxcrxs_deflate(z_stream* stream, int flush);
int ntxcrxs_deflateEnd(z_stream* stream);
int ntxcrxs_inflateInit(z_stream* stream);
int ntxcrxs_inflate(z_stream* stream, int flush);
int ntxcrxs_inflateEnd(z_stream* stream);

// Version information of the two library builds (classic first, then new), null-terminated.
extern const char* const ntxcrxs_Crypto_VersionInfo[3];
// This library's own version information and legal notice.
extern const char ntxcrxs_SCCSInfo[];
extern const char ntxcrxs_LegalNotice[];

#ifdef __cplusplus
}
#endif

#endif
