// The core library's version block, written into every trace after a turn-on.
#include "kit/core/runtime/ntxtrace.h"

const char ntxcms_SCCSInfo[] =
    "@(#)libntx8cms_64\n"
    "InternalName: libntx8cms_64\n"
    "FileVersion: 8.0.0.0\n"
    "BuildComponent: security kit core\n";
