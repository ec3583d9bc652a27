/* The kit's system library "libntx8sys_64": allocation, lock resources and its
 * version text, as ten plain C functions.  Every context argument is accepted and
 * ignored (the kit passes null).  Lock resources are recursive mutexes: the holder
 * may take one again and must release it as often.
 *
 * ntxsys_set_fault makes the next call of one named function fail (allocations
 * return null, lock calls return the code given); tests use it to reach the
 * failure paths of the kit. */
#ifndef PLATFORM_NTXSYS_NTXSYS_H
#define PLATFORM_NTXSYS_NTXSYS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* ntx_malloc(size_t size, void* context);
void* ntx_calloc(size_t count, size_t size, void* context);
void* ntx_realloc(void* block, size_t size, void* context);
void ntx_free(void* block, void* context);
char* ntx_strdup(const char* text, void* context);

/* 0 and *resource set on success; an errno value otherwise (*resource untouched). */
int ntx_src_create(void** resource, void* context);
int ntx_src_lock(void* resource, void* context);
int ntx_src_unlock(void* resource, void* context);
int ntx_src_destroy(void* resource, void* context);

const char* ntx_version(void* context);

/* Arms a one-shot failure of the function with this name ("ntx_malloc", ...,
 * "ntx_src_destroy"); code is what a lock function returns (ignored by the
 * allocation functions).  A null name disarms every fault.  Returns 0, or -1 for
 * an unknown name. */
int ntxsys_set_fault(const char* function, int code);

#ifdef __cplusplus
}
#endif

#endif
