// The panels of the options document: each writes its page of the option record as one
// element and reads it back.  Children follow the document's order; numbers that travel
// in another unit than the record holds are converted both ways.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "common/nls/nlcat.h"
#include "common/opt/optrewrite.h"
#include "common/opt/optstore.h"
#include "common/ut/llist.h"
#include "common/ut/trace.h"
#include "diagent/common/options/doptpanel.h"
#include "diagent/common/options/dopttrace.h"
#include "diagent/common/options/psusers.h"

namespace {

// A number the record holds in kilobytes (bytes for the gap size), written in the unit the
// unit index names: 2 divides by 1024, 3 by 1048576.
unsigned int inUnit(uint64_t value, int unit) {
  // Units 0 and 1 and any other index fall through to the last line and leave the value as it is.
  // Integer division drops the remainder, so 25600 in unit 2 is written as 25 and 26000 as 25 too.
  // Values stored by storeInUnit are whole multiples of the scale and come out exactly as they
  // were read.
  if (unit == 2) return static_cast<unsigned int>(value / 1024);
  if (unit == 3) return static_cast<unsigned int>(value / 1048576);
  // The result is 32 bits wide while the record value may be 64, so the value after division has
  // to fit an unsigned int.
  return static_cast<unsigned int>(value);
}

// The read value back in the record's unit.  A product the field cannot hold is refused
// with a message and the field keeps its value (result false): cut to the field's bits the
// limit would be another value than the GUI sent.
template <class T>
bool storeInUnit(const std::string& name, const std::string& text, uint64_t read, int unit, T& field) {
  // The scale mirrors inUnit: the same unit index has to give the same factor in both, or a value
  // written and read back unchanged would come back as a different limit.
  const uint64_t scale = unit == 2 ? 1024 : unit == 3 ? 1048576 : 1;
  const uint64_t most = static_cast<uint64_t>(std::numeric_limits<T>::max());
  // The limit is divided instead of multiplying the read value, because the product itself could
  // wrap past 64 bits and look small. For a 32-bit unsigned field and unit 3, most / scale is
  // 4294967295 / 1048576 = 4095: 4095 gives 4293918720 and fits, while 4096 would give 4294967296
  // and is refused.
  if (read > most / scale) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "The value %.40s of %s is outside its range 0 to %llu; it is unchanged\n",
                 text.c_str(), name.c_str(), static_cast<unsigned long long>(most));
    // A refusal here is reported to the caller but is not added to tRefusedChoices, which counts
    // choices and not amounts. The caller uses the false result to put the unit back.
    return false;
  }
  // The check above guarantees that the product fits T, so this cast cannot change the value.
  field = static_cast<T>(read * scale);
  return true;
}

// True when the named child is there and says available="yes" (the position stays).
bool isAvailable(const cXML_Utility& xml, const std::string& name) {
  // EnterAvailable moves the document's position into the child when it returns true, and the
  // caller then has to leave it again. On false there is nothing to leave, so the early return
  // must not deactivate anything.
  if (!DOptPanelBase::EnterAvailable(xml, name)) return false;
  xml.DeactivateNode();
  return true;
}

// A snapshot idle wait read in seconds (unit 4) back in milliseconds; one whose
// milliseconds the field cannot hold is refused with a message and the field keeps before.
void scaleWait(const std::string& name, int32_t unit, int32_t before, int32_t& field) {
  // Unit 4 is the one that means seconds here. With another unit the field already holds what the
  // document gave, and it is stored without conversion.
  if (unit != 4) return;
  // The multiplication is done in 64 bits because it can pass the 32-bit range: 2147483 seconds
  // give 2147483000 and fit, while 2147484 give 2147484000, which is above 2147483647 and is
  // refused. That is why the message states the limits divided by 1000.
  const int64_t v = static_cast<int64_t>(field) * 1000;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "The value %d of %s is outside its range %d to %d; it is unchanged\n",
                 static_cast<int>(field), name.c_str(), std::numeric_limits<int32_t>::min() / 1000,
                 std::numeric_limits<int32_t>::max() / 1000);
    // By now the caller has already read the seconds into the field, so refusing means writing the
    // earlier milliseconds back. Returning alone would leave a count of seconds in a field held in
    // milliseconds.
    field = before;
    return;
  }
  field = static_cast<int32_t>(v);
}

// The number of choices of the choice lists.
constexpr unsigned kAutoFsRenameChoices = 3;     // NO, YES, PROMPT
// These constants are counts, one more than the highest selection, and are tested with >=. The
// kLast constants further down are the highest accepted values themselves and are tested with >.
// Mixing the two forms moves a limit by one.
constexpr unsigned kSessionInitChoices = 2;      // CLIENT, SERVERONLY
constexpr unsigned kSslRequiredChoices = 4;
// The NLS lists the document shows, and the selections the options file can hold (a
// selection stands for DATEFORMAT 1 to 7, TIMEFORMAT 1 to 5, NUMBERFORMAT 1 to 6: one the
// agent wrote past its short list reads back as itself; one past these would be written
// as another format).
constexpr unsigned kDateList = 4, kTimeList = 3, kNumberList = 5;
// Reading uses these larger counts and writing uses the list lengths above. A date selection of 5
// is accepted back although the date list written has 4 entries, while 7 is refused because the
// count is 7.
constexpr unsigned kDateFormats = 7, kTimeFormats = 5, kNumberFormats = 6;

// The choices refused while this thread reads a document (DOptCommonGuiData counts them).
thread_local unsigned tRefusedChoices = 0;

// A choice's selection: 0 when the element is missing or unavailable; a selection outside
// 0 to count - 1 (one past 64 bits too) is refused with a message and the field keeps its
// value, rather than standing for another choice.
template <class T>
void readSelection(const cXML_Utility& xml, const std::string& name, T& field, uint64_t count) {
  // The value is read in 64 bits and its text is kept beside it, so that a huge number is not cut
  // down to a valid selection and the message can show what the document really said.
  uint64_t v = 0;
  std::string text;
  if (!DOptPanelBase::ReadWide(xml, name, v, &text)) {
    // A missing selection sets the field to 0, the first choice. This differs from readChoice and
    // ReadNlsRadio, which leave the field alone when the element is not there.
    field = 0;
    return;
  }
  // The count has to be at least 1, since the message prints count - 1 as an unsigned number. With
  // a count of 3, selections 0, 1 and 2 pass and 3 is refused.
  if (v >= count) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "The value %.40s of %s is outside its range 0 to %llu; it is unchanged\n",
                 text.c_str(), name.c_str(), static_cast<unsigned long long>(count - 1));
    // The counter belongs to the thread, so a panel read deep inside the call chain can add to it
    // without being handed the document object. DOptCommonGuiData clears it before the panels are
    // read and copies it afterwards.
    ++tRefusedChoices;
    return;
  }
  field = static_cast<T>(v);
}

// A choice read as a number: one outside 0 to last is refused with a message and the field
// keeps its value, rather than being written as another choice or dropped.
template <class T, class V>
bool storeChoice(const std::string& name, V read, T& field, long long last) {
  // Widening first lets one test serve signed and unsigned readers. An int of -1 stays -1 and
  // fails the lower bound, while an unsigned 4294967295 stays that large and fails the upper one
  // instead of turning into -1.
  const long long v = static_cast<long long>(read);
  if (v < 0 || v > last) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "The value %lld of %s is outside its range 0 to %lld; it is unchanged\n",
                 v, name.c_str(), last);
    ++tRefusedChoices;
    // The result matters to callers whose choice is the unit of another number: false tells them
    // that the number has no accepted unit and must not be scaled.
    return false;
  }
  field = static_cast<T>(v);
  return true;
}

// The last choice of the lists read as numbers.
constexpr long long kLastUnit = 3;  // 0 and 1 kilobytes, 2 megabytes, 3 gigabytes
// This and the other kLast constants are inclusive. A last value of 5 admits six values, 0 to 5,
// and 6 is refused by storeChoice.
constexpr long long kLastWaitUnit = 5;  // 4 seconds (held in milliseconds), 5 milliseconds, the others seconds
constexpr long long kLastClientView = 1, kLastAutoDeploy = 2, kLastZirMode = 3, kLastReplace = 2;
constexpr long long kLastSchedMode = 1, kLastSnapImageRadio = 4, kLastSnapFsRadio = 3;
constexpr long long kLastPasswordAccess = 1, kLastEncryptKey = 2, kLastEncryptType = 2, kLastOptionFormat = 1;
constexpr long long kLastFileSpaceSelection = 1, kLastMemoryEfficient = 2;
// These go further than the ranges DOptVmBackupPanel::WriteToXML states for the same elements, 0
// to 2 and 0 to 1. A backup type of 3 or 4 or a full type of 2 in a document is therefore accepted
// on reading.
constexpr long long kLastVmBackupType = 4, kLastVmFullType = 2;  // the options file's words by value
constexpr unsigned kCommMethods = 5;

}  // namespace

// A value read through a copy: a missing or unavailable element stores 0.
#define readThroughCopy(xml, name, field) \
  do {                                    \
    int copy_ = 0;                        \
    ReadInt(xml, name, copy_);         \
    field = copy_;                        \
  } while (0)

// A choice read through a copy (a missing or unavailable element stores 0); one outside
// 0 to last is refused and the field keeps its value.
#define readChoiceThroughCopy(xml, name, field, last) \
  do {                                                \
    int copy_ = 0;                                    \
    ReadInt(xml, name, copy_);                        \
    storeChoice(name, copy_, field, last);            \
  } while (0)

// A choice read in place (a missing or unavailable element leaves the field): the result
// says whether the field holds what the document gave or had.
#define readChoice(reader, xml, name, field, last)    \
  [&] {                                               \
    auto copy_ = field;                               \
    reader(xml, name, copy_);                         \
    return storeChoice(name, copy_, field, last);     \
  }()

// A nested frame read from its own element, when the element is there.
#define readFrame(xml, name, part)                \
  do {                                            \
    cXML_Utility view_ = xml.GetNodeByName(name); \
    if (!view_.GetNodeName().empty()) {           \
      DOptLogFrame frame_(part, view_);           \
    }                                             \
  } while (0)

// ---- GeneralPanel

DOptGeneralPanel::DOptGeneralPanel(optGeneralPanel& part) : p(part), errorLog(part.errorLog) {}

// Constructing the object is the read. The member p refers to the caller's record, so the values
// stay there when the short-lived panel object is gone. Fields are stored one after the other, and
// a refused value does not undo those already taken.
DOptGeneralPanel::DOptGeneralPanel(optGeneralPanel& part, const cXML_Utility& xml) : p(part), errorLog(part.errorLog) {
  DOPT_ENTER_EXIT("DOptGeneralPanel::DOptGeneralPanel", nullptr);
  ReadString(xml, coStrNodeName, p.nodeName);
  ReadString(xml, coStrAsNodeName, p.asNodeName);
  ReadBool(xml, coStrTreeViewAfterBackup, p.treeViewAfterBackup);
  // The element is named for skipping and the field for using, yet the value is carried unchanged
  // here and in WriteToXML. A negation added on one side alone would flip the setting with each
  // pass through the document. The next element works the same way.
  ReadBool(xml, coStrSkipNTPermissions, p.useNtPermissions);
  ReadBool(xml, coStrSkipNTSecurityCRC, p.useNtSecurityCrc);
  ReadBool(xml, coStrPromptBefMnt, p.tapePrompt);
  // The limit cannot be stored as soon as it is read, because its scale depends on the unit
  // element that is read after it. It waits in a local together with its text, which is needed for
  // the messages.
  uint64_t limit = 0;
  std::string limitText;
  const bool limitRead =
      ReadWide(xml, coStrMaxTxnByteLimit, limit, &limitText, static_cast<uint64_t>(p.txnByteLimitMin));
  // A limit in a unit that is refused is refused with it; a refused limit keeps its unit.
  const int32_t limitUnitBefore = p.txnByteLimitExtra;
  // The unit is stored in the record at this point, before the limit has been checked. If the
  // document has no unit element, the record's present unit stays and is used to scale the limit.
  // The result is false when the unit is outside 0 to 3.
  const bool unitTaken = readChoice(ReadInt, xml, coStrMaxTxnByteLimitUnit, p.txnByteLimitExtra, kLastUnit);
  // Without an accepted unit the number could mean kilobytes, megabytes or gigabytes, so the limit
  // is dropped with a message even though it could be read.
  if (limitRead && !unitTaken)
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "The value %.40s of %s is refused with its unit; it is unchanged\n",
                 limitText.c_str(), coStrMaxTxnByteLimit.c_str());
  // With unit 2 a limit of 25 is stored as 25 * 1024 = 25600, which inUnit turns back into 25. If
  // the limit is too large, the new unit has already been stored and is put back here, so that the
  // record does not pair the old limit with the unit of a refused one.
  if (limitRead && unitTaken &&
      !storeInUnit(coStrMaxTxnByteLimit, limitText, limit, p.txnByteLimitExtra, p.txnByteLimit))
    p.txnByteLimitExtra = limitUnitBefore;
  readFrame(xml, coStrErrorLog, p.errorLog);
  {
    // The name is read through a local buffer of the same size that first receives the current
    // name. If the read writes nothing, the copy back restores the same bytes. Without the first
    // memcpy the record would receive uninitialised memory in that case.
    char server[sizeof p.serverName];
    memcpy(server, p.serverName, sizeof server);
    ReadString(xml, coStrServerName, server);
    memcpy(p.serverName, server, sizeof server);
  }
  ReadString(xml, coStrDefaultServerName, p.defaultServer);
  ReadString(xml, coStrMigrateServerName, p.migrateServer);
  // This stores 0 when the selection is missing, so a general panel without that element resets
  // the choice instead of keeping it.
  ReadAutoFsRename(xml);
  ReadBool(xml, coStrEnableLANFree, p.enableLanFree);
  ReadInt(xml, coStrResourceUtilization, p.resourceUtilization, 1);
  // The two macros treat absence differently: this one starts from a copy of 0, so a missing
  // client view becomes 0, while readChoice for the auto deploy setting below starts from the
  // field and keeps its value.
  readChoiceThroughCopy(xml, coStrClientView, p.clientView, kLastClientView);
  ReadString(xml, coStrStagingDirectory, p.stagingDirectory);
  readChoice(ReadInt, xml, coStrAutoDeploy, p.autodeploy, kLastAutoDeploy);
  // The flag is set on each read of this panel, whether or not the document held a server name or
  // changed it.
  p.serverNameForceToWrite = 1;
}

void DOptGeneralPanel::SaveAutoFsRename(cXML_Utility& xml, const std::string& listName, const std::string& selName,
                                        int count, int selected, unsigned short mask) {
  DOPT_ENTER_EXIT("DOptGeneralPanel::SaveAutoFsRename", nullptr);
  // The final argument is true here, while the wrappers for session initiation, SSL and the NLS
  // lists pass false to the same SaveChoice.
  SaveChoice(xml, listName, selName, static_cast<unsigned int>(count), selected, mask, true);
}

void DOptGeneralPanel::ReadAutoFsRename(const cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptGeneralPanel::ReadAutoFsRename", nullptr);
  // The list element written by SaveAutoFsRename is not consulted. The selection's position alone
  // decides, so the order of the choices has to be the same on both sides: 0 for NO, 1 for YES and
  // 2 for PROMPT.
  readSelection(xml, coStrAutoFsRenameItemSelected, p.autoFsRename, kAutoFsRenameChoices);
}

void DOptGeneralPanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptGeneralPanel::WriteToXML", nullptr);
  // The new element becomes the current position, so the Save calls that follow add their elements
  // inside it. The DeactivateNode at the end has to match this call, or the next panel would be
  // nested in this one.
  xml.CreateAndActivateNewElement(coStrGeneralPanel);
  SaveString(xml, coStrNodeName, p.nodeName, p.nodeNameSize, p.nodeNameBitMask, 0, 0);
  SaveString(xml, coStrAsNodeName, p.asNodeName, p.asNodeNameSize, p.asNodeNameBitMask, 0, 0);
  SaveBool(xml, coStrTreeViewAfterBackup, p.treeViewAfterBackup, p.treeViewAfterBackupBitMask, 0);
  SaveBool(xml, coStrSkipNTPermissions, p.useNtPermissions, p.skipNtPermissionsBitMask, 0);
  SaveBool(xml, coStrSkipNTSecurityCRC, p.useNtSecurityCrc, p.skipNtSecurityCrcBitMask, 0);
  SaveBool(xml, coStrPromptBefMnt, p.tapePrompt, p.tapePromptBitMask, 0);
  // The limit is written in the unit the record names, and that unit follows as its own element.
  // The two share one bit mask because neither can be read correctly without the other.
  SaveUInt(xml, coStrMaxTxnByteLimit, inUnit(p.txnByteLimit, p.txnByteLimitExtra), p.txnByteLimitMin,
           p.txnByteLimitMax, p.txnByteLimitBitMask);
  SaveInt(xml, coStrMaxTxnByteLimitUnit, p.txnByteLimitExtra, 0, 3, p.txnByteLimitBitMask);
  // The error log frame was bound to part.errorLog in the constructor, so it writes the same
  // storage that readFrame fills. The element name is passed in because the scheduler panel writes
  // its own log with the same class.
  errorLog.WriteToXML(xml, coStrErrorLog);
  SaveString(xml, coStrServerName, p.serverName, 65, 1, 0, 0);
  SaveString(xml, coStrDefaultServerName, p.defaultServer, 65, 1, 0, 0);
  SaveString(xml, coStrMigrateServerName, p.migrateServer, 65, 1, 0, 0);
  SaveAutoFsRename(xml, coStrAutoFsRename, coStrAutoFsRenameItemSelected, kAutoFsRenameChoices, p.autoFsRename,
                   p.autoFsRenameBitMask);
  SaveBool(xml, coStrEnableLANFree, p.enableLanFree, p.enableLanFreeBitMask, 0);
  SaveInt(xml, coStrResourceUtilization, p.resourceUtilization, 1, 100, p.resourceUtilizationBitMask);
  SaveInt(xml, coStrClientView, p.clientView, 0, 1, p.clientViewBitMask);
  SaveString(xml, coStrStagingDirectory, p.stagingDirectory, p.stagingDirectorySize, p.stagingDirectoryBitMask, 0, 1);
  SaveInt(xml, coStrAutoDeploy, p.autodeploy, 0, 2, p.autodeployBitMask);
  xml.DeactivateNode();
}

// ---- LogFrame

DOptLogFrame::DOptLogFrame(optLogFrame& part, const cXML_Utility& xml) : p(part) {
  // The document passed in is a view of the frame's own element. The error log and the schedule
  // log use the same child names, and it is this view that keeps their values apart.
  DOPT_ENTER_EXIT("DOptLogFrame::DOptLogFrame", nullptr);
  ReadString(xml, coStrPathFileName, p.pathFileName);
  ReadBool(xml, coStrPruneOldEntries, p.pruned);
  ReadUInt(xml, coStrRetentionDays, p.retentionDays);
  ReadBool(xml, coStrSavePrunedEntries, p.save);
  ReadBool(xml, coStrEnableWrap, p.enableWrap);
  ReadInt(xml, coStrMaxLogSize, p.maxLogSize);
}

// The caller chooses the element name, and the reader must look the frame up under the same one:
// coStrErrorLog in the general panel and coStrSchedLog in the scheduler panel.
void DOptLogFrame::WriteToXML(cXML_Utility& xml, const std::string& name) {
  DOPT_ENTER_EXIT("DOptLogFrame::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(name);
  SaveString(xml, coStrPathFileName, p.pathFileName, p.pathFileNameSize, p.pathFileNameBitMask, 0, 1);
  // The prune, save and wrap flags are written with a constant mask of 1, while the path, the
  // retention days and the size take theirs from the record. The mask therefore cannot switch
  // these three flags off.
  SaveBool(xml, coStrPruneOldEntries, p.pruned, 1, 0);
  SaveUInt(xml, coStrRetentionDays, p.retentionDays, p.retentionDaysMin, p.retentionDaysMax, p.retentionBitMask);
  SaveBool(xml, coStrSavePrunedEntries, p.save, 1, 0);
  SaveBool(xml, coStrEnableWrap, p.enableWrap, 1, 0);
  SaveUInt(xml, coStrMaxLogSize, p.maxLogSize, p.maxLogSizeMin, p.maxLogSizeMax, p.maxLogSizeBitMask);
  xml.DeactivateNode();
}

// ---- CmdLinePanel

DOptCmdLinePanel::DOptCmdLinePanel(optCmdLinePanel& part, const cXML_Utility& xml) : p(part) {
  DOPT_ENTER_EXIT("DOptCmdLinePanel::DOptCmdLinePanel", nullptr);
  ReadBool(xml, coStrProcessInfoDisplay, p.verbose);
  ReadBool(xml, coStrScrollToEnd, p.scrollPrompt);
  ReadInt(xml, coStrScrollLines, p.scrollLines);
}

void DOptCmdLinePanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptCmdLinePanel::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrCmdLinePanel);
  SaveBool(xml, coStrProcessInfoDisplay, p.verbose, p.verboseBitMask, 0);
  SaveBool(xml, coStrScrollToEnd, p.scrollPrompt, p.scrollToEndBitMask, 0);
  // The limits of the line count come from the record and are passed along with the value. The
  // read side stores the number without checking it against them.
  SaveInt(xml, coStrScrollLines, p.scrollLines, p.scrollLinesMin, p.scrollLinesMax, p.scrollLinesBitMask);
  xml.DeactivateNode();
}

// ---- WebClientPanel

DOptWebClientPanel::DOptWebClientPanel(optWebClientPanel& part, const cXML_Utility& xml) : p(part) {
  DOPT_ENTER_EXIT("DOptWebClientPanel::DOptWebClientPanel", nullptr);
  ReadInt(xml, coStrHttpPort, p.httpPort);
  ReadInt(xml, coStrHttpsPort, p.httpsPort);
  ReadInt(xml, coStrZirPort, p.zirPort);
  ReadInt(xml, coStrAgentPort, p.agentPort);
  ReadBool(xml, coStrRevokeRemoteAccess, p.revokeRemoteAccess);
  // The mode is a choice, so a value outside 0 to 3 is refused and counted, whereas the port
  // numbers above are stored as they are read. A missing mode keeps the record's value.
  readChoice(ReadUInt, xml, coStrZirMode, p.zirMode, kLastZirMode);
}

void DOptWebClientPanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptWebClientPanel::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrWebClientPanel);
  SaveInt(xml, coStrHttpPort, p.httpPort, p.httpPortMin, p.httpPortMax, p.httpPortBitMask);
  SaveInt(xml, coStrHttpsPort, p.httpsPort, p.httpsPortMin, p.httpsPortMax, p.httpsPortBitMask);
  // The HTTP and HTTPS ports each have a mask of their own, but this port and the agent port share
  // webPortsBitMask, so a change of that mask affects both elements.
  SaveInt(xml, coStrZirPort, p.zirPort, p.zirPortMin, p.zirPortMax, p.webPortsBitMask);
  SaveInt(xml, coStrAgentPort, p.agentPort, p.agentPortMin, p.agentPortMax, p.webPortsBitMask);
  SaveBool(xml, coStrRevokeRemoteAccess, p.revokeRemoteAccess, p.revokeRemoteAccessBitMask, 0);
  SaveUInt(xml, coStrZirMode, p.zirMode, 0, 3, p.zirModeBitMask);
  xml.DeactivateNode();
}

// ---- BackupPanel

DOptBackupPanel::DOptBackupPanel(optBackupPanel& part, const cXML_Utility& xml) : p(part) {
  DOPT_ENTER_EXIT("DOptBackupPanel::DOptBackupPanel", nullptr);
  // The three domain lists go through ReadDomainEntry, and the virtual mount points through
  // ReadOsListElement, matching the Save calls in WriteToXML. A list has to keep the same pair of
  // helpers on both sides, since the helpers decide how its entries are laid out.
  ReadDomainEntry(xml, coStrDomainList, coStrListEntry, p.domainList);
  ReadDomainEntry(xml, coStrDomainRemoveList, coStrListEntry, p.domainRemoveList);
  ReadDomainEntry(xml, coStrImgDomainList, coStrListEntry, p.imageDomainList);
  ReadOsListElement(xml, coStrVirtualMountPointList, coStrListEntry, p.virtualMountPointList);
  ReadBool(xml, coStrCompressObjects, p.compression);
  ReadBool(xml, coStrContinueCompression, p.compressAlways);
  ReadBool(xml, coStrDomainAllLocal, p.domainAllLocal);
  ReadBool(xml, coStrDomainLoopback, p.domainAllLofs);
  ReadBool(xml, coStrDomainAutoLoopback, p.domainAllAutoLofs);
  ReadBool(xml, coStrDomainAutoNfs, p.domainAllAutoNfs);
  ReadBool(xml, coStrDomainNfs, p.domainAllNfs);
  ReadBool(xml, coStrMemoryEfficientIncr, p.memoryEfficientBackup);
  ReadBool(xml, coStrBackupRegistry, p.backupRegistry);
  ReadBool(xml, coStrPreserveLastAccessDate, p.preserveLastAccessDate);
  ReadBool(xml, coStrResetArchiveAttribute, p.resetArchiveAttribute);
  ReadBool(xml, coStrDecryptEfs, p.efsDecrypt);
  ReadInt(xml, coStrRetryFile, p.changingRetries);
  ReadInt(xml, coStrIncrThreshold, p.incrThreshold);
  ReadBool(xml, coStrDeltaCompress, p.subfileBackup);
  ReadString(xml, coStrCachePath, p.subfileCachePath);
  ReadInt(xml, coStrCacheSize, p.subfileCacheSize);
  ReadBool(xml, coStrBackupOnlyAFSMountpoint, p.afsBackupMntPnt);
  ReadBool(xml, coStrBackupOnlyDFSMountpoint, p.dfsBackupMntPnt);
  ReadBool(xml, coStrBackupSymlinkedFiles, p.backupSymlinkedFiles);
  ReadBool(xml, coStrArchiveSymlinkedFiles, p.archSymlinkAsFile);
  ReadBool(xml, coStrClusterNode, p.clusterNode);
  ReadString(xml, coStrClusterOptFile, p.optionsFilePath);
}

void DOptBackupPanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptBackupPanel::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrBackupPanel);
  // The local, network, removable and raw volume lists are sent to the GUI for display. The
  // constructor does not read them back, so changes made to them in the document have no effect on
  // the record.
  SaveOsListElement(xml, coStrLocalFileSpaceList, coStrListEntry, p.localFileSpaceList, 1, 1024, 1);
  SaveOsListElement(xml, coStrNetworkFileSpaceList, coStrListEntry, p.networkFileSpaceList, 1, 1024, 1);
  SaveOsListElement(xml, coStrRemovableFileSpaceList, coStrListEntry, p.removableFileSpaceList, 1, 1024, 1);
  SaveOsListElement(xml, coStrRawVolumeList, coStrListEntry, p.rawVolumeList, 1, 1024, 1);
  SaveDomainEntry(xml, coStrDomainList, coStrListEntry, p.domainList, p.domainBitMask, 1);
  // The domain list and the list of removed domains share domainBitMask, so they are offered or
  // withheld together.
  SaveDomainEntry(xml, coStrDomainRemoveList, coStrListEntry, p.domainRemoveList, p.domainBitMask, 1);
  // The domains not found are written for information, with a constant mask of 1. The reading
  // constructor has no counterpart for them.
  SaveDomainEntry(xml, coStrDomainNotFoundList, coStrListEntry, p.domainNotFoundList, 1, 1);
  SaveDomainEntry(xml, coStrImgDomainList, coStrListEntry, p.imageDomainList, p.imageDomainBitMask, 1);
  SaveOsListElement(xml, coStrVirtualMountPointList, coStrListEntry, p.virtualMountPointList, p.virtualMountPointListBitMask, 1024, 1);
  SaveBool(xml, coStrCompressObjects, p.compression, p.compressionBitMask, 0);
  SaveBool(xml, coStrContinueCompression, p.compressAlways, p.compressAlwaysBitMask, 0);
  SaveBool(xml, coStrDomainAllLocal, p.domainAllLocal, 1, 0);
  SaveBool(xml, coStrDomainLoopback, p.domainAllLofs, 1, 0);
  SaveBool(xml, coStrDomainAutoLoopback, p.domainAllAutoLofs, 1, 0);
  SaveBool(xml, coStrDomainAutoNfs, p.domainAllAutoNfs, 1, 0);
  SaveBool(xml, coStrDomainNfs, p.domainAllNfs, 1, 0);
  SaveBool(xml, coStrMemoryEfficientIncr, p.memoryEfficientBackup, p.memoryEfficientBackupBitMask, 0);
  SaveBool(xml, coStrBackupRegistry, p.backupRegistry, p.backupRegistryBitMask, 0);
  SaveBool(xml, coStrPreserveLastAccessDate, p.preserveLastAccessDate, p.preserveLastAccessDateBitMask, 0);
  SaveBool(xml, coStrResetArchiveAttribute, p.resetArchiveAttribute, p.resetArchiveAttributeBitMask, 0);
  SaveBool(xml, coStrDecryptEfs, p.efsDecrypt, p.efsDecryptBitMask, 0);
  SaveInt(xml, coStrRetryFile, p.changingRetries, p.changingRetriesMin, p.changingRetriesMax, p.changingRetriesBitMask);
  SaveInt(xml, coStrIncrThreshold, p.incrThreshold, p.incrThresholdMin, p.incrThresholdMax, p.incrThresholdBitMask);
  SaveBool(xml, coStrDeltaCompress, p.subfileBackup, p.subfileBackupBitMask, 0);
  SaveString(xml, coStrCachePath, p.subfileCachePath, 1023, p.subfileCachePathBitMask, 0, 0);
  SaveInt(xml, coStrCacheSize, p.subfileCacheSize, p.subfileCacheSizeMin, p.subfileCacheSizeMax, p.subfileCacheSizeBitMask);
  SaveBool(xml, coStrBackupOnlyAFSMountpoint, p.afsBackupMntPnt, p.afsBackupMntPntBitMask, 0);
  SaveBool(xml, coStrBackupOnlyDFSMountpoint, p.dfsBackupMntPnt, p.dfsBackupMntPntBitMask, 0);
  SaveBool(xml, coStrBackupSymlinkedFiles, p.backupSymlinkedFiles, p.backupSymlinkedFilesBitMask, 0);
  SaveBool(xml, coStrArchiveSymlinkedFiles, p.archSymlinkAsFile, p.archSymlinkAsFileBitMask, 0);
  SaveBool(xml, coStrClusterNode, p.clusterNode, p.clusterNodeBitMask, 0);
  SaveString(xml, coStrClusterOptFile, p.optionsFilePath, p.optionsFilePathSize, p.optionsFilePathBitMask, 0, 0);
  xml.DeactivateNode();
}

// ---- RestorePanel

DOptRestorePanel::DOptRestorePanel(optRestorePanel& part, const cXML_Utility& xml) : p(part) {
  DOPT_ENTER_EXIT("DOptRestorePanel::DOptRestorePanel", nullptr);
  // A restore panel without this element sets the replace choice to 0, because the number is read
  // through a copy that starts at 0. A value above 2 is refused and the earlier choice stays.
  readChoiceThroughCopy(xml, coStrReplaceRadio, p.replace, kLastReplace);
  ReadBool(xml, coStrReplaceReadOnlyFiles, p.replaceReadOnly);
  ReadBool(xml, coStrDoSparseFile, p.makeSparseFile);
}

void DOptRestorePanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptRestorePanel::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrRestorePanel);
  SaveInt(xml, coStrReplaceRadio, p.replace, 0, 2, p.replaceBitMask);
  SaveBool(xml, coStrReplaceReadOnlyFiles, p.replaceReadOnly, p.replaceReadOnlyBitMask, 0);
  SaveBool(xml, coStrDoSparseFile, p.makeSparseFile, p.makeSparseFileBitMask, 0);
  xml.DeactivateNode();
}

// ---- SchedulerPanel

DOptSchedModeFrame::DOptSchedModeFrame(optSchedModeFrame& part) : p(part) {}

// The frame reads from a view of its own element, which the scheduler panel looks up first. Its
// record part is the scheduler part itself seen as an optSchedModeFrame, so the values land
// directly in the scheduler's record.
DOptSchedModeFrame::DOptSchedModeFrame(optSchedModeFrame& part, const cXML_Utility& xml) : p(part) {
  DOPT_ENTER_EXIT("DOptSchedModeFrame::DOptSchedModeFrame", nullptr);
  readChoiceThroughCopy(xml, coStrSchedModeRadio, p.schedMode, kLastSchedMode);
  ReadInt(xml, coStrQueryHours, p.querySchedPeriod);
  ReadString(xml, coStrTcpClientAddress, p.tcpClientAddress);
  ReadInt(xml, coStrTcpClientPort, p.tcpClientPort);
  ReadSessionInit(xml);
}

void DOptSchedModeFrame::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptSchedModeFrame::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrSchedModeFrame);
  SaveInt(xml, coStrSchedModeRadio, p.schedMode, 0, 1, p.schedModeBitMask);
  SaveInt(xml, coStrQueryHours, p.querySchedPeriod, p.querySchedPeriodMin, p.querySchedPeriodMax,
          p.querySchedPeriodBitMask);
  SaveString(xml, coStrTcpClientAddress, p.tcpClientAddress, p.tcpClientAddressSize, p.tcpClientAddressBitMask, 0, 0);
  SaveInt(xml, coStrTcpClientPort, p.tcpClientPort, p.tcpClientPortMin, p.tcpClientPortMax, p.tcpClientPortBitMask);
  // The field serves directly as the position in the list. With the order CLIENT, SERVERONLY a
  // field of 0 selects the first entry and 1 the second, so the order of the choices cannot change
  // without a conversion on both sides.
  SaveSessionInit(xml, coStrSessionInit, coStrSessionInitItemSelected, kSessionInitChoices,
                  p.sessionInitiationServerOnly, p.sessionInitiationBitMask);
  xml.DeactivateNode();
}

void DOptSchedModeFrame::SaveSessionInit(cXML_Utility& xml, const std::string& listName, const std::string& selName,
                                         unsigned int count, unsigned int selected, unsigned short mask) {
  DOPT_ENTER_EXIT("DOptSchedModeFrame::SaveSessionInit", nullptr);
  SaveChoice(xml, listName, selName, count, static_cast<int>(selected), mask, false);
}

void DOptSchedModeFrame::ReadSessionInit(const cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptSchedModeFrame::ReadSessionInit", nullptr);
  // A missing or unavailable selection stores 0, which is CLIENT. The count of 2 keeps the field
  // to 0 or 1.
  readSelection(xml, coStrSessionInitItemSelected, p.sessionInitiationServerOnly, kSessionInitChoices);
}

// The mode frame is bound to the whole scheduler part and the log frame to its schedLog member.
// WriteToXML relies on both bindings, because it writes through these members and not through p.
DOptSchedulerPanel::DOptSchedulerPanel(optSchedulerPanel& part) : p(part), modeFrame(part), schedLog(part.schedLog) {}

DOptSchedulerPanel::DOptSchedulerPanel(optSchedulerPanel& part, const cXML_Utility& xml)
    : p(part), modeFrame(part), schedLog(part.schedLog) {
  DOPT_ENTER_EXIT("DOptSchedulerPanel::DOptSchedulerPanel", nullptr);
  {
    // An empty node name on the view means that the document has no such element, and then the
    // mode settings in the record are left as they are. When it is there, the frame object exists
    // just for the work its constructor does.
    cXML_Utility view = xml.GetNodeByName(coStrSchedModeFrame);
    if (!view.GetNodeName().empty()) DOptSchedModeFrame frame(part, view);
  }
  ReadInt(xml, coStrRetryPeriod, p.retryPeriod);
  ReadInt(xml, coStrMaxCmdRetries, p.maxCmdRetries);
  ReadString(xml, coStrPostSchedCmd, p.postSchedCmd);
  ReadBool(xml, coStrPostSchedCmdWait, p.postSchedCmdWait);
  ReadString(xml, coStrPreSchedCmd, p.preSchedCmd);
  ReadBool(xml, coStrPreSchedCmdWait, p.preSchedCmdWait);
  ReadBool(xml, coStrRunAsService, p.runAsService);
  ReadBool(xml, coStrBlockCmd, p.preSchedCmdBlocked);
  ReadBool(xml, coStrPostBlockCmd, p.postSchedCmdBlocked);
  ReadBool(xml, coStrSchedCmdDisabled, p.schedCmdDisabled);
  ReadBool(xml, coStrSchedRestRetrDisabled, p.schedRestRetrDisabled);
  ReadBool(xml, coStrSrvPrePostSchedDisabled, p.srvPrePostSchedDisabled);
  readFrame(xml, coStrSchedLog, p.schedLog);
}

void DOptSchedulerPanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptSchedulerPanel::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrSchedulerPanel);
  // The mode frame opens and closes its own element, so the position is back in the scheduler
  // panel when it returns and the settings after it become its siblings.
  modeFrame.WriteToXML(xml);
  SaveInt(xml, coStrRetryPeriod, p.retryPeriod, p.retryPeriodMin, p.retryPeriodMax, p.retryPeriodBitMask);
  SaveInt(xml, coStrMaxCmdRetries, p.maxCmdRetries, p.maxCmdRetriesMin, p.maxCmdRetriesMax, p.maxCmdRetriesBitMask);
  SaveString(xml, coStrPostSchedCmd, p.postSchedCmd, p.postSchedCmdSize, p.postSchedCmdBitMask, 0, 0);
  // The two wait flags and the two block flags are written with a constant mask of 1. The commands
  // they belong to carry masks from the record, so a command can be withheld while its flags are
  // still written.
  SaveBool(xml, coStrPostSchedCmdWait, p.postSchedCmdWait, 1, 0);
  SaveString(xml, coStrPreSchedCmd, p.preSchedCmd, p.preSchedCmdSize, p.preSchedCmdBitMask, 0, 0);
  SaveBool(xml, coStrPreSchedCmdWait, p.preSchedCmdWait, 1, 0);
  SaveBool(xml, coStrRunAsService, p.runAsService, p.runAsServiceBitMask, 0);
  SaveBool(xml, coStrBlockCmd, p.preSchedCmdBlocked, 1, 0);
  SaveBool(xml, coStrPostBlockCmd, p.postSchedCmdBlocked, 1, 0);
  SaveBool(xml, coStrSchedCmdDisabled, p.schedCmdDisabled, p.schedCmdDisabledBitMask, 0);
  SaveBool(xml, coStrSchedRestRetrDisabled, p.schedRestRetrDisabled, p.schedRestRetrDisabledBitMask, 0);
  SaveBool(xml, coStrSrvPrePostSchedDisabled, p.srvPrePostSchedDisabled, p.srvPrePostSchedDisabledBitMask, 0);
  schedLog.WriteToXML(xml, coStrSchedLog);
  xml.DeactivateNode();
}

// ---- ImageSnapshotPanel

DOptImageSnapshotPanel::DOptImageSnapshotPanel(optImageSnapshotPanel& part, const cXML_Utility& xml) : p(part) {
  DOPT_ENTER_EXIT("DOptImageSnapshotPanel::DOptImageSnapshotPanel", nullptr);
  // The gap size follows the same path as the transaction limit in the general panel: it is read
  // wide, kept with its text until the unit is known, and scaled at the end. The record holds it
  // in bytes, so 3 with unit 2 is stored as 3072.
  uint64_t gap = 0;
  std::string gapText;
  const bool gapRead = ReadWide(xml, coStrImageGapSize, gap, &gapText);
  // The old unit has to be saved before readChoice overwrites it. It is put back if the gap size
  // turns out too large for the field.
  const int32_t gapUnitBefore = p.imageGapSizeUnit;
  const bool gapUnitTaken = readChoice(ReadInt, xml, coStrImageGapSizeUnit, p.imageGapSizeUnit, kLastUnit);
  if (gapRead && !gapUnitTaken)
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "The value %.40s of %s is refused with its unit; it is unchanged\n",
                 gapText.c_str(), coStrImageGapSize.c_str());
  ReadInt(xml, coStrSnapshotFsIdleRetries, p.fsIdleRetries);
  // Both waits are read straight into the record below, so their earlier values are saved here for
  // scaleWait to put back when the milliseconds would not fit.
  const int32_t waitBefore = p.fsIdleWait, waitMinBefore = p.fsIdleWaitMinValue;
  // ReadInt leaves no sign of whether the document gave a wait, so that is asked here first. If a
  // kept wait of 2000 milliseconds were taken for one just read in seconds, it would be multiplied
  // again to 2000000, and so on with each document.
  const bool waitRead = isAvailable(xml, coStrSnapshotFsIdleWait);
  const bool waitMinRead = isAvailable(xml, coStrSnapshotFsIdleWaitMin);
  // From here until scaleWait runs, a wait given in seconds sits unconverted in a field that
  // otherwise holds milliseconds. Nothing in between may use these two fields as times.
  ReadInt(xml, coStrSnapshotFsIdleWait, p.fsIdleWait);
  ReadInt(xml, coStrSnapshotFsIdleWaitMin, p.fsIdleWaitMinValue);
  readChoice(ReadInt, xml, coStrSnapshotFsIdleWaitUnit, p.fsIdleWaitUnit, kLastWaitUnit);
  readChoice(ReadInt, xml, coStrSnapshotFsIdleWaitMinUnit, p.fsIdleWaitMinUnit, kLastWaitUnit);
  // The backup panel uses the same element name for its subfile cache size. The values do not mix,
  // because each of these panels is read from a view of its own element.
  ReadInt(xml, coStrCacheSize, p.snapshotCacheSize);
  ReadString(xml, coStrCacheLoc, p.snapshotCacheLocation);
  ReadString(xml, coStrPreSnapCmd, p.preSnapCmd);
  ReadString(xml, coStrPostSnapCmd, p.postSnapCmd);
  ReadBool(xml, coStrBlockPreSnapCmd, p.preSnapCmdBlocked);
  ReadBool(xml, coStrBlockPostSnapCmd, p.postSnapCmdBlocked);
  ReadBool(xml, coStrSrvPrePostSnapDisabled, p.srvPrePostSnapDisabled);
  readChoiceThroughCopy(xml, coStrSnapshotProviderImageRadio, p.snapProviderImageRadio, kLastSnapImageRadio);
  readChoiceThroughCopy(xml, coStrSnapshotProviderFsRadio, p.snapProviderFsRadio, kLastSnapFsRadio);
  // A gap size that cannot be held takes its unit down with it, so the record keeps the earlier
  // pair. If the document gave no gap size, a new unit is still kept: the stored size is in bytes
  // whatever the unit, so its meaning does not change.
  if (gapRead && gapUnitTaken &&
      !storeInUnit(coStrImageGapSize, gapText, gap, p.imageGapSizeUnit, p.imageGapSize))
    p.imageGapSizeUnit = gapUnitBefore;
  // Only a wait the document gave is scaled: one it left as it was is in milliseconds already.
  if (waitRead) scaleWait(coStrSnapshotFsIdleWait, p.fsIdleWaitUnit, waitBefore, p.fsIdleWait);
  // The minimum wait has its own unit and its own saved value, so it is converted or refused
  // independently of the wait itself.
  if (waitMinRead) scaleWait(coStrSnapshotFsIdleWaitMin, p.fsIdleWaitMinUnit, waitMinBefore, p.fsIdleWaitMinValue);
}

void DOptImageSnapshotPanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptImageSnapshotPanel::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrImageSnapshotPanel);
  SaveUInt(xml, coStrImageGapSize, inUnit(p.imageGapSize, p.imageGapSizeUnit), p.imageGapSizeMin,
           p.imageGapSizeMax, p.imageGapSizeBitMask);
  SaveInt(xml, coStrImageGapSizeUnit, p.imageGapSizeUnit, p.imageGapSizeMin, p.imageGapSizeMax, p.imageGapSizeBitMask);
  SaveUInt(xml, coStrSnapshotFsIdleRetries, p.fsIdleRetries, p.fsIdleRetriesMin, p.fsIdleRetriesMax, p.fsIdleRetriesBitMask);
  // A wait shown in seconds is divided by 1000 and loses the part below a second: 5000 is written
  // as 5 and 3500 as 3. In the other units the number goes out as the record holds it. The test
  // for unit 4 must agree with the one in scaleWait.
  SaveUInt(xml, coStrSnapshotFsIdleWait, p.fsIdleWaitUnit == 4 ? p.fsIdleWait / 1000 : p.fsIdleWait, p.fsIdleWaitMin,
           p.fsIdleWaitMax, p.fsIdleWaitBitMask);
  SaveUInt(xml, coStrSnapshotFsIdleWaitMin, p.fsIdleWaitMinUnit == 4 ? p.fsIdleWaitMinValue / 1000 : p.fsIdleWaitMinValue,
           p.fsIdleWaitMin, p.fsIdleWaitMax, p.fsIdleWaitBitMask);
  SaveInt(xml, coStrSnapshotFsIdleWaitUnit, p.fsIdleWaitUnit, p.fsIdleWaitMin, p.fsIdleWaitMax, p.fsIdleWaitBitMask);
  SaveInt(xml, coStrSnapshotFsIdleWaitMinUnit, p.fsIdleWaitMinUnit, p.fsIdleWaitMin, p.fsIdleWaitMax, p.fsIdleWaitBitMask);
  SaveInt(xml, coStrCacheSize, p.snapshotCacheSize, p.snapshotCacheSizeMin, p.snapshotCacheSizeMax, p.snapshotCacheSizeBitMask);
  SaveString(xml, coStrCacheLoc, p.snapshotCacheLocation, p.snapshotCacheLocationSize, p.snapshotCacheLocationBitMask, 0, 0);
  SaveString(xml, coStrPreSnapCmd, p.preSnapCmd, p.preSnapCmdSize, p.preSnapCmdBitMask, 0, 0);
  SaveString(xml, coStrPostSnapCmd, p.postSnapCmd, p.postSnapCmdSize, p.postSnapCmdBitMask, 0, 0);
  SaveBool(xml, coStrBlockPreSnapCmd, p.preSnapCmdBlocked, 1, 0);
  SaveBool(xml, coStrBlockPostSnapCmd, p.postSnapCmdBlocked, 1, 0);
  SaveBool(xml, coStrSrvPrePostSnapDisabled, p.srvPrePostSnapDisabled, p.srvPrePostSnapDisabledBitMask, 0);
  SaveInt(xml, coStrSnapshotProviderImageRadio, p.snapProviderImageRadio, 0, 4, p.snapProviderImageBitMask);
  SaveInt(xml, coStrSnapshotProviderFsRadio, p.snapProviderFsRadio, 0, 3, p.snapProviderFsBitMask);
  xml.DeactivateNode();
}

// ---- CommPanel

DOptCommPanel::DOptCommPanel(optCommPanel& part, const cXML_Utility& xml) : p(part) {
  // The TCP/IP settings are also inside this panel's element, but they are not read here.
  // DOptCommonGuiData reads them afterwards through DOptTcpipPanel.
  DOPT_ENTER_EXIT("DOptCommPanel::DOptCommPanel", nullptr);
  ReadCommMethod(xml);
  ReadUInt(xml, coStrRestartDuration, p.commRestartDuration);
  ReadUInt(xml, coStrRestartInterval, p.commRestartInterval);
  ReadBool(xml, coStrUseLargeBuffers, p.largeCommBuffers);
  ReadString(xml, coStrNamedPipeName, p.namedPipeName);
  ReadInt(xml, coStrShmPort, p.shmPort);
  ReadString(xml, coStrShmQueue, p.shmQueueName);
  ReadBool(xml, coStrUseDirectory, p.useDirectory);
  ReadInt(xml, coStrAdminPort, p.tcpAdminPort);
}

void DOptCommPanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptCommPanel::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrCommPanel);
  // The method list with its selection and the directory elements come first because the children
  // keep the document's order. Both helpers return with the position back in this panel.
  SaveCommMethod(xml);
  SaveActiveDirectoryInfo(xml);
  SaveUInt(xml, coStrRestartDuration, p.commRestartDuration, p.commRestartDurationMin, p.commRestartDurationMax, p.commRestartDurationBitMask);
  SaveUInt(xml, coStrRestartInterval, p.commRestartInterval, p.commRestartIntervalMin, p.commRestartIntervalMax, p.commRestartIntervalBitMask);
  SaveBool(xml, coStrUseLargeBuffers, p.largeCommBuffers, p.largeCommBuffersBitMask, 0);
  SaveString(xml, coStrNamedPipeName, p.namedPipeName, p.namedPipeNameSize, p.namedPipeNameBitMask, 0, 0);
  SaveInt(xml, coStrShmPort, p.shmPort, p.shmPortMin, p.shmPortMax, p.shmPortBitMask);
  SaveString(xml, coStrShmQueue, p.shmQueueName, p.shmQueueNameSize, p.shmQueueNameBitMask, 0, 0);
  SaveBool(xml, coStrUseDirectory, p.useDirectory, p.useDirectoryBitMask, 0);
  SaveInt(xml, coStrAdminPort, p.tcpAdminPort, p.tcpAdminPortMin, p.tcpAdminPortMax, p.tcpAdminPortBitMask);
  xml.DeactivateNode();
}

void DOptCommPanel::SaveCommMethod(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptCommPanel::SaveCommMethod", nullptr);
  xml.CreateAndActivateNewElement(coStrCommMethodList);
  xml.SaveNodeAttribute(coStrAvailable, coStrYes);
  xml.SaveNodeAttribute(coStrType, coStrList);
  // The number 5 appears here, in the loops over commMethodAvailable and in kCommMethods. These
  // have to change together, along with the size of that array.
  xml.SaveNodeAttribute(coStrMaxLength, "5");
  // Each entry holds a true or false that says whether the method at that index can be chosen. The
  // entries carry no names, so ReadCommMethod depends on their order being the index order.
  for (int i = 0; i < 5; ++i) SaveBool(xml, coStrListEntry, p.commMethodAvailable[i], 1, 1);
  xml.DeactivateNode();
  // The chosen method as its place among the methods that can be chosen.
  unsigned int settable = 0, cleared = 0;
  // The GUI counts just the methods it can offer, so the unavailable ones before the chosen method
  // are subtracted. With availability true, false, true, true, false and method 2, cleared becomes
  // 1 and the selection written is 2 - 1 = 1.
  for (int i = 0; i < 5; ++i) {
    if (p.commMethodAvailable[i]) ++settable;
    else if (i < p.commMethod) ++cleared;
  }
  SaveUInt(xml, coStrCommMethodListItemSelected, static_cast<unsigned int>(p.commMethod) - cleared, 0, settable, 1);
}

void DOptCommPanel::ReadCommMethod(const cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptCommPanel::ReadCommMethod", nullptr);
  // A missing selection leaves this at 0, which stands for the first method that can be chosen and
  // not for the method the record holds now.
  unsigned int value = 0;
  ReadUInt(xml, coStrCommMethodListItemSelected, value);
  // The loop below moves value on to a method index, so the position the document gave is kept for
  // the message.
  const unsigned int position = value;
  // The list from the same document is used to undo the numbering, since it is the one the GUI
  // counted in. If the list is missing or unavailable, the selection is taken as the method index
  // itself.
  if (EnterAvailable(xml, coStrCommMethodList)) {
    unsigned int i = 0;
    for (cXMLiterator it(xml, coStrListEntry); !it.end() && i < 5; ++it, ++i) {
      std::string text;
      (*it).ReadNodeData(text, "");
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "CommMethodListEntry[%d]: \"%s\"\n", static_cast<int>(i), text.c_str());
      // Each unavailable entry at or before the current value pushes it on by one. With true,
      // false, true, true, false and position 1, entry 1 moves the value to 2 and entry 4 lies
      // beyond it, so method 2 results. Position 3 moves to 4 and then to 5, which is refused
      // below. The last test stops the value at 5.
      if (text == coStrFalse && i <= value && value < kCommMethods) ++value;
    }
    xml.DeactivateNode();
  }
  // A position past the methods that can be chosen is refused: the method stays.
  if (value < kCommMethods) {
    p.commMethod = static_cast<int32_t>(value);
  } else {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR,
                 "The value %u of %s is past the communication methods that can be chosen; it is unchanged\n",
                 position, coStrCommMethodListItemSelected.c_str());
    ++tRefusedChoices;
  }
}

// These elements are written with fixed content: the installed flag is false and the two lists
// have no entries. No field of the record stands behind them, and the reading constructor does not
// look at them.
void DOptCommPanel::SaveActiveDirectoryInfo(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptCommPanel::SaveActiveDirectoryInfo", nullptr);
  xml.CreateAndActivateNewElement(coStrADInstalled);
  xml.SaveNodeAttribute(coStrAvailable, coStrYes);
  xml.SaveNodeAttribute(coStrType, coStrBool);
  xml.SaveDataToNode(coStrFalse);
  xml.DeactivateNode();
  for (const std::string* name : {&coStrADTcpipList, &coStrADNPList}) {
    xml.CreateAndActivateNewElement(*name);
    xml.SaveNodeAttribute(coStrAvailable, coStrYes);
    xml.SaveNodeAttribute(coStrType, coStrList);
    xml.SaveNodeAttribute(coStrMaxLength, "2000");
    xml.DeactivateNode();
  }
}

// ---- TcpipPanel

// The document is positioned on the root: the panel lives inside "CommPanel".
DOptTcpipPanel::DOptTcpipPanel(optTcpipPanel& part, const cXML_Utility& xml) : p(part) {
  DOPT_ENTER_EXIT("DOptTcpipPanel::DOptTcpipPanel", nullptr);
  // Unlike the panels that are handed a view, this one moves the position of the shared document.
  // What it enters it must leave on each way out, or the panels read after it would search from
  // the wrong place.
  if (!xml.ActivateNode(coStrCommPanel)) return;
  if (!xml.ActivateNode(coStrTcpipPanel)) {
    // The outer element has been entered by now although the inner one is missing, so one step
    // back is needed before returning. The record keeps its TCP/IP values.
    xml.DeactivateNode();
    return;
  }
  ReadInt(xml, coStrBufferSize, p.tcpBuffSize);
  ReadBool(xml, coStrNoDelay, p.tcpNoDelay);
  ReadBool(xml, coStrUseSSL, p.ssl);
  ReadBool(xml, coStrSSLDisableLegacyTLS, p.sslDisableLegacyTls);
  ReadInt(xml, coStrPort, p.tcpPort);
  ReadString(xml, coStrServerAddress, p.tcpServerAddress);
  ReadInt(xml, coStrWindowSize, p.tcpWindowSize);
  ReadSSLRequired(xml);
  // Two steps back match the two elements entered above and return the document to its root.
  xml.DeactivateNode();
  xml.DeactivateNode();
}

void DOptTcpipPanel::SaveSSLRequired(cXML_Utility& xml, const std::string& listName, const std::string& selName,
                                     unsigned int count, unsigned int selected, unsigned short mask) {
  DOPT_ENTER_EXIT("DOptTcpipPanel::SaveSSLRequired", nullptr);
  SaveChoice(xml, listName, selName, count, static_cast<int>(selected), mask, false);
}

void DOptTcpipPanel::ReadSSLRequired(const cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptTcpipPanel::ReadSSLRequired", nullptr);
  // A missing or unavailable selection stores 0, and one above 3 is refused and leaves the field
  // as it was. The list element itself is not read.
  readSelection(xml, coStrSSLRequiredItemSelected, p.sslRequired, kSslRequiredChoices);
}

void DOptTcpipPanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptTcpipPanel::WriteToXML", nullptr);
  // This element is created at the document's current position. DOptCommonGuiData::WriteToXML has
  // to enter the communication panel first for it to end up where the constructor looks for it.
  xml.CreateAndActivateNewElement(coStrTcpipPanel);
  SaveUInt(xml, coStrBufferSize, p.tcpBuffSize, p.tcpBuffSizeMin, p.tcpBuffSizeMax, p.tcpBuffSizeBitMask);
  SaveBool(xml, coStrNoDelay, p.tcpNoDelay, p.tcpNoDelayBitMask, 0);
  SaveBool(xml, coStrUseSSL, p.ssl, p.sslBitMask, 0);
  SaveBool(xml, coStrSSLDisableLegacyTLS, p.sslDisableLegacyTls, p.sslDisableLegacyTlsBitMask, 0);
  SaveInt(xml, coStrPort, p.tcpPort, p.tcpPortMin, p.tcpPortMax, p.tcpPortBitMask);
  SaveString(xml, coStrServerAddress, p.tcpServerAddress, p.tcpServerAddressSize, p.tcpServerAddressBitMask, 0, 0);
  SaveInt(xml, coStrWindowSize, p.tcpWindowSize, p.tcpWindowSizeMin, p.tcpWindowSizeMax, p.tcpWindowSizeBitMask);
  SaveSSLRequired(xml, coStrSSLRequired, coStrSSLRequiredItemSelected, kSslRequiredChoices, p.sslRequired,
                  p.sslRequiredBitMask);
  xml.DeactivateNode();
}

// ---- NlsPanel

DOptNlsPanel::DOptNlsPanel(optNlsPanel& part, const cXML_Utility& xml) : p(part) {
  DOPT_ENTER_EXIT("DOptNlsPanel::DOptNlsPanel", nullptr);
  ReadLangList(xml, coStrLanguageList, coStrLanguageListItemSelected, p.languageAbbrev);
  ReadString(xml, coStrRepository, p.language);
  // The three format choices differ just in element name, count and field, so they go through one
  // loop. Each entry points into the record, and the result is stored through that pointer.
  struct Radio {
    const std::string* sel;
    unsigned int count;
    int32_t* field;
  };
  for (const Radio& r : {Radio{&coStrDateListItemSelected, kDateFormats, &p.dateFormat},
                         Radio{&coStrTimeListItemSelected, kTimeFormats, &p.timeFormat},
                         Radio{&coStrNumberListItemSelected, kNumberFormats, &p.numberFormat}}) {
    // The variable starts with the field's present value because ReadNlsRadio leaves it alone when
    // the selection is missing or refused. Storing it back after the call is then harmless.
    unsigned int v = static_cast<unsigned int>(*r.field);
    // The list name is passed empty because ReadNlsRadio has no use for that parameter. The count
    // comes from the formats the options file can hold, not from the shorter list that is shown.
    ReadNlsRadio(xml, std::string(), *r.sel, r.count, v);
    *r.field = static_cast<int32_t>(v);
  }
}

void DOptNlsPanel::SaveNlsRadio(cXML_Utility& xml, const std::string& listName, const std::string& selName,
                                unsigned int count, unsigned int selected, unsigned short mask) {
  DOPT_ENTER_EXIT("DOptNlsPanel::SaveNlsRadio", nullptr);
  SaveChoice(xml, listName, selName, count, static_cast<int>(selected), mask, false);
}

// A missing or unavailable selection leaves dest as it is; one of count or more, or no
// number, is refused with a message as readSelection refuses one.
void DOptNlsPanel::ReadNlsRadio(const cXML_Utility& xml, const std::string&, const std::string& selName,
                                unsigned int count, unsigned int& dest) {
  DOPT_ENTER_EXIT("DOptNlsPanel::ReadNlsRadio", nullptr);
  uint64_t v = 0;
  std::string text;
  if (!ReadWide(xml, selName, v, &text)) return;
  // With the time count of 5, selections 0 to 4 are taken and 5 is refused. Values are compared in
  // 64 bits, so a very large number cannot shrink into the range.
  if (v >= count) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_ERROR, "The value %.40s of %s is outside its range 0 to %u; it is unchanged\n",
                 text.c_str(), selName.c_str(), count - 1);
    ++tRefusedChoices;
    return;
  }
  dest = static_cast<unsigned int>(v);
}

namespace {
// Entries of the installed-language table: the name, zero-terminated, from byte 50.
constexpr size_t kLangEntry = 55;
// Entry i has its name at i * 55 + 50, which is byte 50 for the first entry and 160 for the third.
// That leaves 5 bytes for a name including its ending zero.
constexpr size_t kLangName = 50;
}  // namespace

void DOptNlsPanel::SaveLangList(cXML_Utility& xml, const std::string& listName, const std::string& selName,
                                char* language, unsigned short mask) {
  DOPT_ENTER_EXIT("DOptNlsPanel::SaveLangList", nullptr);
  // The query fills the member languages with the table and returns the number of entries. The
  // names below are read from that table and are valid only for indexes below the count.
  int n = ::queryRegistryForLanguages(&languages);
  unsigned int selection = 0;
  xml.CreateAndActivateNewElement(listName);
  // Two cases give a list without entries: a mask of 0 marks it unavailable, while an empty or
  // failed query leaves it available with a length of 0.
  if (mask == 0 || n <= 0) {
    xml.SaveNodeAttribute(coStrAvailable, mask == 0 ? coStrNo : coStrYes);
    if (mask != 0) {
      xml.SaveNodeAttribute(coStrType, coStrList);
      xml.SaveNodeAttribute(coStrMaxLength, "0");
    }
    // The query may have returned a negative number, which would become a huge unsigned limit in
    // the SaveUInt call at the end. Setting it to 0 avoids that.
    n = 0;
  } else {
    xml.SaveNodeAttribute(coStrAvailable, coStrYes);
    xml.SaveNodeAttribute(coStrType, coStrList);
    ::SaveNodeAttribute(xml, coStrMaxLength, n);
    for (int i = 0; i < n; ++i) {
      const char* name = languages + i * kLangEntry + kLangName;
      SaveString(xml, coStrListEntry, name, 50, 1, 0, 0);
      // The language is matched without regard to case. If no entry matches, or language is null,
      // the selection stays at 0, the first entry. If several match, the last one is taken.
      if (language && strcasecmp(name, language) == 0) selection = static_cast<unsigned int>(i);
    }
  }
  xml.DeactivateNode();
  SaveUInt(xml, selName, selection, 0, static_cast<unsigned int>(n), mask);
}

void DOptNlsPanel::ReadLangList(const cXML_Utility& xml, const std::string&, const std::string& selName,
                                char* language) {
  DOPT_ENTER_EXIT("DOptNlsPanel::ReadLangList", nullptr);
  // A selection past the languages there are is refused, not dropped.
  constexpr unsigned int kNone = std::numeric_limits<unsigned int>::max();
  // The largest unsigned number marks that nothing was read. Starting at 0 would make a missing
  // selection look the same as a chosen first language, and the two have to be told apart for the
  // range check below.
  unsigned int selection = kNone;
  ReadUInt(xml, selName, selection);
  // The table is queried again because the reading object is not the one that wrote the document.
  // The index is therefore looked up in the languages present now, which is why it is checked
  // against the new count.
  int n = ::queryRegistryForLanguages(&languages);
  if (selection != kNone && n > 0 && selection >= static_cast<unsigned int>(n)) {
    // The selection is known to be too large here, so storeChoice is called for its message and
    // its count of refused choices. It stores nothing, and the language in the record stays.
    storeChoice(selName, selection, selection, static_cast<long long>(n) - 1);
    return;
  }
  // A missing selection falls back to the first language of the table, as readSelection falls back
  // to 0.
  if (selection == kNone) selection = 0;
  // When the query finds no languages, this test fails and the record keeps its language, whatever
  // the document selected.
  if (language && n > 0 && selection < static_cast<unsigned int>(n)) {
    const char* name = languages + selection * kLangEntry + kLangName;
    // The bound is the size of the record's languageAbbrev array, because language arrives as a
    // bare pointer. A caller must pass a buffer of at least that size. The copy is cut if needed
    // and ends in a zero.
    snprintf(language, sizeof(optNlsPanel::languageAbbrev), "%s", name);
  }
}

void DOptNlsPanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptNlsPanel::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrNlsPanel);
  SaveLangList(xml, coStrLanguageList, coStrLanguageListItemSelected, p.languageAbbrev, p.languageAbbrevBitMask);
  SaveString(xml, coStrRepository, p.language, p.languageSize, p.languageBitMask, 0, 0);
  // The lengths used here are those of the lists shown, while the selection comes unchanged from
  // the record and may lie past them. The reader allows for this by checking against the larger
  // format counts.
  SaveNlsRadio(xml, coStrDateList, coStrDateListItemSelected, kDateList, p.dateFormat, p.dateFormatBitMask);
  SaveNlsRadio(xml, coStrTimeList, coStrTimeListItemSelected, kTimeList, p.timeFormat, p.timeFormatBitMask);
  SaveNlsRadio(xml, coStrNumberList, coStrNumberListItemSelected, kNumberList, p.numberFormat,
               p.numberFormatBitMask);
  xml.DeactivateNode();
}

// ---- InclExclPanel

DOptInclExclPanel::DOptInclExclPanel(optInclExclPanel& part, const cXML_Utility& xml) : p(part) {
  DOPT_ENTER_EXIT("DOptInclExclPanel::DOptInclExclPanel", nullptr);
  // The list has to be read first, because the branch below may build the outgoing list from it.
  ReadListElement(xml, coStrInclExclInList, coStrListEntry, p.inclExclInList);
  // The flag starts at 0, so a document that does not say it was updated is treated as unchanged.
  int updated = 0;
  ReadBool(xml, coStrInclExclUpdated, updated);
  if (updated) {
    // The GUI edited the rules, so its own outgoing list is taken and marked as changed.
    ReadListElement(xml, coStrInclExclOutList, coStrListEntry, p.inclExclOutList);
    p.inclExclListChanged = 1;
  } else {
    // Without an edit the outgoing list is rebuilt as the incoming one in reverse order. The old
    // list is held aside and freed only after the record points to the new one, so the record at
    // no time points to freed memory.
    listElement_t* old = p.inclExclOutList;
    p.inclExclOutList = getReversedList(p.inclExclInList);
    p.inclExclListChanged = 0;
    optFreeLines(old);
  }
  ReadOsListElement(xml, coStrMcList, coStrListEntry, p.mcList);
  // The class name is held through a pointer that may be null, so it is tested first, and the size
  // is passed along because it cannot be taken from a pointer.
  if (p.defaultMC) ReadString(xml, coStrDefaultMC, p.defaultMC, kGuiDefaultMcSize);
  ReadString(xml, coStrInclExcl, p.inclExcl);
  ReadString(xml, coStrInclExclDfs, p.inclExclDfs);
}

void DOptInclExclPanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptInclExclPanel::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrInclExclPanel);
  SaveListElement(xml, coStrInclExclInList, coStrListEntry, p.inclExclInList, 1, 1280, 1);
  SaveListElement(xml, coStrInclExclOutList, coStrListEntry, p.inclExclOutList, 1, 1280, 1);
  // The flag is written as 0 regardless of the record, since a document just written has no edits
  // in it. It is for the GUI to set it, and the constructor then takes the outgoing list from the
  // document.
  SaveBool(xml, coStrInclExclUpdated, 0, 1, 0);
  SaveOsListElement(xml, coStrMcList, coStrListEntry, p.mcList, 1, 1024, 0);
  // No selection in the management class list is kept in the record. A fixed 0 is written here,
  // and the constructor does not read it.
  SaveUInt(xml, coStrMcListItemSelected, 0, 0, 0, 1);
  SaveString(xml, coStrDefaultMC, p.defaultMC, 255, 1, 0, 0);
  SaveString(xml, coStrInclExcl, p.inclExcl, 1023, p.inclExclBitMask, 0, 1);
  SaveString(xml, coStrInclExclDfs, p.inclExclDfs, 1023, p.inclExclDfsBitMask, 0, 0);
  xml.DeactivateNode();
}

// ---- DiagnosticPanel

DOptDiagnosticPanel::DOptDiagnosticPanel(optDiagnosticPanel& part, const cXML_Utility& xml) : p(part) {
  DOPT_ENTER_EXIT("DOptDiagnosticPanel::DOptDiagnosticPanel", nullptr);
  ReadString(xml, coStrTraceFileName, p.traceFile);
  ReadString(xml, coStrTraceFlags, p.traceFlags);
  ReadBool(xml, coStrTraceEnable, p.traceEnabled);
  // The wrap and span switches are kept apart from the two sizes they go with. A size is read and
  // stored even when its switch is off, so switching it on later finds the earlier number.
  ReadBool(xml, coStrWrapEnable, p.traceMaxSet);
  ReadBool(xml, coStrSpanEnable, p.traceSegSizeSet);
  ReadUInt(xml, coStrTraceMaxSize, p.traceMax);
  ReadInt(xml, coStrTraceSegSize, p.traceSegSize);
}

void DOptDiagnosticPanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptDiagnosticPanel::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrDiagnosticPanel);
  SaveString(xml, coStrTraceFileName, p.traceFile, p.traceFileSize, p.traceFileBitMask, 0, 0);
  SaveString(xml, coStrTraceFlags, p.traceFlags, p.traceFlagsSize, p.traceFlagsBitMask, 0, 0);
  SaveBool(xml, coStrTraceEnable, p.traceEnabled, 1, 0);
  SaveBool(xml, coStrWrapEnable, p.traceMaxSet, 1, 0);
  SaveBool(xml, coStrSpanEnable, p.traceSegSizeSet, 1, 0);
  SaveUInt(xml, coStrTraceMaxSize, p.traceMax, p.traceMaxMin, p.traceMaxMax, p.traceMaxBitMask);
  SaveInt(xml, coStrTraceSegSize, p.traceSegSize, p.traceSegSizeMin, p.traceSegSizeMax, p.traceSegSizeBitMask);
  // This element has no field in the record and is not read back. It is written so that the panel
  // has its place for it.
  SaveString(xml, coStrCrashDumpLocation, "", 1279, 1, 0, 0);
  xml.DeactivateNode();
}

// ---- AuthPanel

DOptAuthPanel::DOptAuthPanel(optAuthPanel& part, const cXML_Utility& xml) : p(part) {
  DOPT_ENTER_EXIT("DOptAuthPanel::DOptAuthPanel", nullptr);
  // The three choices here are checked against their last values on reading, although WriteToXML
  // states an upper limit of 1000 for them. An access value of 2 is therefore refused, and the
  // record keeps its own.
  readChoice(ReadInt, xml, coStrPasswordAccess, p.passwordAccess, kLastPasswordAccess);
  ReadString(xml, coStrPassword, p.password);
  ReadString(xml, coStrPasswordDir, p.passwordDir);
  readChoice(ReadInt, xml, coStrEncryptKey, p.encryptKey, kLastEncryptKey);
  readChoice(ReadInt, xml, coStrEncryptType, p.encryptionType, kLastEncryptType);
  // Just the user and group lists kept in the record are read back. The lists of users and groups
  // found on the system, which WriteToXML also sends, are not read.
  ReadStringList(xml, coStrUnixUserListString, coStrListEntry, p.users);
  ReadStringList(xml, coStrUnixGroupListString, coStrListEntry, p.groups);
}

void DOptAuthPanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptAuthPanel::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrAuthPanel);
  SaveUInt(xml, coStrPasswordAccess, p.passwordAccess, 0, 1000, p.passwordAccessBitMask);
  SaveString(xml, coStrPassword, p.password, p.passwordSize, p.passwordBitMask, 0, 0);
  SaveString(xml, coStrPasswordDir, p.passwordDir, p.passwordDirSize, p.passwordDirBitMask, 0, 0);
  SaveUInt(xml, coStrEncryptKey, p.encryptKey, 0, 1000, p.encryptKeyBitMask);
  SaveUInt(xml, coStrEncryptType, p.encryptionType, 0, 1000, p.encryptionTypeBitMask);
  {
    // The lists from the system are fetched for this one call and belong to it afterwards, so each
    // is deleted once it has been written. A query may give null, which is why the delete is
    // guarded.
    LinkedList_t* users = psGetUserList();
    SaveLinkedList(xml, coStrUnixUserList, coStrListEntry, users, p.usersBitMask, 32, 0);
    if (users) delete_LinkedList(users);
    LinkedList_t* groups = psGetGroupList();
    SaveLinkedList(xml, coStrUnixGroupList, coStrListEntry, groups, p.usersBitMask, 32, 0);
    if (groups) delete_LinkedList(groups);
  }
  // These are the users and groups held in the record, under element names other than those of the
  // system's lists above. They are the ones the constructor reads.
  SaveStringList(xml, coStrUnixUserListString, coStrListEntry, p.users, p.usersBitMask, 32, 0);
  SaveStringList(xml, coStrUnixGroupListString, coStrListEntry, p.groups, p.groupsBitMask, 32, 0);
  xml.DeactivateNode();
}

// ---- HsmPanel

DOptHsmPanel::DOptHsmPanel(optHsmPanel& part, const cXML_Utility& xml) : p(part) {
  DOPT_ENTER_EXIT("DOptHsmPanel::DOptHsmPanel", nullptr);
  ReadInt(xml, coStrCheckUsageInterval, p.checkThresholds);
  ReadInt(xml, coStrReconcileInterval, p.reconcileInterval);
  ReadInt(xml, coStrMaxDaemons, p.maxRecallDaemons);
  ReadInt(xml, coStrMinDaemons, p.minRecallDaemons);
  ReadInt(xml, coStrReconcileProcesses, p.maxReconcileProc);
  ReadInt(xml, coStrMigrationProcesses, p.maxThresholdProc);
  ReadInt(xml, coStrKeepFileDuration, p.migFileExpiration);
  // The format is written under two element names with the same value, and this one is the one
  // that counts on reading. Values other than 0 and 1 are refused.
  readChoice(ReadInt, xml, coStrOptionFormatItemSelected, p.optionFormatStandard, kLastOptionFormat);
  ReadBool(xml, coStrDisplayKernelMessages, p.kernelMessages);
  // The names cross over here: the stub file element belongs to restoreMigState, while the element
  // called coStrRestoreMigState belongs to restoreMigState2. WriteToXML uses the same pairing, and
  // changing one side alone would swap the two settings.
  ReadBool(xml, coStrRestoreToStubfiles, p.restoreMigState);
  ReadBool(xml, coStrSkipMigrated, p.skipMigrated);
  ReadBool(xml, coStrRestoreMigState, p.restoreMigState2);
  ReadBool(xml, coStrRestoreCheckStubAccess, p.restoreCheckStubAccess);
  ReadBool(xml, coStrCheckReparseContent, p.checkReparseContent);
}

void DOptHsmPanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptHsmPanel::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrHsmPanel);
  SaveInt(xml, coStrCheckUsageInterval, p.checkThresholds, 1, 9999, p.checkThresholdsBitMask);
  SaveInt(xml, coStrReconcileInterval, p.reconcileInterval, 0, 9999, p.reconcileIntervalBitMask);
  SaveInt(xml, coStrMaxDaemons, p.maxRecallDaemons, 2, 99, p.maxRecallDaemonsBitMask);
  SaveInt(xml, coStrMinDaemons, p.minRecallDaemons, 1, 99, p.minRecallDaemonsBitMask);
  SaveInt(xml, coStrReconcileProcesses, p.maxReconcileProc, 1, 99, p.maxReconcileProcBitMask);
  SaveInt(xml, coStrMigrationProcesses, p.maxThresholdProc, 1, 99, p.maxThresholdProcBitMask);
  SaveInt(xml, coStrKeepFileDuration, p.migFileExpiration, 0, 9999, p.migFileExpirationBitMask);
  // Both elements carry the same field under the same mask. A change to how the format is written
  // has to be made in both, or the GUI would see two different answers.
  SaveInt(xml, coStrOptionFormat, p.optionFormatStandard, 0, 1000, p.optionFormatBitMask);
  SaveInt(xml, coStrOptionFormatItemSelected, p.optionFormatStandard, 0, 1000, p.optionFormatBitMask);
  SaveBool(xml, coStrDisplayKernelMessages, p.kernelMessages, p.kernelMessagesBitMask, 0);
  SaveBool(xml, coStrRestoreToStubfiles, p.restoreMigState, p.restoreMigStateBitMask, 0);
  SaveBool(xml, coStrSkipMigrated, p.skipMigrated, p.skipMigratedBitMask, 0);
  SaveBool(xml, coStrRestoreMigState, p.restoreMigState2, p.restoreMigState2BitMask, 0);
  SaveBool(xml, coStrRestoreCheckStubAccess, p.restoreCheckStubAccess, p.restoreCheckStubAccessBitMask, 0);
  SaveBool(xml, coStrCheckReparseContent, p.checkReparseContent, p.checkReparseContentBitMask, 0);
  xml.DeactivateNode();
}

// ---- PerformanceTuningPanel

DOptPerformanceTuningPanel::DOptPerformanceTuningPanel(optPerformanceTuningPanel& part, const cXML_Utility& xml) : p(part) {
  DOPT_ENTER_EXIT("DOptPerformanceTuningPanel::DOptPerformanceTuningPanel", nullptr);
  // Both radio choices in this panel are read through a copy, so a document without them sets them
  // to 0. Numbers above 1 for this one and above 2 for the memory choice are refused.
  readChoiceThroughCopy(xml, coStrFileSpaceSelectionRadio, p.diskCacheLocationChanged, kLastFileSpaceSelection);
  ReadString(xml, coStrFileSpaceSelected, p.includeFs);
  readChoiceThroughCopy(xml, coStrMemoryEfficientRadio, p.memoryEfficientMode, kLastMemoryEfficient);
  ReadString(xml, coStrDiskCacheLocation, p.diskCacheLocation);
  ReadBool(xml, coStrMemEffListUpdated, p.includeFsListChanged);
  // The flag has to be read before this line, because it decides whether the list is taken. When
  // it is not set, the record keeps its outgoing list, unlike the include-exclude panel, which
  // rebuilds its own.
  if (p.includeFsListChanged) ReadListElement(xml, coStrMemEfficientOutList, coStrListEntry, p.includeFsOutList);
}

void DOptPerformanceTuningPanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptPerformanceTuningPanel::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrPerformanceTuningPanel);
  SaveInt(xml, coStrFileSpaceSelectionRadio, p.diskCacheLocationChanged, 0, 1, p.includeFsBitMask);
  SaveString(xml, coStrFileSpaceSelected, p.includeFs, p.includeFsSize, p.includeFs2BitMask, 0, 0);
  SaveInt(xml, coStrMemoryEfficientRadio, p.memoryEfficientMode, 0, 2, p.memoryEfficientModeBitMask);
  SaveString(xml, coStrDiskCacheLocation, p.diskCacheLocation, p.diskCacheLocationSize, p.diskCacheLocationBitMask, 0, 0);
  // As in the include-exclude panel, the flag goes out as 0 whatever the record holds, so that a
  // set flag in a returned document means an edit made there.
  SaveBool(xml, coStrMemEffListUpdated, 0, 1, 0);
  SaveListElement(xml, coStrMemEfficientInList, coStrListEntry, p.includeFsList, 1, 1280, 1);
  SaveListElement(xml, coStrMemEfficientOutList, coStrListEntry, p.includeFsOutList, 1, 1280, 1);
  xml.DeactivateNode();
}

// ---- VmBackupPanel

DOptVmBackupPanel::DOptVmBackupPanel(optVmBackupPanel& part, const cXML_Utility& xml) : p(part) {
  DOPT_ENTER_EXIT("DOptVmBackupPanel::DOptVmBackupPanel", nullptr);
  ReadString(xml, coStrVmList, p.vmList);
  ReadString(xml, coStrVmFileDomainList, p.vmFileDomainList);
  ReadString(xml, coStrVmFullDomainList, p.vmFullDomainList);
  ReadString(xml, coStrVmBackDir, p.vmBackDir);
  ReadString(xml, coStrVmMC, p.vmMC);
  ReadString(xml, coStrVmCtlMC, p.vmCtlMC);
  ReadString(xml, coStrVmVstorTransport, p.vmVStorTransport);
  // Both types are choices: a missing element keeps the record's value, and one outside the range
  // is refused with a message and counted.
  readChoice(ReadInt, xml, coStrVmFullType, p.vmFullType, kLastVmFullType);
  readChoice(ReadInt, xml, coStrVmBackupType, p.vmBackupType, kLastVmBackupType);
  ReadString(xml, coStrVmCHost, p.vmcHost);
  ReadString(xml, coStrVmCUser, p.vmcUser);
  ReadString(xml, coStrVmCPw, p.vmcPw);
  ReadBool(xml, coStrVmBackNoDelete, p.vmBackNoDelete);
  // The elements speak of skipping and the fields of processing, but the value is carried as it is
  // here and in WriteToXML. The meaning depends on both directions staying alike, for this pair
  // and the next.
  ReadBool(xml, coStrVmSkipRdm, p.vmProcessVmWithPrdm);
  ReadBool(xml, coStrVmSkipIndependent, p.vmProcessVmWithIndependent);
  ReadBool(xml, coStrVmEnableTemplateBackups, p.vmEnableTemplateBackups);
}

void DOptVmBackupPanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptVmBackupPanel::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrVmBackupPanel);
  SaveString(xml, coStrVmList, p.vmList, p.vmListSize, p.vmListBitMask, 0, 0);
  SaveString(xml, coStrVmFileDomainList, p.vmFileDomainList, p.vmFileDomainListSize, p.vmFileDomainListBitMask, 0, 0);
  SaveString(xml, coStrVmFullDomainList, p.vmFullDomainList, p.vmFullDomainListSize, p.vmFullDomainListBitMask, 0, 0);
  SaveString(xml, coStrVmBackDir, p.vmBackDir, p.vmBackDirSize, p.vmBackDirBitMask, 0, 0);
  SaveString(xml, coStrVmMC, p.vmMC, p.vmMCSize, p.vmMCBitMask, 0, 0);
  SaveString(xml, coStrVmCtlMC, p.vmCtlMC, p.vmCtlMCSize, p.vmCtlMCBitMask, 0, 0);
  SaveString(xml, coStrVmVstorTransport, p.vmVStorTransport, p.vmVStorTransportSize, p.vmVStorTransportBitMask, 0, 0);
  SaveUInt(xml, coStrVmFullType, p.vmFullType, 0, 1, p.vmFullTypeBitMask);
  SaveUInt(xml, coStrVmBackupType, p.vmBackupType, 0, 2, p.vmBackupTypeBitMask);
  SaveString(xml, coStrVmCHost, p.vmcHost, p.vmcHostSize, p.vmcHostBitMask, 0, 0);
  SaveString(xml, coStrVmCUser, p.vmcUser, p.vmcUserSize, p.vmcUserBitMask, 0, 0);
  SaveString(xml, coStrVmCPw, p.vmcPw, p.vmcPwSize, p.vmcPwBitMask, 0, 0);
  SaveBool(xml, coStrVmBackNoDelete, p.vmBackNoDelete, p.vmBackNoDeleteBitMask, 0);
  SaveBool(xml, coStrVmSkipRdm, p.vmProcessVmWithPrdm, p.vmProcessVmWithPrdmBitMask, 0);
  SaveBool(xml, coStrVmSkipIndependent, p.vmProcessVmWithIndependent, p.vmProcessVmWithIndependentBitMask, 0);
  SaveBool(xml, coStrVmEnableTemplateBackups, p.vmEnableTemplateBackups, p.vmEnableTemplateBackupsBitMask, 0);
  xml.DeactivateNode();
}

// ---- DedupPanel

DOptDedupPanel::DOptDedupPanel(optDedupPanel& part, const cXML_Utility& xml) : p(part) {
  DOPT_ENTER_EXIT("DOptDedupPanel::DOptDedupPanel", nullptr);
  // The deduplication switch and the cache switch are independent. The path and the size of the
  // cache are read whatever either of them says.
  ReadBool(xml, coStrDeduplication, p.deduplication);
  ReadBool(xml, coStrEnableDedupCache, p.dedupCacheEnable);
  ReadString(xml, coStrDedupCachePath, p.dedupCachePath);
  ReadInt(xml, coStrDedupCacheSize, p.dedupCacheSize);
}

void DOptDedupPanel::WriteToXML(cXML_Utility& xml) {
  DOPT_ENTER_EXIT("DOptDedupPanel::WriteToXML", nullptr);
  xml.CreateAndActivateNewElement(coStrDedupPanel);
  SaveBool(xml, coStrDeduplication, p.deduplication, p.dedupEnableBitMask, 0);
  SaveBool(xml, coStrEnableDedupCache, p.dedupCacheEnable, p.dedupCacheEnableBitMask, 0);
  SaveString(xml, coStrDedupCachePath, p.dedupCachePath, p.dedupCachePathSize, p.dedupCachePathBitMask, 0, 1);
  SaveUInt(xml, coStrDedupCacheSize, p.dedupCacheSize, p.dedupCacheSizeMin, p.dedupCacheSizeMax, p.dedupCacheSizeBitMask);
  xml.DeactivateNode();
}

// ---- Binding constructors

#define DOPT_BIND(Class, Part) \
  Class::Class(Part& part) : p(part) {}
// These constructors just bind a panel to its part of the record and change nothing in it, which
// is what WriteToXML needs. The general and scheduler panels are not in this list because they
// also have nested frames to bind.
DOPT_BIND(DOptCmdLinePanel, optCmdLinePanel)
DOPT_BIND(DOptWebClientPanel, optWebClientPanel)
DOPT_BIND(DOptBackupPanel, optBackupPanel)
DOPT_BIND(DOptRestorePanel, optRestorePanel)
DOPT_BIND(DOptImageSnapshotPanel, optImageSnapshotPanel)
DOPT_BIND(DOptCommPanel, optCommPanel)
DOPT_BIND(DOptTcpipPanel, optTcpipPanel)
DOPT_BIND(DOptNlsPanel, optNlsPanel)
DOPT_BIND(DOptInclExclPanel, optInclExclPanel)
DOPT_BIND(DOptDiagnosticPanel, optDiagnosticPanel)
DOPT_BIND(DOptAuthPanel, optAuthPanel)
DOPT_BIND(DOptHsmPanel, optHsmPanel)
DOPT_BIND(DOptPerformanceTuningPanel, optPerformanceTuningPanel)
DOPT_BIND(DOptVmBackupPanel, optVmBackupPanel)
DOPT_BIND(DOptDedupPanel, optDedupPanel)
#undef DOPT_BIND

// ---- The whole document

DOptCommonGuiData::DOptCommonGuiData(optCommonGuiData& rec) : record(rec) {}

namespace {
// Reads one panel from its element; a panel element the document lacks is skipped.
template <class Panel, class Part>
void readPanel(const cXML_Utility& doc, const std::string& name, Part& part) {
  // An empty node name means that the element was not found. The record's part is then left
  // untouched, so a document holding a few panels changes just those, with a trace line for each
  // one that is absent.
  cXML_Utility view = doc.GetNodeByName(name);
  if (view.GetNodeName().empty()) {
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "DOptCommonGuiData: no <%s> in the document; skipped\n", name.c_str());
    return;
  }
  // The object is created for the effect of its constructor, which reads the view into the part,
  // and is gone at the end of the function.
  Panel panel(part, view);
}
}  // namespace

// Reading the document happens entirely in this constructor: each panel gets the same record,
// converted to its own part, and fills it in place. There is no rollback, so after a refusal the
// record holds the accepted values beside the earlier ones.
DOptCommonGuiData::DOptCommonGuiData(optCommonGuiData& rec, const cXML_Utility& doc) : record(rec) {
  DOPT_ENTER_EXIT("DOptCommonGuiData::DOptCommonGuiData", nullptr);
  // The counter survives from one document to the next on the same thread. It has to be cleared
  // before the first panel is read, or refusals from an earlier document would be counted again.
  tRefusedChoices = 0;
  readPanel<DOptGeneralPanel, optGeneralPanel>(doc, coStrGeneralPanel, rec);
  readPanel<DOptCmdLinePanel, optCmdLinePanel>(doc, coStrCmdLinePanel, rec);
  readPanel<DOptWebClientPanel, optWebClientPanel>(doc, coStrWebClientPanel, rec);
  readPanel<DOptBackupPanel, optBackupPanel>(doc, coStrBackupPanel, rec);
  readPanel<DOptRestorePanel, optRestorePanel>(doc, coStrRestorePanel, rec);
  readPanel<DOptSchedulerPanel, optSchedulerPanel>(doc, coStrSchedulerPanel, rec);
  readPanel<DOptImageSnapshotPanel, optImageSnapshotPanel>(doc, coStrImageSnapshotPanel, rec);
  // This reads the panel's direct settings. The TCP/IP panel nested in the same element follows
  // with the document itself and not a view, because its constructor walks down from the root.
  readPanel<DOptCommPanel, optCommPanel>(doc, coStrCommPanel, rec);
  { DOptTcpipPanel tcpip(rec, doc); }
  readPanel<DOptNlsPanel, optNlsPanel>(doc, coStrNlsPanel, rec);
  readPanel<DOptInclExclPanel, optInclExclPanel>(doc, coStrInclExclPanel, rec);
  readPanel<DOptDiagnosticPanel, optDiagnosticPanel>(doc, coStrDiagnosticPanel, rec);
  readPanel<DOptAuthPanel, optAuthPanel>(doc, coStrAuthPanel, rec);
  readPanel<DOptHsmPanel, optHsmPanel>(doc, coStrHsmPanel, rec);
  readPanel<DOptPerformanceTuningPanel, optPerformanceTuningPanel>(doc, coStrPerformanceTuningPanel, rec);
  readPanel<DOptVmBackupPanel, optVmBackupPanel>(doc, coStrVmBackupPanel, rec);
  readPanel<DOptDedupPanel, optDedupPanel>(doc, coStrDedupPanel, rec);
  // The count is copied once the last panel has been read. It covers refused choices, while a
  // limit, gap size or wait that did not fit was reported in the log alone.
  refusedChoices_ = tRefusedChoices;
}

void DOptCommonGuiData::WriteToXML(cXML_Utility& doc) {
  DOPT_ENTER_EXIT("DOptCommonGuiData::WriteToXML", nullptr);
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering DOptCommonGuiData::WriteToXML()\n");
  // The root element has to exist before any panel is written, since each panel creates its
  // element at the current position.
  doc.CreateDocument(coStrOptions);
  // Temporary panel objects bound to the record do the writing. The calls follow the order of the
  // document, and each one returns with the position where it was.
  DOptGeneralPanel(record).WriteToXML(doc);
  DOptCmdLinePanel(record).WriteToXML(doc);
  DOptWebClientPanel(record).WriteToXML(doc);
  DOptBackupPanel(record).WriteToXML(doc);
  DOptRestorePanel(record).WriteToXML(doc);
  DOptSchedulerPanel(record).WriteToXML(doc);
  DOptImageSnapshotPanel(record).WriteToXML(doc);
  DOptCommPanel(record).WriteToXML(doc);
  // The communication panel has closed its element by now, so it is entered again for the TCP/IP
  // panel to become its child. The DeactivateNode that follows leads back to the root. Without it
  // the panels from the NLS one onwards would be written inside the communication panel, where the
  // reader does not look.
  doc.ActivateNode(coStrCommPanel);
  DOptTcpipPanel(record).WriteToXML(doc);
  doc.DeactivateNode();
  DOptNlsPanel(record).WriteToXML(doc);
  DOptInclExclPanel(record).WriteToXML(doc);
  DOptDiagnosticPanel(record).WriteToXML(doc);
  DOptAuthPanel(record).WriteToXML(doc);
  DOptHsmPanel(record).WriteToXML(doc);
  DOptPerformanceTuningPanel(record).WriteToXML(doc);
  DOptVmBackupPanel(record).WriteToXML(doc);
  DOptDedupPanel(record).WriteToXML(doc);
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "<========= Exiting DOptCommonGuiData::WriteToXML()\n");
}
