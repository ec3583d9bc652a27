// Locating the installation and loading Vep.properties.
#include "scanner/frontends/config/VepCfg.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "scanner/base/File.h"
#include "scanner/base/Process.h"
#include "scanner/frontends/config/VepProperties.h"

// The constructor fills these four together or zeroes them together, so an empty first byte in
// vepFileName tells instSetKey that there is no configuration directory. cleanup leaves the last
// paths in place.
char vepFileName[VEPCFG_PATH_MAX];
char vepLogFileName[VEPCFG_PATH_MAX];
char tmpFileName[VEPCFG_PATH_MAX];
char tmpLogFileName[VEPCFG_PATH_MAX];

VepCfg* VepCfg::m_Instance = nullptr;
String VepCfg::m_VepInstallDir;
String VepCfg::m_VepConfigDir;

namespace {

const char kHeader[] = "VEP_PROPERTIES_FILE";

// dir + name into a path buffer; false when it does not fit.
bool Join(char* out, const char* dir, const char* name) {
  size_t a = strlen(dir), b = strlen(name);
  // The extra byte is the terminating zero, so dir and name together may hold at most 1023 bytes;
  // a refused pair leaves out untouched.
  if (a + b + 1 > VEPCFG_PATH_MAX) return false;
  memcpy(out, dir, a);
  memcpy(out + a, name, b + 1);
  return true;
}

String Under(const String& dir, const wchar_t* name) {
  String out(dir);
  out.concat(File::pathSeparator);
  out.concat(name);
  return out;
}

}  // namespace

// ---- class-wide operations

void VepCfg::initialize(const char* programPath) {
  // While an instance exists a new programPath is ignored; a different one takes effect only after
  // cleanup.
  if (!m_Instance) m_Instance = new VepCfg(programPath);
}

String VepCfg::getKey(const String& key) {
  if (!m_Instance) return String();
  return m_Instance->instGetKey(key, nullptr);
}

String VepCfg::getKey(const String& key, const wchar_t* dflt) {
  if (!m_Instance) return String(dflt);
  return m_Instance->instGetKey(key, dflt);
}

int VepCfg::setKey(const String& key, String& value) {
  if (!m_Instance) return VEPCFG_NO_INSTANCE;
  return m_Instance->instSetKey(key, value);
}

int VepCfg::getError() { return m_Instance ? m_Instance->m_Error : VEPCFG_NO_INSTANCE; }

void VepCfg::cleanup() {
  delete m_Instance;
  m_Instance = nullptr;
}

int VepCfg::getPriorityChange(const char* key) {
  // The lookup also changes the instance's error: a missing key gives 0 here but leaves 15 for
  // getError.
  String value = getKey(String(key));
  if (value.compareTo(L"high") == 0) return 1;
  if (value.compareTo(L"low") == 0) return -1;
  return 0;
}

int VepCfg::installationType() {
  String path = Under(getInstallDir(), L"vep_install.properties");
  FILE* f = fopen(path, "r");
  if (!f) return VEP_INSTALL_UNKNOWN;
  // Stays 1 through lines with other keys or unknown values; an unknown value does not undo an
  // earlier "local" either.
  int type = VEP_INSTALL_UNKNOWN;
  char line[vepprops::kLinePiece];
  while (fgets(line, sizeof line, f)) {
    String key, value;
    if (line[0] == '#' || !vepprops::SplitLine(line, key, value)) continue;
    if (key.compareTo(L"VEP_InstallType") != 0) continue;
    if (value.compareTo(L"local") == 0) type = VEP_INSTALL_LOCAL;
    else if (value.compareTo(L"global") == 0) type = VEP_INSTALL_GLOBAL;
  }
  fclose(f);
  return type;
}

String VepCfg::getInstallDir() { return Under(m_VepInstallDir, L"install"); }
String VepCfg::getBinDir() { return Under(m_VepInstallDir, L"bin"); }
String VepCfg::getPluginsDir() { return Under(getBinDir(), L"plugins"); }
String VepCfg::getCustomScannerDir() { return Under(getBinDir(), L"customscanners"); }
String VepCfg::getConfigurationSchemaPath() { return Under(getBinDir(), L"vepcli.xsd"); }

// ---- the instance

VepCfg::VepCfg(const char* programPath) : m_KeyCount(0), m_Error(VEPCFG_OK) {
  memset(vepFileName, 0, sizeof vepFileName);
  memset(vepLogFileName, 0, sizeof vepLogFileName);
  memset(tmpFileName, 0, sizeof tmpFileName);
  memset(tmpLogFileName, 0, sizeof tmpLogFileName);

  // The program's folder, then that folder's parent: bin/hwsurvey under a root gives the
  // root.  File normalises away the trailing '/' that getParent leaves.
  String program = Process::getCurrentProcessFullPath(String(programPath));
  String bin = File(program, (const wchar_t*)nullptr).getParent();
  String root = bin.length() > 0 ? File(bin, (const wchar_t*)nullptr).getParent() : String();
  m_VepInstallDir = root.length() > 0 ? File(root, (const wchar_t*)nullptr).getAbsolutePath() : String();

  String configDir;
  String fromIni;
  // The environment chooses files only where it can be trusted (not in a program that
  // runs with privileges it was given).
  if (const char* local = secure_getenv("VEP_LOCALDIR")) {
    configDir = String(local);
    configDir.concat(L"/config/");
  } else if (getVepConfigDirFromIni(fromIni)) {
    configDir = fromIni;
    configDir.concat(L"/config/");
  } else if (m_VepInstallDir.length() > 0) {
    configDir = m_VepInstallDir;
    configDir.concat(L"/config/");
  }
  // Join adds no separator and relies on the '/' at the end: a root /opt/vep gives
  // /opt/vep/config/Vep.properties. With no source for a directory this stays empty, and the check
  // below ends in code 13.
  m_VepConfigDir = configDir;

  const char* dir = configDir;
  if (configDir.length() == 0 || !Join(vepFileName, dir, "Vep.properties") ||
      !Join(vepLogFileName, dir, "VepTrace.properties") || !Join(tmpFileName, dir, "Vep.tmp") ||
      !Join(tmpLogFileName, dir, "Trace.tmp")) {
    // The chain of Join calls stops at the first path that does not fit, when earlier buffers may
    // already be filled; clearing all four keeps a partial set from being used.
    memset(vepFileName, 0, sizeof vepFileName);
    memset(vepLogFileName, 0, sizeof vepLogFileName);
    memset(tmpFileName, 0, sizeof tmpFileName);
    memset(tmpLogFileName, 0, sizeof tmpLogFileName);
    m_Error = VEPCFG_NO_CONFIG_DIR;
    return;
  }

  FILE* f = fopen(vepFileName, "r");
  if (!f) {
    m_Error = errno == EACCES ? VEPCFG_ACCESS_DENIED : VEPCFG_OPEN_FAILED;
    return;
  }
  char line[vepprops::kLinePiece];
  // An empty file fails at fgets. The comparison leaves out the terminating zero, so it is a
  // prefix test and more text may follow the header on its line.
  if (!fgets(line, sizeof line, f) || strncmp(line, kHeader, sizeof kHeader - 1) != 0) {
    fclose(f);
    m_Error = VEPCFG_BAD_PROPERTIES;
    return;
  }
  while (fgets(line, sizeof line, f)) {
    String key, value;
    if (line[0] == '#' || !vepprops::SplitLine(line, key, value)) continue;
    // A repeated key keeps its last value but is counted again, so m_KeyCount can exceed the map's
    // size; lookups test it only against zero.
    m_Keys[key] = value;
    ++m_KeyCount;
  }
  fclose(f);
}

VepCfg::~VepCfg() {}

// A lookup overwrites m_Error, so the outcome of loading must be read through getError first:
// after a failed open, code 18 turns into 15 at the first lookup, since no key was counted.
String VepCfg::instGetKey(const String& key, const wchar_t* dflt) {
  if (m_KeyCount > 0) {
    KeyMap::const_iterator it = m_Keys.find(key);
    if (it != m_Keys.end()) {
      m_Error = VEPCFG_OK;
      return it->second;
    }
  }
  m_Error = VEPCFG_KEY_NOT_FOUND;
  return String(dflt);
}

bool VepCfg::getVepConfigDirFromIni(String&) { return false; }

// Raising the count for a new key matters because instGetKey does not search the map while it is
// 0. The file is not touched here; instSetKey calls the writers for that.
void VepCfg::setInMemory(const String& key, const String& value) {
  KeyMap::iterator it = m_Keys.find(key);
  if (it == m_Keys.end()) {
    m_Keys[key] = value;
    ++m_KeyCount;
  } else {
    it->second = value;
  }
}
