// The plug-in's registration and entry.  Loading libntx8valn_64 constructs its own
// core-library global object, then PathValidatorGlobal, whose first instance registers
// libraryFunction under "ntx8valn"; unloading removes the entry.
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxglobal.h"
#include "kit/core/runtime/ntxlibmgr.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/validator/src/pathvalidator.h"

namespace {
const char kSource[] = "pathglobal";

class PathValidatorGlobal {
 public:
  PathValidatorGlobal() {
    if (++instances == 1) NTXLibraryManager::addLibEntry("ntx8valn", &PathValidatorGlobal::libraryFunction);
  }
  ~PathValidatorGlobal() {
    if (--instances == 0) NTXLibraryManager::removeLibEntries(&PathValidatorGlobal::libraryFunction);
  }
  PathValidatorGlobal(const PathValidatorGlobal&) = delete;
  PathValidatorGlobal& operator=(const PathValidatorGlobal&) = delete;

  // A null argument and a method of another class throw NTXVALException 571002.
  static void* libraryFunction(void* args) {
    NTXTraceSentry sentry(NTX_SRC, __LINE__, NTXTRACE_COMP_VAL, "libraryFunction");
    if (!args) throw NTXVALException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "args cannot be NULL");
    const NTXVALMethod::OBJECT* method = static_cast<const NTXVALMethod::OBJECT*>(args);
    const NTXString name = method->getInstanceName();
    if (name.compare(NTXVALMethod::X509::getClassName()) == 0)
      return static_cast<NTXValidator*>(
          new NativePathValidator(*static_cast<const NTXVALMethod::X509*>(method), false));
    if (name.compare(NTXVALMethod::PKIX::getClassName()) == 0)
      return static_cast<NTXValidator*>(new PkixPathValidator(*static_cast<const NTXVALMethod::PKIX*>(method)));
    throw NTXVALException(kSource, __LINE__, NTX_ERR_INVALID_ARGUMENT, "Invalid object passed through args");
  }

  static unsigned long instances;
};

unsigned long PathValidatorGlobal::instances = 0;

// Static initialisation, in this order.
NTXCMSGlobal s_cmsGlobal;
PathValidatorGlobal s_pathValidatorGlobal;
}  // namespace
