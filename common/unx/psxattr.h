// Extended-attribute services of the platform: an object's attributes of the name
// spaces the process carries ("user."; for the super-user also "trusted." and
// "security."; "system." never), never through a symbolic link.  A path
// "/proc/self/fd/N" is used through the process's descriptor N.
#pragma once

#include <cstdint>

struct XattrHandle;

// Null buffer: size of the name list (0 none); else fills it.  -1 with errno.
int64_t psGetXattrNameList(const char* path, char* buffer, uint64_t size, int flag,
                           uint32_t platformWord);
// Null buffer: size of the value; else bytes read.  -1 with errno.
int64_t psGetXattrData(const char* path, const char* name, void* buffer, uint64_t size,
                       uint32_t flags, int flag, uint32_t platformWord);
// 0 when set.
int psSetXattrData(const char* path, const char* name, const void* data, uint64_t size,
                   uint32_t flags, int flag, uint32_t platformWord);
// 0 when removed.
int psRemoveXattr(const char* path, const char* name, int flag, uint32_t platformWord);
// Whether the object (path, or name inside the open directory dirFd when name is given;
// links followed; path is asked where the kernel cannot ask by name) has extended
// attributes of any name space: 0 none (or none possible on its file system), 1 some,
// -1 with errno when it cannot be asked.
int psHasAnyXattr(int dirFd, const char* name, const char* path);
// 140.
int skipXattrData(XattrHandle* handle);
// May adjust a value before it is written; does nothing here.
void psXattrMassageData(const char* path, void* data, uint64_t size);
