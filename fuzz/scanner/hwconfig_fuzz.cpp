// A configuration document over any bytes, read by the group factory: the Hardware
// section through the validating parser, the Processors and QCMs sections through the
// non-validating one.  Properties: every load answers 0, -1 or 2; the factory lists only
// what a successful load added.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "scanner/frontends/config/VepCfg.h"
#include "scanner/hardware/GroupFactory.h"

namespace {

// An installation with the schema beside the program; the document is written beside it.
const std::string& Installation() {
  static std::string root = [] {
    std::string r = zorfuzz::TempDir("hwconfig");
    for (const char* sub : {"/bin", "/config"}) mkdir((r + sub).c_str(), 0755);
    std::string schema = zorfuzz::ReadFile(std::string(VEPCFG_DATA_DIR) + "/vepcli.xsd");
    zorfuzz::WriteFile(r + "/bin/vepcli.xsd", schema.data(), schema.size());
    zorfuzz::WriteFile(r + "/bin/hwsurvey", "", 0);
    std::string props = "VEP_PROPERTIES_FILE\nconfig_dir=" + r + "/config\n";
    zorfuzz::WriteFile(r + "/config/Vep.properties", props.data(), props.size());
    setenv("VEP_TEST", r.c_str(), 1);
    VepCfg::initialize((r + "/bin/hwsurvey").c_str());
    return r;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = Installation() + "/bin/doc.xml";
  if (!zorfuzz::WriteFile(path, data, size)) return 0;
  String p(path.c_str());
  for (int section : {1, 5, 6}) {
    GroupFactory::resetForTests();
    GroupFactory& f = GroupFactory::getInstance();
    int r = f.loadNodeFromFile(p, section);
    if (r != 0 && r != -1 && r != 2) __builtin_trap();
    bool added = !f.m_groupNames.empty() || !f.m_globalAttributes.empty() || !f.m_processorInfos.empty() ||
                 !f.m_qcmInfos.empty();
    if (r != 0 && added) __builtin_trap();
    for (const String& name : f.m_groupNames) delete f.getGroup(name);
  }
  GroupFactory::resetForTests();
  return 0;
}
