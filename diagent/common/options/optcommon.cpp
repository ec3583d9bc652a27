// The GUI option record from a fresh reading of the options files: the working store,
// the conversions into the record's fields and units, the masks of where each option may
// be written, and the lists shown beside the options.
#include "diagent/common/options/optcommon.h"

#include <langinfo.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <variant>

#include "common/mem/zormem.h"
#include "common/opt/base/optshared.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/ie/ieoptval.h"
#include "common/opt/optcb.h"
#include "common/opt/opterr.h"
#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "common/opt/opttable.h"
#include "common/unx/fs/psmnt.h"
#include "common/unx/pssmall.h"
#include "common/filem/fmname.h"
#include "common/fio/fsinfo.h"
#include "client/comgui/zcgstate.h"
#include "common/com/sess.h"
#include "common/ba/plugin/image.h"
#include "common/ut/svc/plugin.h"
#include "common/pol/polset.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/common/options/optbounds.h"
#include "diagent/common/options/optfile.h"
#include "diagent/common/options/optradio.h"

namespace {

template <size_t N>
void copyField(char (&dest)[N], const char* src) {
  size_t n = src ? strnlen(src, N - 1) : 0;
  if (n) memcpy(dest, src, n);
  dest[n] = '\0';
}

char* copyText(const char* text) { return text ? strdup(text) : nullptr; }

DomainEntryList* copyNames(const DomainEntryList* list) {
  DomainEntryList* out = nullptr;
  for (const DomainEntryList* e = list; e; e = e->next)
    if (e->name[0] && !optAppendName(&out, e->name)) break;
  return out;
}

// The entries the DOMAIN statements named: the list up to its explicit part's last node.
DomainEntryList* explicitDomain(const clientOptions* o) {
  DomainEntryList* out = nullptr;
  if (!o->domainTail) return nullptr;
  for (const DomainEntryList* e = o->domain; e; e = e->next) {
    if (e->name[0] && !optAppendName(&out, e->name)) break;
    if (e == o->domainTail) break;
  }
  return out;
}

// Puts n at the end of the list head..tail; false for a null n (an element not made).
template <class Element>
bool appendLine(Element*& head, Element*& tail, Element* n) {
  if (!n) return false;
  if (tail) tail->next = n;
  else head = n;
  tail = n;
  return true;
}

osListElement_t* namesToLines(const DomainEntryList* list) {
  osListElement_t *head = nullptr, *tail = nullptr;
  for (const DomainEntryList* e = list; e; e = e->next) {
    if (!e->name[0]) continue;
    if (!appendLine(head, tail, newElement(e->name))) break;
  }
  return head;
}

// The include-exclude statements as read, as line elements, in reading order.
listElement_t* rawStatements(const clientOptions* o) {
  if (!o->includeExclude) return nullptr;
  listElement_t *head = nullptr, *tail = nullptr;
  for (const ieRawStmt* s = o->includeExclude->rawList; s; s = s->next) {
    if (!s->text) continue;
    if (!appendLine(head, tail, newElement(static_cast<listElement_t*>(nullptr), s->text, 0))) break;
  }
  return head;
}

// Kilobytes, rounded up.
int32_t kbUp(uint64_t bytes) { return static_cast<int32_t>((bytes + 1023) / 1024); }

// A log frame's name width, retention days and size in megabytes the GUI is given; a
// retention of kLogKeptForever keeps every entry.
constexpr int32_t kLogNameWidth = 1280;
constexpr uint16_t kLogKeptForever = 10000;
constexpr uint16_t kLogRetentionMax = 9999;
constexpr int32_t kLogSizeMax = 2047;

void deriveLogFrame(optLogFrame& f, const char* name, uint16_t retention, char mode, uint32_t max) {
  copyField(f.pathFileName, name);
  f.pathFileNameSize = kLogNameWidth;
  f.pruned = retention != kLogKeptForever;
  f.retentionDays = f.pruned ? retention : 0;
  f.retentionDaysMin = 0;
  f.retentionDaysMax = kLogRetentionMax;
  f.save = mode == 'S';
  f.enableWrap = max != 0;
  f.maxLogSize = static_cast<int32_t>(max >> 20);
  f.maxLogSizeMin = 0;
  f.maxLogSizeMax = kLogSizeMax;
}

// The masks of the options whose values name a command root runs: never writable from the GUI.
bool isCommandMask(const optOffsetRow& row) {
  using G = optCommonGuiData;
  static constexpr uint16_t G::*commands[] = {&G::preSchedCmdBitMask,  &G::postSchedCmdBitMask,
                                              &G::preNSchedCmdBitMask, &G::postNSchedCmdBitMask,
                                              &G::preSnapCmdBitMask,   &G::postSnapCmdBitMask};
  for (uint16_t G::*c : commands)
    if (row.mask == c) return true;
  return false;
}

}  // namespace

// ---- The record's fields: how each is derived from the store and shown in the dump ------

namespace {

using Rec = optCommonGuiData;
using Opts = clientOptions;
using ValueOf = long long (*)(const Rec&);
using TextOf = const char* (*)(const Rec&);
using Derive = void (*)(optionCommonClass&, clientOptions&, Rec&);
using ListAt = std::variant<std::monostate, osListElement_t* Rec::*, listElement_t* Rec::*, DomainEntryList* Rec::*>;

template <auto M>
long long num(const Rec& r) {
  return static_cast<long long>(r.*M);
}
template <auto M>
const char* txt(const Rec& r) {
  return r.*M;
}
long long zero(const Rec&) { return 0; }

// The record's field R from the store's field O: as it is, copied as text, 1 when set, 1
// when not set, 1 when 1.
template <auto R, auto O>
void same(optionCommonClass&, Opts& o, Rec& r) {
  r.*R = static_cast<std::remove_reference_t<decltype(r.*R)>>(o.*O);
}
template <auto R, auto O>
void copied(optionCommonClass&, Opts& o, Rec& r) {
  copyField(r.*R, o.*O);
}
template <auto R, auto O>
void setIf(optionCommonClass&, Opts& o, Rec& r) {
  r.*R = o.*O ? 1 : 0;
}
template <auto R, auto O>
void unsetIf(optionCommonClass&, Opts& o, Rec& r) {
  r.*R = o.*O ? 0 : 1;
}
template <auto R, auto O>
void isOne(optionCommonClass&, Opts& o, Rec& r) {
  r.*R = o.*O == 1;
}

// How a field is shown.
enum class Show : uint8_t {
  None,      // derived only
  Heading,   // the title of a page
  Text,      // name size mask value
  Plain,     // name mask value
  Range,     // name value min max mask
  Number,    // name value mask
  Flag,      // name yes/no mask
  Radio,     // name word mask
  Secret,    // name mask set/not set
  Lines,     // name and one line per list entry
  LogFrame,  // a log frame's settings
  Custom,    // a function of its own
};

}  // namespace

struct optionCommonClass::GuiField {
  const char* name;
  Show show;
  Derive derive = nullptr;
  ValueOf value = nullptr;
  TextOf text = nullptr;
  uint16_t Rec::*mask = nullptr;
  int32_t Rec::*size = nullptr;
  ValueOf min = nullptr, max = nullptr;
  int32_t width = 0;               // a width the record has no field for
  const optRange* fixed = nullptr;  // a range the record has no fields for
  std::span<const optRadioWord> words{};
  ListAt list{};
  optLogFrame Rec::*frame = nullptr;
  void (*custom)(const optionCommonClass&, const Rec&) = nullptr;
};

namespace {

using Field = optionCommonClass::GuiField;
using C = optionCommonClass;

Field heading(const char* title) { return {title, Show::Heading}; }
Field derived(Derive d) { return {nullptr, Show::None, d}; }
Field text(const char* name, TextOf v, int32_t Rec::*size, uint16_t Rec::*mask, Derive d = nullptr) {
  Field f{name, Show::Text, d, nullptr, v, mask};
  f.size = size;
  return f;
}
// A text whose width the record does not hold.
Field textOfWidth(const char* name, size_t width, TextOf v, uint16_t Rec::*mask) {
  Field f{name, Show::Text, nullptr, nullptr, v, mask};
  f.width = static_cast<int32_t>(width);
  return f;
}
Field plain(const char* name, TextOf v, uint16_t Rec::*mask, Derive d = nullptr) {
  return {name, Show::Plain, d, nullptr, v, mask};
}
Field secret(const char* name, TextOf v, uint16_t Rec::*mask, Derive d) {
  return {name, Show::Secret, d, nullptr, v, mask};
}
Field range(const char* name, ValueOf v, ValueOf min, ValueOf max, uint16_t Rec::*mask, Derive d) {
  Field f{name, Show::Range, d, v, nullptr, mask};
  f.min = min;
  f.max = max;
  return f;
}
// A number whose range the record does not hold.
Field rangeOf(const char* name, const optRange& fixed, ValueOf v, uint16_t Rec::*mask, Derive d) {
  Field f{name, Show::Range, d, v, nullptr, mask};
  f.fixed = &fixed;
  return f;
}
Field number(const char* name, ValueOf v, uint16_t Rec::*mask, Derive d = nullptr) {
  return {name, Show::Number, d, v, nullptr, mask};
}
Field flag(const char* name, ValueOf v, uint16_t Rec::*mask, Derive d = nullptr) {
  return {name, Show::Flag, d, v, nullptr, mask};
}
Field radio(const char* name, ValueOf v, std::span<const optRadioWord> words, uint16_t Rec::*mask, Derive d) {
  Field f{name, Show::Radio, d, v, nullptr, mask};
  f.words = words;
  return f;
}
Field lines(const char* name, ListAt list, Derive d = nullptr) {
  Field f{name, Show::Lines, d};
  f.list = list;
  return f;
}
Field logFrame(optLogFrame Rec::*frame, Derive d) {
  Field f{nullptr, Show::LogFrame, d};
  f.frame = frame;
  return f;
}
Field custom(void (*fn)(const optionCommonClass&, const Rec&)) {
  Field f{nullptr, Show::Custom};
  f.custom = fn;
  return f;
}

}  // namespace

// The fields in the order of the dump; each derived in that order.
const optionCommonClass::GuiField optionCommonClass::kGuiFields[] = {
    heading("General Panel:"),
    text("nodeName", txt<&Rec::nodeName>, &Rec::nodeNameSize, &Rec::nodeNameBitMask,
         copied<&Rec::nodeName, &Opts::nodeName>),
    text("asNodeName", txt<&Rec::asNodeName>, &Rec::asNodeNameSize, &Rec::asNodeNameBitMask,
         copied<&Rec::asNodeName, &Opts::asNodeName>),
    plain("serverStanza", txt<&Rec::serverStanza>, nullptr, copied<&Rec::serverStanza, &Opts::serverName>),
    plain("serverName", txt<&Rec::serverName>, &Rec::serverNameBitMask, copied<&Rec::serverName, &Opts::serverName>),
    number("serverNameForceToWrite", num<&Rec::serverNameForceToWrite>, nullptr),
    plain("defaultServer", txt<&Rec::defaultServer>, &Rec::defaultServerBitMask,
          copied<&Rec::defaultServer, &Opts::defaultServer>),
    plain("migrateServer", txt<&Rec::migrateServer>, &Rec::migrateServerBitMask,
          copied<&Rec::migrateServer, &Opts::migrateServer>),
    flag("treeViewAfterBackup", num<&Rec::treeViewAfterBackup>, &Rec::treeViewAfterBackupBitMask,
         same<&Rec::treeViewAfterBackup, &Opts::guiTreeViewAfterBackup>),
    flag("useNtPermissions", num<&Rec::useNtPermissions>, &Rec::skipNtPermissionsBitMask,
         unsetIf<&Rec::useNtPermissions, &Opts::skipNtPermissions>),
    flag("useNtSecurityCrc", num<&Rec::useNtSecurityCrc>, &Rec::skipNtSecurityCrcBitMask,
         unsetIf<&Rec::useNtSecurityCrc, &Opts::skipNtSecurityCrc>),
    flag("tapePrompt", num<&Rec::tapePrompt>, &Rec::tapePromptBitMask, setIf<&Rec::tapePrompt, &Opts::tapePrompt>),
    range("txnByteLimit", num<&Rec::txnByteLimit>, num<&Rec::txnByteLimitMin>, num<&Rec::txnByteLimitMax>,
          &Rec::txnByteLimitBitMask,
          [](C&, Opts& o, Rec& r) { r.txnByteLimit = static_cast<int32_t>(o.txnByteLimit >> 10); }),
    number("txnByteLimitExtra", num<&Rec::txnByteLimitExtra>, &Rec::txnByteLimitBitMask,
           same<&Rec::txnByteLimitExtra, &Opts::txnByteLimitUnit>),
    radio("autoFsRename", num<&Rec::autoFsRename>, kAutoFsRenameRadio, &Rec::autoFsRenameBitMask,
          same<&Rec::autoFsRename, &Opts::autoFsRename>),
    flag("enableLanFree", num<&Rec::enableLanFree>, &Rec::enableLanFreeBitMask,
         setIf<&Rec::enableLanFree, &Opts::enableLanFree>),
    number("resourceUtilization", num<&Rec::resourceUtilization>, &Rec::resourceUtilizationBitMask,
           same<&Rec::resourceUtilization, &Opts::resourceUtilization>),
    radio("clientView", num<&Rec::clientView>, kClientViewRadio, &Rec::clientViewBitMask,
          isOne<&Rec::clientView, &Opts::clientView>),
    text("stagingDirectory", txt<&Rec::stagingDirectory>, &Rec::stagingDirectorySize, &Rec::stagingDirectoryBitMask,
         copied<&Rec::stagingDirectory, &Opts::stagingDirectory>),
    radio("autodeploy",
          [](const Rec& r) -> long long { return r.autodeploy == 0 || r.autodeploy == 1 ? r.autodeploy : 2; },
          kAutodeployRadio, &Rec::autodeployBitMask, same<&Rec::autodeploy, &Opts::autoDeploy>),
    range("httpPort", num<&Rec::httpPort>, num<&Rec::httpPortMin>, num<&Rec::httpPortMax>, &Rec::httpPortBitMask,
          same<&Rec::httpPort, &Opts::httpPort>),
    range("zirPort", num<&Rec::zirPort>, num<&Rec::zirPortMin>, num<&Rec::zirPortMax>, &Rec::webPortsBitMask,
          [](C&, Opts& o, Rec& r) { r.zirPort = o.webPorts[0]; }),
    range("agentPort", num<&Rec::agentPort>, num<&Rec::agentPortMin>, num<&Rec::agentPortMax>, &Rec::webPortsBitMask,
          [](C&, Opts& o, Rec& r) { r.agentPort = o.webPorts[1]; }),
    flag("remoteAccess", num<&Rec::revokeRemoteAccess>, &Rec::revokeRemoteAccessBitMask,
         unsetIf<&Rec::revokeRemoteAccess, &Opts::revokeRemoteAccess>),
    radio("zirMode", num<&Rec::zirMode>, kZirModeRadio, &Rec::zirModeBitMask,
          same<&Rec::zirMode, &Opts::managedServices>),
    radio("passwordAccess", num<&Rec::passwordAccess>, kPasswordAccessRadio, &Rec::passwordAccessBitMask,
          same<&Rec::passwordAccess, &Opts::passwordAccess>),
    // The record only tells whether a password is set.
    secret("password", txt<&Rec::password>, &Rec::passwordBitMask,
           [](C&, Opts& o, Rec& r) { copyField(r.password, o.password[0] ? kGuiSecretMark : ""); }),
    text("passwordDir", txt<&Rec::passwordDir>, &Rec::passwordDirSize, &Rec::passwordDirBitMask,
         copied<&Rec::passwordDir, &Opts::passwordDir>),
    plain("users", txt<&Rec::users>, &Rec::usersBitMask, [](C&, Opts& o, Rec& r) { r.users = copyText(o.users); }),
    plain("groups", txt<&Rec::groups>, &Rec::groupsBitMask,
          [](C&, Opts& o, Rec& r) { r.groups = copyText(o.groups); }),
    radio("encryptKey", num<&Rec::encryptKey>, kEncryptKeyRadio, &Rec::encryptKeyBitMask,
          [](C&, Opts& o, Rec& r) { r.encryptKey = o.encryptKey == 0 ? 0 : o.encryptKey == 1 ? 1 : 2; }),
    radio("encryptionType", num<&Rec::encryptionType>, kEncryptionTypeRadio, &Rec::encryptionTypeBitMask,
          [](C&, Opts& o, Rec& r) {
            r.encryptionType = o.encryptionType == 1 ? 1 : o.encryptionType == 2 ? 2 : 0;
          }),
    logFrame(&Rec::errorLog,
             [](C&, Opts& o, Rec& r) {
               deriveLogFrame(r.errorLog, o.errorLogName, o.errorLogRetention, o.errorLogMode, o.errorLogMax);
             }),

    heading("Command Line Panel:"),
    radio("verbose", num<&Rec::verbose>, kVerboseRadio, &Rec::verboseBitMask, setIf<&Rec::verbose, &Opts::verbosity>),
    flag("scrollPrompt", num<&Rec::scrollPrompt>, &Rec::scrollToEndBitMask,
         same<&Rec::scrollPrompt, &Opts::scrollPrompt>),
    range("scrollLines", num<&Rec::scrollLines>, num<&Rec::scrollLinesMin>, num<&Rec::scrollLinesMax>,
          &Rec::scrollLinesBitMask, same<&Rec::scrollLines, &Opts::scrollLines>),

    heading("Include Exclude Panel:"),
    textOfWidth("inclExcl", kIeFileWidth, txt<&Rec::inclExcl>, &Rec::inclExclBitMask),
    textOfWidth("inclExclDfs", kIeFileWidth, txt<&Rec::inclExclDfs>, &Rec::inclExclDfsBitMask),
    custom([](const C& c, const Rec&) {
      if (c.workingOptions && c.workingOptions->includeExclude)
        TraceIEOptValues(TR_CONFIG, c.workingOptions->includeExclude->fileInExList);
    }),
    number("fileInExList", zero, &Rec::fileInExListBitMask),
    lines("inclExclInList", &Rec::inclExclInList, [](C&, Opts& o, Rec& r) { r.inclExclInList = rawStatements(&o); }),
    lines("inclExclOutList", &Rec::inclExclOutList),
    flag("inclExclListChanged", num<&Rec::inclExclListChanged>, nullptr),
    lines("mcList", &Rec::mcList,
          [](C& c, Opts&, Rec& r) {
            r.defaultMC = static_cast<char*>(calloc(1, kGuiDefaultMcSize));
            c.getMCInfo(&r.mcList, &r.defaultMC);
          }),
    plain("defaultMC", txt<&Rec::defaultMC>, nullptr),

    heading("Backup Panel:"),
    flag("compression", num<&Rec::compression>, &Rec::compressionBitMask,
         same<&Rec::compression, &Opts::compression>),
    flag("compressAlways", num<&Rec::compressAlways>, &Rec::compressAlwaysBitMask,
         same<&Rec::compressAlways, &Opts::compressAlways>),
    flag("domainAllLocal", num<&Rec::domainAllLocal>, &Rec::domainBitMask,
         [](C&, Opts& o, Rec& r) { r.domainAllLocal = (o.allLocal || (o.domainKeywords & 0x01)) ? 1 : 0; }),
    flag("domainAllLofs", num<&Rec::domainAllLofs>, &Rec::domainBitMask, setIf<&Rec::domainAllLofs, &Opts::allLofs>),
    flag("domainAllAutoLofs", num<&Rec::domainAllAutoLofs>, &Rec::domainBitMask,
         setIf<&Rec::domainAllAutoLofs, &Opts::allAutoLofs>),
    flag("domainAllAutoNfs", num<&Rec::domainAllAutoNfs>, &Rec::domainBitMask,
         setIf<&Rec::domainAllAutoNfs, &Opts::allAutoNfs>),
    flag("domainAllNfs", num<&Rec::domainAllNfs>, &Rec::domainBitMask, setIf<&Rec::domainAllNfs, &Opts::allNfs>),
    lines("domainList", &Rec::domainList, [](C&, Opts& o, Rec& r) { r.domainList = explicitDomain(&o); }),
    lines("domainRemoveList", &Rec::domainRemoveList,
          [](C&, Opts& o, Rec& r) { r.domainRemoveList = copyNames(o.domainRemoved); }),
    lines("domainNotFoundList", &Rec::domainNotFoundList),
    lines("imageDomainList", &Rec::imageDomainList,
          [](C&, Opts& o, Rec& r) { r.imageDomainList = copyNames(o.domainImage); }),
    lines("localFileSpaceList", &Rec::localFileSpaceList),
    lines("networkFileSpaceList", &Rec::networkFileSpaceList),
    lines("removableFileSpaceList", &Rec::removableFileSpaceList),
    lines("rawVolumeList", &Rec::rawVolumeList, [](C& c, Opts&, Rec& r) { r.rawVolumeList = c.getRawVolumeList(); }),
    flag("memoryEfficientBackup", num<&Rec::memoryEfficientBackup>, &Rec::memoryEfficientBackupBitMask,
         same<&Rec::memoryEfficientBackup, &Opts::memoryEfficientBackup>),
    flag("backupRegistry", num<&Rec::backupRegistry>, &Rec::backupRegistryBitMask,
         same<&Rec::backupRegistry, &Opts::backupRegistry>),
    flag("preserveLastAccessDate", num<&Rec::preserveLastAccessDate>, &Rec::preserveLastAccessDateBitMask,
         same<&Rec::preserveLastAccessDate, &Opts::preserveLastAccessDate>),
    flag("resetArchiveAttribute", num<&Rec::resetArchiveAttribute>, &Rec::resetArchiveAttributeBitMask,
         same<&Rec::resetArchiveAttribute, &Opts::resetArchiveAttribute>),
    flag("efsDecrypt", num<&Rec::efsDecrypt>, &Rec::efsDecryptBitMask, same<&Rec::efsDecrypt, &Opts::efsDecrypt>),
    range("changingRetries", num<&Rec::changingRetries>, num<&Rec::changingRetriesMin>, num<&Rec::changingRetriesMax>,
          &Rec::changingRetriesBitMask, same<&Rec::changingRetries, &Opts::changingRetries>),
    derived([](C& c, Opts&, Rec& r) { c.getDirMCList(&r.dirMCList); }),
    plain("dirMC", txt<&Rec::dirMC>, &Rec::dirMCBitMask, [](C&, Opts& o, Rec& r) { r.dirMC = copyText(o.dirMc); }),
    flag("subfileBackup", num<&Rec::subfileBackup>, &Rec::subfileBackupBitMask,
         same<&Rec::subfileBackup, &Opts::subfileBackup>),
    plain("subfileCachePath", txt<&Rec::subfileCachePath>, &Rec::subfileCachePathBitMask,
          copied<&Rec::subfileCachePath, &Opts::subfileCachePath>),
    range("subfileCacheSize", num<&Rec::subfileCacheSize>, num<&Rec::subfileCacheSizeMin>,
          num<&Rec::subfileCacheSizeMax>, &Rec::subfileCacheSizeBitMask,
          [](C&, Opts& o, Rec& r) { r.subfileCacheSize = static_cast<int32_t>(o.subfileCacheSize / 1048576); }),
    flag("afsBackupMntPnt", num<&Rec::afsBackupMntPnt>, &Rec::afsBackupMntPntBitMask,
         isOne<&Rec::afsBackupMntPnt, &Opts::afsBackupMntPnt>),
    flag("dfsBackupMntPnt", num<&Rec::dfsBackupMntPnt>, &Rec::dfsBackupMntPntBitMask,
         isOne<&Rec::dfsBackupMntPnt, &Opts::dfsBackupMntPnt>),
    flag("backupSymlinkedFiles", num<&Rec::backupSymlinkedFiles>, &Rec::backupSymlinkedFilesBitMask),
    flag("archSymlinkAsFile", num<&Rec::archSymlinkAsFile>, &Rec::archSymlinkAsFileBitMask,
         isOne<&Rec::archSymlinkAsFile, &Opts::archSymlinkAsFile>),
    lines("virtualMountPointList", &Rec::virtualMountPointList,
          [](C&, Opts& o, Rec& r) { r.virtualMountPointList = namesToLines(o.fileSpaceList); }),
    flag("virtualMountPointListChanged", num<&Rec::virtualMountPointListChanged>,
         &Rec::virtualMountPointListBitMask),
    range("incrThreshold", num<&Rec::incrThreshold>, num<&Rec::incrThresholdMin>, num<&Rec::incrThresholdMax>,
          &Rec::incrThresholdBitMask, same<&Rec::incrThreshold, &Opts::incrThreshold>),
    flag("clusterNode", num<&Rec::clusterNode>, &Rec::clusterNodeBitMask,
         same<&Rec::clusterNode, &Opts::clusterNode>),
    text("optionsFilePath", txt<&Rec::optionsFilePath>, &Rec::optionsFilePathSize, &Rec::optionsFilePathBitMask),
    rangeOf("checkThresholds", kCheckThresholdsRange, num<&Rec::checkThresholds>, &Rec::checkThresholdsBitMask,
               same<&Rec::checkThresholds, &Opts::checkThresholds>),
    rangeOf("reconcileInterval", kReconcileIntervalRange, num<&Rec::reconcileInterval>,
               &Rec::reconcileIntervalBitMask, same<&Rec::reconcileInterval, &Opts::reconcileInterval>),
    rangeOf("maxRecallDaemons", kMaxRecallDaemonsRange, num<&Rec::maxRecallDaemons>, &Rec::maxRecallDaemonsBitMask,
               same<&Rec::maxRecallDaemons, &Opts::maxRecallDaemons>),
    rangeOf("minRecallDaemons", kMinRecallDaemonsRange, num<&Rec::minRecallDaemons>, &Rec::minRecallDaemonsBitMask,
               same<&Rec::minRecallDaemons, &Opts::minRecallDaemons>),
    rangeOf("maxReconcileProc", kMaxReconcileProcRange, num<&Rec::maxReconcileProc>, &Rec::maxReconcileProcBitMask,
               same<&Rec::maxReconcileProc, &Opts::maxReconcileProc>),
    rangeOf("maxThresholdProc", kMaxThresholdProcRange, num<&Rec::maxThresholdProc>, &Rec::maxThresholdProcBitMask,
               same<&Rec::maxThresholdProc, &Opts::maxThresholdProc>),
    rangeOf("migFileExpiration", kMigFileExpirationRange, num<&Rec::migFileExpiration>,
               &Rec::migFileExpirationBitMask, same<&Rec::migFileExpiration, &Opts::migFileExpiration>),
    radio("optionFormat", num<&Rec::optionFormatStandard>, kOptionFormatRadio, &Rec::optionFormatBitMask,
          [](C&, Opts& o, Rec& r) { r.optionFormatStandard = o.optionFormat == 0 ? 1 : 0; }),
    flag("kernelMessages", num<&Rec::kernelMessages>, &Rec::kernelMessagesBitMask,
         isOne<&Rec::kernelMessages, &Opts::kernelMessages>),
    flag("restoreMigState", num<&Rec::restoreMigState>, &Rec::restoreMigStateBitMask,
         isOne<&Rec::restoreMigState, &Opts::restoreMigState>),
    flag("skipMigrated", num<&Rec::skipMigrated>, &Rec::skipMigratedBitMask,
         isOne<&Rec::skipMigrated, &Opts::skipMigrated>),
    flag("restoreMigState2", num<&Rec::restoreMigState2>, &Rec::restoreMigState2BitMask,
         isOne<&Rec::restoreMigState2, &Opts::restoreMigState>),
    flag("restoreCheckStubAccess", num<&Rec::restoreCheckStubAccess>, &Rec::restoreCheckStubAccessBitMask,
         isOne<&Rec::restoreCheckStubAccess, &Opts::restoreCheckStubAccess>),
    flag("checkReparseContent", num<&Rec::checkReparseContent>, &Rec::checkReparseContentBitMask,
         isOne<&Rec::checkReparseContent, &Opts::checkReparseContent>),

    heading("Restore Panel:"),
    radio("replace", num<&Rec::replace>, kReplaceRadio, &Rec::replaceBitMask,
          [](C&, Opts& o, Rec& r) {
            r.replace = o.replace == 2 ? 2 : o.replace == 3 ? 1 : o.replace == 4 ? 2 : 0;
          }),
    flag("replaceReadOnly", num<&Rec::replaceReadOnly>, &Rec::replaceReadOnlyBitMask,
         [](C&, Opts& o, Rec& r) { r.replaceReadOnly = o.replace == 4; }),
    flag("makeSparseFile", num<&Rec::makeSparseFile>, &Rec::makeSparseFileBitMask,
         same<&Rec::makeSparseFile, &Opts::makeSparseFile>),

    heading("Schedule Panel:"),
    radio("schedMode", num<&Rec::schedMode>, kSchedModeRadio, &Rec::schedModeBitMask,
          [](C&, Opts& o, Rec& r) { r.schedMode = o.schedMode == 2 ? 1 : 0; }),
    radio("sessionInitiation", num<&Rec::sessionInitiationServerOnly>, kSessionInitiationRadio,
          &Rec::sessionInitiationBitMask,
          [](C&, Opts& o, Rec& r) { r.sessionInitiationServerOnly = o.sessionInitiation != 1 ? 1 : 0; }),
    range("querySchedPeriod", num<&Rec::querySchedPeriod>, num<&Rec::querySchedPeriodMin>,
          num<&Rec::querySchedPeriodMax>, &Rec::querySchedPeriodBitMask,
          same<&Rec::querySchedPeriod, &Opts::querySchedPeriod>),
    text("tcpClientAddress", txt<&Rec::tcpClientAddress>, &Rec::tcpClientAddressSize, &Rec::tcpClientAddressBitMask,
         [](C&, Opts& o, Rec& r) {
           copyField(r.tcpClientAddress, o.tcpClientAddress[0] ? o.tcpClientAddress : "localhost");
         }),
    range("tcpClientPort", num<&Rec::tcpClientPort>, num<&Rec::tcpClientPortMin>, num<&Rec::tcpClientPortMax>,
          &Rec::tcpClientPortBitMask, same<&Rec::tcpClientPort, &Opts::tcpClientPort>),
    range("retryPeriod", num<&Rec::retryPeriod>, num<&Rec::retryPeriodMin>, num<&Rec::retryPeriodMax>,
          &Rec::retryPeriodBitMask, same<&Rec::retryPeriod, &Opts::retryPeriod>),
    range("maxCmdRetries", num<&Rec::maxCmdRetries>, num<&Rec::maxCmdRetriesMin>, num<&Rec::maxCmdRetriesMax>,
          &Rec::maxCmdRetriesBitMask, same<&Rec::maxCmdRetries, &Opts::maxCmdRetries>),
    // A schedule command is the waiting one when the command waits, else the other.
    text("postSchedCmd", txt<&Rec::postSchedCmd>, &Rec::postSchedCmdSize, &Rec::postSchedCmdBitMask,
         [](C&, Opts& o, Rec& r) {
           copyField(r.postSchedCmd, o.postCmdWaits ? o.postScheduleCmd : o.postNScheduleCmd);
         }),
    flag("postSchedCmdWait", num<&Rec::postSchedCmdWait>, &Rec::postNSchedCmdBitMask,
         setIf<&Rec::postSchedCmdWait, &Opts::postCmdWaits>),
    flag("postSchedCmdBlocked", num<&Rec::postSchedCmdBlocked>, nullptr,
         setIf<&Rec::postSchedCmdBlocked, &Opts::serverClearedPostCmd>),
    text("preSchedCmd", txt<&Rec::preSchedCmd>, &Rec::preSchedCmdSize, &Rec::preSchedCmdBitMask,
         [](C&, Opts& o, Rec& r) {
           copyField(r.preSchedCmd, o.preCmdWaits ? o.preScheduleCmd : o.preNScheduleCmd);
         }),
    flag("preSchedCmdWait", num<&Rec::preSchedCmdWait>, &Rec::preNSchedCmdBitMask,
         setIf<&Rec::preSchedCmdWait, &Opts::preCmdWaits>),
    flag("preSchedCmdBlocked", num<&Rec::preSchedCmdBlocked>, nullptr,
         setIf<&Rec::preSchedCmdBlocked, &Opts::serverClearedPreCmd>),
    flag("runAsService", num<&Rec::runAsService>, &Rec::runAsServiceBitMask,
         same<&Rec::runAsService, &Opts::runAsService>),
    flag("schedCmdDisabled", num<&Rec::schedCmdDisabled>, &Rec::schedCmdDisabledBitMask,
         same<&Rec::schedCmdDisabled, &Opts::schedCmdDisabled>),
    flag("schedRestRetrDisabled", num<&Rec::schedRestRetrDisabled>, &Rec::schedRestRetrDisabledBitMask,
         same<&Rec::schedRestRetrDisabled, &Opts::schedRestRetrDisabled>),
    flag("srvPrePostSchedDisabled", num<&Rec::srvPrePostSchedDisabled>, &Rec::srvPrePostSchedDisabledBitMask,
         same<&Rec::srvPrePostSchedDisabled, &Opts::srvPrePostSchedDisabled>),
    logFrame(&Rec::schedLog,
             [](C&, Opts& o, Rec& r) {
               deriveLogFrame(r.schedLog, o.schedLogName, o.schedLogRetention, o.schedLogMode, o.schedLogMax);
             }),

    heading("Image Snapshot Panel:"),
    range("imageGapSize", num<&Rec::imageGapSize>, num<&Rec::imageGapSizeMin>, num<&Rec::imageGapSizeMax>,
          &Rec::imageGapSizeBitMask, same<&Rec::imageGapSize, &Opts::imageGapSize>),
    number("imageGapSizeUnit", num<&Rec::imageGapSizeUnit>, &Rec::imageGapSizeBitMask,
           same<&Rec::imageGapSizeUnit, &Opts::imageGapSizeUnit>),
    range("fsIdleRetries", num<&Rec::fsIdleRetries>, num<&Rec::fsIdleRetriesMin>, num<&Rec::fsIdleRetriesMax>,
          &Rec::fsIdleRetriesBitMask, same<&Rec::fsIdleRetries, &Opts::snapshotFsIdleRetries>),
    range("fsIdleWait", num<&Rec::fsIdleWait>, num<&Rec::fsIdleWaitMin>, num<&Rec::fsIdleWaitMax>,
          &Rec::fsIdleWaitBitMask, same<&Rec::fsIdleWait, &Opts::snapshotFsIdleWait>),
    number("fsIdleWaitUnit", num<&Rec::fsIdleWaitUnit>, &Rec::fsIdleWaitBitMask,
           same<&Rec::fsIdleWaitUnit, &Opts::fsIdleWaitUnit>),
    number("fsIdleWaitMinValue", num<&Rec::fsIdleWaitMinValue>, &Rec::fsIdleWaitBitMask,
           same<&Rec::fsIdleWaitMinValue, &Opts::fsIdleWaitMin>),
    number("fsIdleWaitMinUnit", num<&Rec::fsIdleWaitMinUnit>, &Rec::fsIdleWaitBitMask,
           same<&Rec::fsIdleWaitMinUnit, &Opts::fsIdleWaitMinUnit>),
    flag("fsIdleWaitMinSet", num<&Rec::fsIdleWaitMinSet>, &Rec::fsIdleWaitBitMask,
         setIf<&Rec::fsIdleWaitMinSet, &Opts::fsIdleWaitMinGiven>),
    range("snapshotCacheSize", num<&Rec::snapshotCacheSize>, num<&Rec::snapshotCacheSizeMin>,
          num<&Rec::snapshotCacheSizeMax>, &Rec::snapshotCacheSizeBitMask,
          same<&Rec::snapshotCacheSize, &Opts::snapshotCacheSize>),
    text("snapshotCacheLocation", txt<&Rec::snapshotCacheLocation>, &Rec::snapshotCacheLocationSize,
         &Rec::snapshotCacheLocationBitMask, copied<&Rec::snapshotCacheLocation, &Opts::snapshotCacheLocation>),
    text("preSnapCmd", txt<&Rec::preSnapCmd>, &Rec::preSnapCmdSize, &Rec::preSnapCmdBitMask,
         copied<&Rec::preSnapCmd, &Opts::preSnapshotCmd>),
    flag("preSnapCmdBlocked", num<&Rec::preSnapCmdBlocked>, nullptr,
         setIf<&Rec::preSnapCmdBlocked, &Opts::srvClearedPreSnap>),
    text("postSnapCmd", txt<&Rec::postSnapCmd>, &Rec::postSnapCmdSize, &Rec::postSnapCmdBitMask,
         copied<&Rec::postSnapCmd, &Opts::postSnapshotCmd>),
    flag("postSnapCmdBlocked", num<&Rec::postSnapCmdBlocked>, nullptr,
         setIf<&Rec::postSnapCmdBlocked, &Opts::srvClearedPostSnap>),
    flag("srvPrePostSnapDisabled", num<&Rec::srvPrePostSnapDisabled>, &Rec::srvPrePostSnapDisabledBitMask,
         same<&Rec::srvPrePostSnapDisabled, &Opts::srvPrePostSnapDisabled>),
    radio("snapProviderFsRadio", num<&Rec::snapProviderFsRadio>, kSnapFsRadio, &Rec::snapProviderFsBitMask,
          [](C&, Opts& o, Rec& r) {
            r.snapProviderFsRadio = o.snapshotProviderFs == 1   ? 2
                                    : o.snapshotProviderFs == 2 ? 3
                                    : o.snapshotProviderFs == 4 ? 1
                                                                : 0;
          }),
    radio("snapProviderImageRadio", num<&Rec::snapProviderImageRadio>, kSnapImageRadio,
          &Rec::snapProviderImageBitMask,
          [](C&, Opts& o, Rec& r) {
            static const int imageRadio[] = {0, 3, 4, 2, 1};
            r.snapProviderImageRadio = o.snapshotProviderImage >= 0 && o.snapshotProviderImage <= 4
                                           ? imageRadio[o.snapshotProviderImage]
                                           : 0;
          }),
    number("snapProviderFs", num<&Rec::snapProviderFs>, &Rec::snapProviderFsValueBitMask,
           same<&Rec::snapProviderFs, &Opts::snapshotProviderFs>),
    number("snapProviderImage", num<&Rec::snapProviderImage>, &Rec::snapProviderImageValueBitMask,
           same<&Rec::snapProviderImage, &Opts::snapshotProviderImage>),

    heading("Communication Panel:"),
    // The radio is the first method of the table with the store's value.
    radio("commMethod", num<&Rec::commMethod>, kCommMethodRadio, &Rec::commMethodBitMask,
          [](C&, Opts& o, Rec& r) {
            r.commMethod = 0;
            for (int i = 4; i >= 0; --i) {
              r.commMethodAvailable[i] = (optCommMethodTable[i].platformMask & o.platformBits) != 0;
              if (optCommMethodTable[i].value == o.commMethod) r.commMethod = optCommMethodTable[i].number;
            }
          }),
    custom([](const C&, const Rec& r) {
      for (int i = 0; i < 5; ++i)
        TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      %s available %s\n", kCommMethodRadio[i].shown,
                 r.commMethodAvailable[i] ? "yes" : "no");
    }),
    range("commRestartDuration", num<&Rec::commRestartDuration>, num<&Rec::commRestartDurationMin>,
          num<&Rec::commRestartDurationMax>, &Rec::commRestartDurationBitMask,
          same<&Rec::commRestartDuration, &Opts::commRestartDuration>),
    range("commRestartInterval", num<&Rec::commRestartInterval>, num<&Rec::commRestartIntervalMin>,
          num<&Rec::commRestartIntervalMax>, &Rec::commRestartIntervalBitMask,
          same<&Rec::commRestartInterval, &Opts::commRestartInterval>),
    flag("largeCommBuffers", num<&Rec::largeCommBuffers>, &Rec::largeCommBuffersBitMask,
         same<&Rec::largeCommBuffers, &Opts::largeCommBuffers>),
    text("namedPipeName", txt<&Rec::namedPipeName>, &Rec::namedPipeNameSize, &Rec::namedPipeNameBitMask,
         copied<&Rec::namedPipeName, &Opts::namedPipeName>),
    range("shmPort", num<&Rec::shmPort>, num<&Rec::shmPortMin>, num<&Rec::shmPortMax>, &Rec::shmPortBitMask,
          same<&Rec::shmPort, &Opts::shmPort>),
    range("tcpAdminPort", num<&Rec::tcpAdminPort>, num<&Rec::tcpAdminPortMin>, num<&Rec::tcpAdminPortMax>,
          &Rec::tcpAdminPortBitMask, same<&Rec::tcpAdminPort, &Opts::tcpAdminPort>),
    text("shmQueueName", txt<&Rec::shmQueueName>, &Rec::shmQueueNameSize, &Rec::shmQueueNameBitMask,
         copied<&Rec::shmQueueName, &Opts::shmQueueName>),
    flag("useDirectory", num<&Rec::useDirectory>, &Rec::useDirectoryBitMask,
         same<&Rec::useDirectory, &Opts::useDirectory>),

    heading("Tcpip Panel:"),
    range("tcpBuffSize", num<&Rec::tcpBuffSize>, num<&Rec::tcpBuffSizeMin>, num<&Rec::tcpBuffSizeMax>,
          &Rec::tcpBuffSizeBitMask, [](C&, Opts& o, Rec& r) { r.tcpBuffSize = kbUp(o.tcpBuffSize); }),
    flag("tcpNoDelay", num<&Rec::tcpNoDelay>, &Rec::tcpNoDelayBitMask, same<&Rec::tcpNoDelay, &Opts::tcpNoDelay>),
    flag("ssl", num<&Rec::ssl>, &Rec::sslBitMask, same<&Rec::ssl, &Opts::ssl>),
    flag("sslDisableLegacyTls", num<&Rec::sslDisableLegacyTls>, &Rec::sslDisableLegacyTlsBitMask,
         same<&Rec::sslDisableLegacyTls, &Opts::sslDisableLegacyTls>),
    radio("sslRequired", num<&Rec::sslRequired>, kSslRequiredRadio, &Rec::sslRequiredBitMask,
          [](C&, Opts& o, Rec& r) {
            r.sslRequired = o.sslRequired == 2 ? 1 : o.sslRequired == 3 ? 2 : o.sslRequired == 4 ? 3 : 0;
          }),
    range("tcpPort", num<&Rec::tcpPort>, num<&Rec::tcpPortMin>, num<&Rec::tcpPortMax>, &Rec::tcpPortBitMask,
          same<&Rec::tcpPort, &Opts::tcpPort>),
    text("tcpServerAddress", txt<&Rec::tcpServerAddress>, &Rec::tcpServerAddressSize, &Rec::tcpServerAddressBitMask,
         copied<&Rec::tcpServerAddress, &Opts::tcpServerAddress>),
    range("tcpWindowSize", num<&Rec::tcpWindowSize>, num<&Rec::tcpWindowSizeMin>, num<&Rec::tcpWindowSizeMax>,
          &Rec::tcpWindowSizeBitMask,
          [](C&, Opts& o, Rec& r) {
            r.tcpWindowSize = kbUp(static_cast<uint64_t>(o.tcpWindowSize < 0 ? 0 : o.tcpWindowSize));
          }),
    number("tcpSendDelay", num<&Rec::tcpSendDelay>, &Rec::tcpSendDelayBitMask,
           same<&Rec::tcpSendDelay, &Opts::tcpSendDelay>),
    number("tcpRecvDelay", num<&Rec::tcpRecvDelay>, &Rec::tcpRecvDelayBitMask,
           same<&Rec::tcpRecvDelay, &Opts::tcpRecvDelay>),

    heading("Nls Panel:"),
    plain("languageAbbrev", txt<&Rec::languageAbbrev>, &Rec::languageAbbrevBitMask,
          [](C&, Opts& o, Rec& r) {
            optLangAbbrev2Radio(o.langAbbrev, 1);
            copyField(r.languageAbbrev, o.langAbbrev);
          }),
    text("language", txt<&Rec::language>, &Rec::languageSize, &Rec::languageBitMask,
         copied<&Rec::language, &Opts::language>),
    number("dateFormat", num<&Rec::dateFormat>, &Rec::dateFormatBitMask,
           [](C&, Opts& o, Rec& r) { r.dateFormat = optDateFormatRadio(o.dateFormat, nl_langinfo(D_FMT)); }),
    number("timeFormat", num<&Rec::timeFormat>, &Rec::timeFormatBitMask,
           [](C&, Opts& o, Rec& r) { r.timeFormat = optTimeFormatRadio(o.timeFormat, nl_langinfo(T_FMT)); }),
    number("numberFormat", num<&Rec::numberFormat>, &Rec::numberFormatBitMask,
           [](C&, Opts& o, Rec& r) {
             r.numberFormat = optNumberFormatRadio(o.numberFormat, nl_langinfo(THOUSEP), nl_langinfo(RADIXCHAR));
           }),

    heading("Diagnostics Panel:"),
    flag("traceEnabled", num<&Rec::traceEnabled>, nullptr),
    text("traceFile", txt<&Rec::traceFile>, &Rec::traceFileSize, &Rec::traceFileBitMask,
         copied<&Rec::traceFile, &Opts::traceFile>),
    text("traceFlags", txt<&Rec::traceFlags>, &Rec::traceFlagsSize, &Rec::traceFlagsBitMask,
         copied<&Rec::traceFlags, &Opts::traceFlags>),
    range("traceMax", num<&Rec::traceMax>, num<&Rec::traceMaxMin>, num<&Rec::traceMaxMax>, &Rec::traceMaxBitMask,
          same<&Rec::traceMax, &Opts::traceMax>),
    flag("traceMaxSet", num<&Rec::traceMaxSet>, &Rec::traceMaxBitMask,
         [](C&, Opts&, Rec& r) { r.traceMaxSet = r.traceMax != 0; }),
    range("traceSegSize", num<&Rec::traceSegSize>, num<&Rec::traceSegSizeMin>, num<&Rec::traceSegSizeMax>,
          &Rec::traceSegSizeBitMask, same<&Rec::traceSegSize, &Opts::traceSegSize>),
    flag("traceSegSizeSet", num<&Rec::traceSegSizeSet>, &Rec::traceSegSizeBitMask,
         [](C&, Opts&, Rec& r) { r.traceSegSizeSet = r.traceSegSize != 0; }),
    derived([](C&, Opts&, Rec& r) { r.traceEnabled = r.traceFile[0] && r.traceFlags[0]; }),

    heading("Performance Tuning Panel:"),
    radio("memoryEfficientMode", num<&Rec::memoryEfficientMode>, kMemoryEfficientRadio,
          &Rec::memoryEfficientModeBitMask,
          [](C&, Opts& o, Rec& r) {
            r.memoryEfficientMode =
                o.memoryEfficientBackup == 2 || o.diskCacheMethod ? 2 : o.memoryEfficientBackup ? 1 : 0;
          }),
    text("diskCacheLocation", txt<&Rec::diskCacheLocation>, &Rec::diskCacheLocationSize,
         &Rec::diskCacheLocationBitMask, copied<&Rec::diskCacheLocation, &Opts::diskCacheLocation>),
    number("diskCacheLocationChanged", num<&Rec::diskCacheLocationChanged>, nullptr),
    text("includeFs", txt<&Rec::includeFs>, &Rec::includeFsSize, &Rec::includeFsBitMask),
    number("includeFs2", zero, &Rec::includeFs2BitMask),
    // The same include-exclude list as inclExclInList.
    lines("includeFsList", &Rec::includeFsList,
          [](C&, Opts&, Rec& r) {
            r.includeFsList = r.inclExclInList ? listElementListDuplicate(r.inclExclInList) : nullptr;
          }),
    lines("includeFsOutList", &Rec::includeFsOutList),
    flag("includeFsListChanged", num<&Rec::includeFsListChanged>, nullptr),

    heading("VM Backup Panel:"),
    text("vmList", txt<&Rec::vmList>, &Rec::vmListSize, &Rec::vmListBitMask, copied<&Rec::vmList, &Opts::vmList>),
    text("vmFileDomainList", txt<&Rec::vmFileDomainList>, &Rec::vmFileDomainListSize, &Rec::vmFileDomainListBitMask,
         copied<&Rec::vmFileDomainList, &Opts::domainVmFile>),
    text("vmFullDomainList", txt<&Rec::vmFullDomainList>, &Rec::vmFullDomainListSize, &Rec::vmFullDomainListBitMask,
         copied<&Rec::vmFullDomainList, &Opts::domainVmFull>),
    text("vmBackDir", txt<&Rec::vmBackDir>, &Rec::vmBackDirSize, &Rec::vmBackDirBitMask,
         copied<&Rec::vmBackDir, &Opts::vmBackDir>),
    text("vmMC", txt<&Rec::vmMC>, &Rec::vmMCSize, &Rec::vmMCBitMask, copied<&Rec::vmMC, &Opts::vmMc>),
    text("vmCtlMC", txt<&Rec::vmCtlMC>, &Rec::vmCtlMCSize, &Rec::vmCtlMCBitMask,
         copied<&Rec::vmCtlMC, &Opts::vmCtlMc>),
    text("vmVStorTransport", txt<&Rec::vmVStorTransport>, &Rec::vmVStorTransportSize, &Rec::vmVStorTransportBitMask,
         copied<&Rec::vmVStorTransport, &Opts::vmVstorTransport>),
    radio("vmFullType", num<&Rec::vmFullType>, kVmFullTypeRadio, &Rec::vmFullTypeBitMask,
          same<&Rec::vmFullType, &Opts::vmFullType>),
    radio("vmBackupType", num<&Rec::vmBackupType>, kVmBackupTypeRadio, &Rec::vmBackupTypeBitMask,
          same<&Rec::vmBackupType, &Opts::vmBackupType>),
    text("vmcHost", txt<&Rec::vmcHost>, &Rec::vmcHostSize, &Rec::vmcHostBitMask,
         copied<&Rec::vmcHost, &Opts::vmcHost>),
    text("vmcUser", txt<&Rec::vmcUser>, &Rec::vmcUserSize, &Rec::vmcUserBitMask,
         copied<&Rec::vmcUser, &Opts::vmcUser>),
    secret("vmcPw", txt<&Rec::vmcPw>, &Rec::vmcPwBitMask,
           [](C&, Opts& o, Rec& r) { copyField(r.vmcPw, o.vmcPw[0] ? kGuiSecretMark : ""); }),
    flag("vmBackNoDelete", num<&Rec::vmBackNoDelete>, &Rec::vmBackNoDeleteBitMask,
         same<&Rec::vmBackNoDelete, &Opts::vmBackNoDelete>),
    flag("vmProcessVmWithPrdm", num<&Rec::vmProcessVmWithPrdm>, &Rec::vmProcessVmWithPrdmBitMask,
         same<&Rec::vmProcessVmWithPrdm, &Opts::vmProcessVmWithPrdm>),
    flag("vmProcessVmWithIndependent", num<&Rec::vmProcessVmWithIndependent>, &Rec::vmProcessVmWithIndependentBitMask,
         same<&Rec::vmProcessVmWithIndependent, &Opts::vmProcessVmWithIndependent>),
    flag("vmEnableTemplateBackups", num<&Rec::vmEnableTemplateBackups>, &Rec::vmEnableTemplateBackupsBitMask,
         same<&Rec::vmEnableTemplateBackups, &Opts::vmEnableTemplateBackups>),

    heading("Dedup Panel:"),
    // With no path of its own the cache is in the store's default folder.
    text("dedupCachePath", txt<&Rec::dedupCachePath>, &Rec::dedupCachePathSize, &Rec::dedupCachePathBitMask,
         [](C&, Opts& o, Rec& r) {
           if (o.dedupCachePath[0]) copyField(r.dedupCachePath, o.dedupCachePath);
           else o.optGetCachePath(r.dedupCachePath, sizeof r.dedupCachePath);
         }),
    range("dedupCacheSize", num<&Rec::dedupCacheSize>, num<&Rec::dedupCacheSizeMin>, num<&Rec::dedupCacheSizeMax>,
          &Rec::dedupCacheSizeBitMask, same<&Rec::dedupCacheSize, &Opts::dedupCacheSize>),
    flag("deduplication", num<&Rec::deduplication>, &Rec::dedupEnableBitMask,
         same<&Rec::deduplication, &Opts::deduplication>),
    flag("dedupCacheEnable", num<&Rec::dedupCacheEnable>, &Rec::dedupCacheEnableBitMask,
         same<&Rec::dedupCacheEnable, &Opts::enableDedupCache>),
};

std::span<const optionCommonClass::GuiField> optionCommonClass::guiFields() { return kGuiFields; }

int optDateFormatRadio(int stored, const char* layout) {
  if (stored >= 1 && stored <= 7) return stored - 1;
  static const char* const layouts[] = {"%d-%m-%Y", "%Y-%m-%d", "%d.%m.%Y", "%Y.%m.%d", "%Y/%m/%d", "%d/%m/%Y"};
  for (int i = 0; i < 6; ++i)
    if (layout && strcmp(layout, layouts[i]) == 0) return i + 1;
  return 0;
}

int optTimeFormatRadio(int stored, const char* layout) {
  if (stored >= 1 && stored <= 5) return stored - 1;
  static const char* const layouts[] = {"%H:%M:%S", "%H,%M,%S", "%H.%M.%S", "%I:%M:%S%p", "%p%I:%M:%S"};
  for (int i = 0; i < 5; ++i)
    if (layout && strcmp(layout, layouts[i]) == 0) return i;
  return 0;
}

int optNumberFormatRadio(int stored, const char* thousands, const char* decimal) {
  if (stored >= 1 && stored <= 6) return stored - 1;
  auto is = [](const char* text, const char* want) { return text && strcmp(text, want) == 0; };
  if (is(thousands, ",")) return is(decimal, ",") ? 1 : 0;
  if (is(thousands, " ")) return is(decimal, ",") || is(decimal, ".") ? 1 : 0;
  if (is(thousands, ".") || is(thousands, "'")) return is(decimal, ",") ? 1 : 0;
  return 0;
}

optionCommonClass::optionCommonClass(int editSystemFile, clientOptions* current, int keepCurrent)
    : editSystem(editSystemFile ? 1 : 0) {
  cliType_t type = ctCLBackup;
  if (current) {
    current->optGetClientType(&type);
    copyField(optFileName, current->optFileInUse[0] ? current->optFileInUse : current->optFile);
    if (current->preServerName) copyField(serverName, current->serverName);
  }
  clientType = type;
  currentOptions = keepCurrent ? current : nullptr;
  workingOptions = new (std::nothrow) clientOptions(static_cast<cliType_t>(0), optionTable, OPT_LAST_ID,
                                                    optSharedOptionTable);
  if (workingOptions && !workingOptions->usable()) {
    delete workingOptions;
    workingOptions = nullptr;
  }
  if (!workingOptions) return;
  workingOptions->optSetClientType(type);
  userFile = new (std::nothrow) optionUserFileClass(workingOptions, optFileName);
  if (editSystem) systemFile = new (std::nothrow) optionSystemFileClass(workingOptions);
  if (serverName[0]) {
    copyField(workingOptions->serverName, serverName);
    workingOptions->optSetPreparsedServerName();
  }
}

optionCommonClass::~optionCommonClass() {
  optGuiDataClear(&fileData);
  delete userFile;
  delete systemFile;
  delete workingOptions;
}

clientOptions* optionCommonClass::getClientOptions(optError* error) {
  if (!workingOptions || !userFile || !error) return nullptr;
  userFile->unGetFile();
  if (systemFile) systemFile->unGetFile();
  workingOptions->optReset();
  workingOptions->optEnvVarInit();
  if (serverName[0]) {
    copyField(workingOptions->serverName, serverName);
    workingOptions->optSetPreparsedServerName();
  }
  char name[1284];
  copyField(name, optFileName);
  if (workingOptions->optProcessOptions(OPT_STORE_USER_FILE, name, SRC_EDITOR, error) != 0) return nullptr;
  // The record shows what both files hold, also when only the user file is edited; only
  // an edited system file starts a fresh error record.
  if (editSystem) optErrorReset(error);
  char none[1284] = "";
  if (workingOptions->optProcessOptions(OPT_STORE_SYS_FILE, none, SRC_EDITOR, error) != 0) return nullptr;
  return workingOptions;
}

optCommonGuiData* optionCommonClass::getCommonGuiData(optError* error) {
  if (!error || !userFile || (editSystem && !systemFile)) return nullptr;
  if (!getClientOptions(error)) return nullptr;
  optGuiDataClear(&fileData);
  if (!deriveGuiData(workingOptions, &fileData)) return nullptr;
  optCommonGuiData* record = optGuiDataCopy(&fileData);
  if (!record) return nullptr;

  FILE* f = userFile->openFile("r+", nullptr);
  userWritable = f != nullptr;
  if (f) fclose(f);
  systemWritable = false;
  if (editSystem) {
    FILE* s = systemFile->openFile("r+", nullptr);
    systemWritable = s != nullptr;
    if (s) fclose(s);
  }
  // Clears bits in every mask; which names the trace line (0 none, 1 user, 2 system file).
  auto clear = [&](uint16_t bits, int which) {
    for (const optOffsetRow* row = optOffsetTable; row->keyword; ++row) {
      for (optCommonGuiData* r : {record, &fileData}) {
        uint16_t& m = optOffsetMask(*r, *row);
        if ((m & bits) && r == record && which == 1)
          TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "%-25s Disabled - no user opt file access\n", row->keyword);
        if ((m & bits) && r == record && which == 2)
          TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "%-25s Disabled - no sys opt file access\n", row->keyword);
        m &= static_cast<uint16_t>(~bits);
      }
    }
  };
  if (!editSystem) {
    if (!userWritable) clear(SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM, 0);
    return record;
  }
  if (!systemWritable) {
    error->rc = 420;
    clear(SOURCE_UPDATE_SYSTEM, 2);
  }
  if (!userWritable) clear(SOURCE_UPDATE_USER, 1);
  return record;
}

int optionCommonClass::deriveGuiData(clientOptions* o, optCommonGuiData* r) {
  if (!o || !r) return 0;
  optGuiDataClear(r);
  // The widths and ranges the GUI is given, as the write rows carry them.
  setBounds(*r);
  for (const GuiField& f : guiFields())
    if (f.derive) f.derive(*this, *o, *r);
  r->bitMasksValid = static_cast<uint16_t>(getBitMasks(r));
  if (TR_CONFIG) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Tracing client options follows:\n");
    printCommonGuiData(r);
  }
  return 1;
}

int optionCommonClass::getBitMasks(optCommonGuiData* r) {
  if (!r || !workingOptions) return 0;
  for (const optOffsetRow* row = optOffsetTable; row->keyword; ++row) {
    uint16_t& mask = optOffsetMask(*r, *row);
    int id = workingOptions->optGetOptionId(row->keyword);
    uint16_t source = 0;
    workingOptions->optGetSourceEntry(id, &source);
    mask = source;
    const optionEntry* e = workingOptions->optGetOptEntry(id);
    if (!editSystem || (e && (e->whereValid() & VM_USERFILE))) mask |= SOURCE_UPDATE_USER;
    else mask |= SOURCE_UPDATE_SYSTEM;
    int forced = 0;
    workingOptions->optIsOptServerForced(id, &forced);
    if ((e && e->platformMask != 0xFFFFFFFFu && !(e->platformMask & workingOptions->platformBits)) || forced ||
        (source & SRC_SERVER_FORCED)) {
      mask &= static_cast<uint16_t>(~(SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM));
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "%-25s Disabled - not supported in this environment\n",
               row->keyword);
    }
    // A command root would run is never the GUI's to choose.
    if (isCommandMask(*row)) mask &= static_cast<uint16_t>(~(SOURCE_UPDATE_USER | SOURCE_UPDATE_SYSTEM));
  }
  return 1;
}

osListElement_t* optionCommonClass::getFileSpaceList(uint16_t kind) {
  enum : uint16_t { kLocal = 1, kNetwork = 2, kRemovable = 4, kThird = 0x10 };
  uint32_t sel = 0;
  if (kind & kLocal) sel |= ZMNT_LOCAL | ZMNT_LOFS | ZMNT_AUTO_LOCAL;
  if (kind & kNetwork) sel |= ZMNT_NFS | ZMNT_AUTO_NFS;
  if (kind & kRemovable) sel |= ZMNT_CDROM;
  if (!sel) return nullptr;  // this platform has no file systems of the third mark
  fileSpec_t* objName = fmNewFileSpec("", "", "");
  FileSystemQuery_t* walk = objName ? new_FileSpaceList(sel) : nullptr;
  if (!walk) {
    if (objName) fmDeleteFileSpec(objName);
    return nullptr;
  }
  const clientOptions* o = workingOptions;
  osListElement_t *head = nullptr, *tail = nullptr;
  bool noMemory = false;
  for (;;) {
    fioStatFSInfo info{};
    if (fsGetNextFileSpace(walk, &info, objName) != 0) break;
    const bool network = info.Remote != 0, removable = info.Removable != 0;
    const bool taken = ((kind & kNetwork) && network) || ((kind & kRemovable) && removable) ||
                       ((kind & kLocal) && !network && !removable);
    if (!taken) continue;
    const char* name = objName->fs ? objName->fs : info.fsName;
    if (o && o->clusterDisksOnly) {
      const bool cluster = psIsClusterVolume(name) != 0;
      if ((cluster && !o->clusterNode) || (!cluster && o->clusterNode)) continue;
    }
    if (!appendLine(head, tail, newElement(name))) {
      noMemory = true;
      break;
    }
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optionCommonClass::getFileSpaceList() inserted <%s> into the list\n",
             name);
  }
  delete_FileSpaceList(walk);
  fmDeleteFileSpec(objName);
  if (noMemory) {
    listElementListDelete(head);
    return nullptr;
  }
  return head;
}

// The host's raw volumes as the image plug-in lists them, asked on the connection's
// server session; null without either, or when the query cannot begin.
osListElement_t* optionCommonClass::getRawVolumeList() {
  if (!IsPluginAvailable(PI_TYPE_IMAGE)) return nullptr;
  ZcgAppState* state = gSoup.currentState();
  Sess_o* sess = state ? state->cgGetCurrentSession() : nullptr;
  if (!sess) return nullptr;
  int rc = 0;
  imageObject_t* img = new_ImageObject(sess, &rc, 0, nullptr, 0);
  if (!img || rc != 0) {
    if (img) delete_ImageObject(img);
    return nullptr;
  }
  img->queryType = 4;  // the host's raw volumes
  osListElement_t *head = nullptr, *tail = nullptr;
  bool noMemory = false;
  const bool opened = imgOpen(img) == 0;
  if (opened && imgBeginQuery(img) == 0) {
    piImgGetQueryRespOut resp{};
    while (imgGetNextResp(img, &resp) == PI_IMG_RC_MORE) {
      if (!appendLine(head, tail, newElement(resp.fsName))) {
        noMemory = true;
        break;
      }
      resp = piImgGetQueryRespOut{};
    }
    imgEndQuery(img);
  }
  if (opened) imgClose(img);
  // The plug-in is not terminated here: that would end the image backups and restores
  // other connections may be running.
  delete_ImageObject(img);
  if (noMemory) {
    listElementListDelete(head);
    return nullptr;
  }
  return head;
}

int optionCommonClass::getMCInfo(osListElement_t** list, char** defaultMC) {
  if (list) *list = nullptr;
  ZcgAppState* state = gSoup.currentState();
  Sess_o* sess = state ? state->cgGetCurrentSession() : nullptr;
  policyObject_t* policy = sess ? sess->sessGetPolicyObject() : nullptr;
  if (!policy || !policy->psqGetPolHdr || !policy->psqGetMCList) return -1;
  pmPolicyHdr* header = policy->psqGetPolHdr(policy, 0);
  if (!header) return -1;
  if (defaultMC && *defaultMC && header->defMCName)
    snprintf(*defaultMC, kGuiDefaultMcSize, "%s", header->defMCName);
  char** names = policy->psqGetMCList(policy, 0);
  osListElement_t* tail = nullptr;
  int rc = 0;
  for (char** n = names; n && *n; ++n) {
    osListElement_t* e = newElement(*n);
    if (!e) {
      rc = RC_NO_MEMORY;
      break;
    }
    if (tail) tail->next = e;
    else if (list) *list = e;
    tail = e;
  }
  free(names);
  return rc;
}

int optionCommonClass::getDirMCList(char*** list) {
  if (list) *list = nullptr;
  return 0;
}

DomainEntryList* optionCommonClass::getDomainNotFoundList(DomainEntryList* domain, osListElement_t** lists) {
  if (!domain || !lists || !lists[0]) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optionCommonClass::getDomainNotFoundList exit, nothing to search\n");
    return nullptr;
  }
  DomainEntryList* out = nullptr;
  for (DomainEntryList* d = domain; d; d = d->next) {
    if (!d->name[0]) continue;
    bool found = false;
    for (osListElement_t** l = lists; *l && !found; ++l)
      for (osListElement_t* e = *l; e && !found; e = e->next)
        if (e->text && strstr(e->text, d->name)) found = true;
    if (!found) {
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Adding %s into DomainNotFoundList\n", d->name);
      optAppendName(&out, d->name);
    }
  }
  return out;
}

void optionCommonClass::printLogFrame(optLogFrame* f) {
  if (!f) return;
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "   Log Frame:\n");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      pathFileName size %d mask 0x%x name >%s<\n", f->pathFileNameSize,
           f->pathFileNameBitMask, f->pathFileName);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      pruned %s retention days %d min %d max %d\n", f->pruned ? "yes" : "no",
           f->retentionDays, f->retentionDaysMin, f->retentionDaysMax);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      mask 0x%x save %s\n", f->retentionBitMask, f->save ? "yes" : "no");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      enable Wrap  %s\n", f->enableWrap ? "yes" : "no");
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      Max Log Size %d min %d max %d\n", f->maxLogSize, f->maxLogSizeMin,
           f->maxLogSizeMax);
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "   max LogSize Bit Mask 0x%x\n", f->maxLogSizeBitMask);
}

namespace {

// One line per entry of the list, or one NULL line for none.
void printLines(const ListAt& at, const Rec& r) {
  auto each = [](const auto* list, auto line) {
    if (!list) TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      NULL\n");
    for (const auto* e = list; e; e = e->next) TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "      >%s< \n", line(e));
  };
  auto textOf = [](const auto* e) { return e->text ? e->text : ""; };
  if (const auto* os = std::get_if<osListElement_t* Rec::*>(&at)) each(r.**os, textOf);
  else if (const auto* le = std::get_if<listElement_t* Rec::*>(&at)) each(r.**le, textOf);
  else if (const auto* names = std::get_if<DomainEntryList* Rec::*>(&at))
    each(r.**names, [](const DomainEntryList* e) { return e->name; });
}

}  // namespace

void optionCommonClass::printField(const GuiField& f, optCommonGuiData& r) {
#define T(...) TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, __VA_ARGS__)
  const uint16_t mask = f.mask ? r.*f.mask : 0;
  const long long value = f.value ? f.value(r) : 0;
  const char* text = f.text ? f.text(r) : nullptr;
  if (!text) text = "";
  switch (f.show) {
    case Show::None:
      break;
    case Show::Heading:
      T("%s\n", f.name);
      break;
    case Show::Text:
      T("   %s size %d mask 0x%x value >%s<\n", f.name, f.size ? r.*f.size : f.width, mask,
        text);
      break;
    case Show::Plain:
      T("   %s mask 0x%x value >%s<\n", f.name, mask, text);
      break;
    case Show::Range: {
      const long long min = f.fixed ? f.fixed->min : f.min ? f.min(r) : 0;
      const long long max = f.fixed ? f.fixed->max : f.max ? f.max(r) : 0;
      T("   %s value %lld min %lld max %lld mask 0x%x\n", f.name, value, min, max, mask);
      break;
    }
    case Show::Number:
      T("   %s value %lld mask 0x%x\n", f.name, value, mask);
      break;
    case Show::Flag:
      T("   %s %s mask 0x%x\n", f.name, value ? "yes" : "no", mask);
      break;
    case Show::Radio:
      T("   %s %s mask 0x%x\n", f.name,
        value >= 0 && value < static_cast<long long>(f.words.size()) ? f.words[static_cast<size_t>(value)].shown
                                                                      : "unknown",
        mask);
      break;
    case Show::Secret:
      T("   %s mask 0x%x value %s\n", f.name, mask, text[0] ? "set" : "not set");
      break;
    case Show::Lines:
      T("   %s:\n", f.name);
      printLines(f.list, r);
      break;
    case Show::LogFrame:
      printLogFrame(&(r.*f.frame));
      break;
    case Show::Custom:
      f.custom(*this, r);
      break;
  }
#undef T
}

void optionCommonClass::printCommonGuiData(optCommonGuiData* r) {
  if (!r || !TR_CONFIG) return;
  for (const GuiField& f : guiFields()) printField(f, *r);
}

int optionCommonClass::compareStmtList(osListElement_t* a, osListElement_t* b) { return !a && !b; }
int optionCommonClass::compareStmtList(listElement_t*, listElement_t*) { return 1; }
void optionCommonClass::deleteStmtList(osListElement_t* list) { listElementListDelete(list); }

int optionCommonClass::updateClientData(clientOptions* o, optCommonGuiData* r) {
  if (!o || !r) return 0;
  // The agent never sets the refresh options; only the values a refresh reads back.
  copyField(o->nodeName, r->nodeName);
  copyField(o->serverName, r->serverName);
  copyField(o->tcpServerAddress, r->tcpServerAddress);
  o->tcpPort = r->tcpPort;
  return 1;
}

void optionCommonClass::refuse(const char* format, ...) {
  char text[2400];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  refusals.emplace_back(text);
  trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "%s\n", text);
}
