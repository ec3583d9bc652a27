// The store's values handed to the file layer and the system report: the lower
// layers keep their own copies behind setters, so they never reach up into the store.
#include <string>
#include <vector>

#include "common/opt/ie/inclexcl.h"
#include "common/fio/attrib.h"
#include "common/fio/fiohandle.h"
#include "common/opt/optstore.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/statguard.h"
#include "common/ut/sisources.h"
#include "common/ut/trace.h"

namespace {

// A null-terminated array of the list's names (valid while names lives).
std::vector<const char*> arrayOf(const DomainEntryList* list, std::vector<std::string>& names) {
  for (const DomainEntryList* n = list; n; n = n->next) names.emplace_back(n->name);
  std::vector<const char*> out;
  for (const std::string& s : names) out.push_back(s.c_str());
  out.push_back(nullptr);
  return out;
}

}  // namespace

void clientOptions::optFeedFileLayer() {
  try {
    psNfsSetTimeout(nfsTimeout);
    std::vector<std::string> autoNames, vmpNamesCopy;
    std::vector<const char*> autos = arrayOf(autoMount, autoNames);
    std::vector<const char*> vmps = arrayOf(vmpNames, vmpNamesCopy);
    if (psMntSetOptions(autos.data(), vmps.data(), followSymbolic == 1 ? 1 : 0) != 0 ||
        fioSetVirtualMountPoints(vmps.data()) != 0)
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optFeedFileLayer: no memory for the mount options.\n");

    fioAttribOptions attr = fioGetAttribOptions();
    attr.skipAcl = skipAcl;
    attr.skipAclUpdateCheck = skipAclUpdateCheck;
    attr.updateCtime = updateCtime;
    fioSetAttribOptions(&attr);

    fioOptions fo = fioGetOptions();
    fo.makeSparseFile = makeSparseFile;
    fo.diskBuffSizeKB = diskBuffSize;
    fo.preserveLastAccessDate = preserveLastAccessDate;
    fo.followSymbolic = followSymbolic;
    fioSetOptions(&fo);

    baSetInclExclObj(includeExclude);

    siSources s;
    s.userOptFile = optFileInUse;
    s.optionsDir = clientDir;
    s.errorLog = errorLogName;
    s.schedLog = schedLogName;
    ieListStatements(includeExclude, &s.inclExcl);
    siSetSources(s);
  } catch (...) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optFeedFileLayer: no memory for the report sources.\n");
  }
}
