// Errno values by their names; the numbers differ between systems.
#include <cerrno>

#include "plugin/image/common/imgtrace.h"
#include "plugin/image/unx/psvolume.h"

namespace img {

// Maps an errno value to one of the plug-in's own result codes in a single switch, with 0 staying
// 0. Several errno values share a code, so a caller cannot get the errno back from the result.
int16_t TransErrno(int err, const char* text) {
  switch (err) {
    case 0: return 0;
    case EPERM: case EACCES: case ENOTDIR: case EISDIR: case EROFS: case EDEADLK: case ETIME:
    case ETIMEDOUT:
      return 4171;
    case ENOENT: case ENODEV: return 4181;
    case EIO: case ENFILE: case EMFILE: case ENOTEMPTY: case EHOSTDOWN: case EHOSTUNREACH: return 4168;
    case E2BIG: case ENOMEM: return 4169;
    case EAGAIN: return 4170;
    case EEXIST: return 4172;
    case ETXTBSY: return 4173;
    case EFBIG: case EDQUOT: return 4174;
    case ENOSPC: return 4175;
    case EREMOTE: return 4180;
    case ENAMETOOLONG: return 4179;
    case ELOOP: return 4178;
    case ESTALE: return 4177;
    default:
      // Traced because 4167 alone does not tell which errno came in; a null text becomes an empty
      // string, as %s needs a valid pointer.
      imgPlainTrace("TransErrno: Unexpected error from %s: errno %d", text ? text : "", err);
      return 4167;
  }
}

}  // namespace img
