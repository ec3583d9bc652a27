// Extended-attribute services of this platform: no object has any.
#include "common/unx/psxattr.h"

#include "common/ut/trace.h"

int64_t psGetXattrNameList(const char* path, char*, uint64_t, int, uint32_t) {
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__,
           "=========> Entering getXattrNameList() file %s name %s\n", path ? path : "", "");
  return 0;
}

int64_t psGetXattrData(const char* path, const char* name, void*, uint64_t, uint32_t, int,
                       uint32_t) {
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__,
           "=========> Entering psGetXattrData() file %s, name %s\n", path ? path : "",
           name ? name : "");
  return 0;
}

int psSetXattrData(const char* path, const char* name, const void*, uint64_t size, uint32_t, int,
                   uint32_t) {
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__,
           "=========> Entering psSetXattrData() file %s, name %s, size %d\n", path ? path : "",
           name ? name : "", static_cast<int>(size));
  return 0;
}

int psRemoveXattr(const char*, const char*, int, uint32_t) {
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "=========> Entering psRemoveXattr()\n");
  return 0;
}

int skipXattrData(XattrHandle*) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Entered skipXAttrData()\n");
  return 140;
}

void psXattrMassageData(const char* path, void*, uint64_t) {
  TRACE_VA(TR_XATTR_DETAIL, trSrcFile, __LINE__, "=========> Entering psXattrMassageData for %s\n",
           path ? path : "");
}
