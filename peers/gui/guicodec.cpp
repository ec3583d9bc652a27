// The GUI peer's verb layouts and their builder and reader.
#include "peers/gui/guicodec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ut/base/byteorder.h"
#include "diagent/dicu/diverbcodes.h"

namespace gui {

namespace {

using F = Field;
// One-letter names for the field types, so that a table row stays short. By FieldWidth they take 1
// byte (b), 2 (w), 4 (d, T and B), 8 (p and q) and 7 (D). T and B hold no content in place: their
// four bytes are an offset and a length that point into the data behind the fixed part. Functions
// further down reuse b and p as local names, which hides these constants there.
constexpr FT b = FT::U8, w = FT::U16, d = FT::U32, p = FT::Pair, q = FT::U64, D = FT::Date, T = FT::Text,
             B = FT::Bin;

// A binary field that must not show up in a log. It travels like any other Bin field, and Read
// hands its bytes out in hexadecimal; only LogLine acts on the flag and prints the byte count
// instead of the content. The size stays 0 because FieldWidth takes a Bin's width from its type.
F sec(const char* n, unsigned off) { return F{n, off, FT::Bin, 0, true}; }
// Bytes that lie in the fixed part itself, with no offset and length pair. This is the one type
// whose width comes from the row: raw("agentFuncMap", 68, 16) fills bytes 68 to 83, and the next
// field starts at 84.
F raw(const char* n, unsigned off, unsigned size) { return F{n, off, FT::Raw, size, false}; }

// A row gives the code, name, size of the fixed part, base of the text offsets, fields and, for a
// few verbs, a count of zero bytes at the end. A base of -1 means the verb carries its own base as
// dataOffset at byte 14, so such a row must list that field there. Field offsets count from the
// start of the verb and begin at 12, behind the header. Each field must end within the fixed part,
// because Build writes at the offset without checking it against the buffer.
const std::vector<Layout>& Table() {
  // Built once, at the first call, and kept until the program ends. LayoutByName and LayoutByCode
  // hand out pointers into this vector, so it has to stay const: adding a row at run time could
  // move the elements under a caller.
  static const std::vector<Layout> t = {
      // ---- GUI to agent ----
      {diverb::Identify, "diIdentify", 31, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"charSet", 16, w}, {"isHsm", 18, b}, {"forceDES", 19, b},
        {"nodeName", 20, T}, {"multiNodeName", 24, T}, {"nodeBuild", 28, b}, {"nodeMod", 29, b},
        {"isStandAloneMode", 30, b}}},
      {diverb::SignOn, "diSignOn", 70, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"id", 16, T}, sec("certificate", 20), {"platform", 24, T},
        {"sessType", 28, b}, {"owner", 29, T}, {"matchMethod", 33, b}, {"language", 34, T},
        raw("browserFuncMap", 38, 16), {"agentToken", 54, T}, {"vmcHostAddress", 58, T}, {"vmcUser", 62, T},
        {"vmcPassword", 66, T, 0, true}}},
      {diverb::SignOnAuth, "diSignOnAuth", 34, 34, {{"verbVersion", 12, w}, sec("authMsg", 14)}},
      {diverb::SignOnAuthEx, "diSignOnAuthEx", 24, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}, sec("authMsgNode", 16), sec("authMsgUserid", 20)}},
      {diverb::BeginVerUpd, "diBeginVerUpd", 14, 14, {{"verbVersion", 12, w}}},
      {diverb::VerUpd, "diVerUpd", 38, 38, {{"verbVersion", 12, w}, sec("oldVerifier", 14), sec("newVerifier", 18)}},
      {diverb::Ping, "diPing", 16, -1, {{"verbVersion", 12, w}, {"dataOffset", 14, w}}},
      {diverb::BeginTxn, "diBeginTxn", 16, -1, {{"verbVersion", 12, w}, {"dataOffset", 14, w}}},
      {diverb::Disconnect, "diDisconnect", 14, 14, {{"verbVersion", 12, w}}},
      {diverb::KillProcess, "diKillProcess", 18, 18, {{"verbVersion", 12, w}, {"code", 16, w}}},
      {diverb::ShutdownAgent, "diShutdownAgent", 14, 14, {{"verbVersion", 12, w}}},
      {diverb::SignOnThruApi, "diSignOnThruApi", 35, 35, {{"verbVersion", 12, w}, {"pluginType", 14, b}, {"nodeName", 15, T}}},
      {diverb::QueryDTNFormat, "diQueryDTNFormat", 14, 14, {{"verbVersion", 12, w}}},
      {diverb::VSSQry, "diVSSQry", 16, 16, {{"verbVersion", 12, w}, {"type", 14, w}}},
      {diverb::VSSQryComponents, "diVSSQryComponents", 18, -1, {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"type", 16, w}}},
      {diverb::VSSQryManagedCapacity, "diVSSQryManagedCapacity", 18, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"type", 16, w}}},
      {diverb::CRemovableDrQry, "diCRemovableDrQry", 14, 14, {{"verbVersion", 12, w}}},
      // The preferences exchange: counts only; the document bytes of a chunk follow the count
      // (agent to GUI, at 16) or the count and four unused bytes (GUI to agent, at 20).
      {diverb::GetPref, "diGetPref", 12, 12, {}},
      {diverb::SetPref, "diSetPref", 16, 16, {{"size", 12, d}}},
      {0x1D400, "diPrefChunk", 16, 16, {{"count", 12, d}}},
      {diverb::Preview, "diPreview", 69, 69,
       {{"verbVersion", 12, w},     {"node", 14, T},            {"fs", 18, T},          {"hl", 22, T},
        {"ll", 26, T},              {"backupType", 30, b},      {"fullyWildcarded", 31, b}, {"wildcarded", 32, b},
        {"isSubdirsIncluded", 33, b}, {"dirsOnly", 34, b},      {"filesOnly", 35, b},   {"solveSparseTree", 36, b},
        {"isEntireFilespace", 37, b}, {"objectType", 38, d},    {"finished", 42, b},    {"driveLetter", 43, T},
        {"filter", 47, b},          {"isFirst", 48, b},         {"prevFileName", 49, T}}},
      {diverb::GetRestartList, "diGetRestartList", 38, 38, {{"verbVersion", 12, w}, {"node", 14, T}, {"owner", 18, T}}},
      // Both ways: the agent lists a session, the GUI sends it back with its choice.
      {diverb::RestartEntry, "diRestartEntry", 85, 85,
       {{"verbVersion", 12, w},       {"node", 14, T},             {"owner", 18, T},          {"confirms", 22, w},
        {"pitDate", 24, D},           {"startDate", 31, D},        {"objType", 38, b},        {"mountWait", 39, b},
        {"inclTopDir", 40, b},        {"confirmReq", 41, b},       {"reqMigr", 42, b},        {"aclReq", 43, b},
        {"maxTxnByteLimitInKB", 44, d}, {"minFileSize", 48, d},    {"preservePath", 52, b},   {"replaceFile", 53, b},
        {"procSubDirs", 54, b},       {"sessionNum", 55, d},       {"source", 59, T},         {"destination", 63, T},
        {"cancel", 67, b},            {"restart", 68, b}}},
      {diverb::LoadToc, "diLoadToc", 56, 56,
       {{"verbVersion", 12, w}, {"action", 14, b}, {"idList", 15, B}, {"tocSetToken", 19, d}, {"mergeActive", 23, b}}},
      {diverb::GetCorrTable, "diGetCorrTable", 47, 47,
       {{"verbVersion", 12, w}, {"fsName", 14, T}, {"fsQueryType", 18, w}, {"confirms", 20, w},
        {"tableType", 22, b}, {"node", 23, T}, {"tocSetToken", 27, d}}},
      {diverb::GetDirEntries, "diGetDirEntries", 50, 50,
       {{"verbVersion", 12, w}, {"confirms", 14, w}, {"fs", 16, T}, {"hl", 20, T}, {"ll", 24, T},
        {"dirsOnly", 28, b}, {"filesOnly", 29, b}, {"isWildcarded", 30, b}, {"isFullyWildcarded", 31, b},
        {"subdirObjs", 32, b}, {"funcType", 33, b}}},
      {diverb::BackQry, "diBackQry", 113, -1,
       {{"verbVersion", 12, w},     {"dataOffset", 14, w},    {"confirms", 16, w},      {"node", 18, T},
        {"fs", 22, T},              {"fsID", 26, d},          {"objType", 30, b},       {"hl", 31, T},
        {"ll", 35, T},              {"copyGroup", 39, d},     {"mgmtClass", 43, d},     {"owner", 47, T},
        {"objState", 51, b},        {"defunct", 52, b},       {"ordering", 53, b},      {"pitRestDate", 54, D},
        {"codePage", 61, w},        {"tocSetToken", 63, d},   {"groupType", 67, b},     {"groupObjId", 68, p},
        {"isZYLGroupLeader", 76, b}, {"vssType", 77, d},      {"bIsNAS", 81, b},        {"backupType", 82, b},
        {"backupDest", 83, b},      {"requestToken", 84, T},  {"fromDate", 88, D},      {"toDate", 95, D},
        {"isFromToSet", 102, b},    {"bIsFSCaseSensitive", 103, b}, {"bIsMacHfsFS", 104, b},
        {"veBackupNode", 105, T},   {"vmFsQryHypervisorType", 109, d}}},
      {diverb::BeginBackup, "diBeginBackup", 14, 14, {{"verbVersion", 12, w}}},
      {diverb::Backup, "diBackup", 218, -1,
       {{"verbVersion", 12, w},        {"dataOffset", 14, w},         {"confirms", 16, w},
        {"node", 18, T},               {"fs", 22, T},                 {"hl", 26, T},
        {"ll", 30, T},                 {"backupType", 34, b},         {"fullyWildcarded", 35, b},
        {"wildcarded", 36, b},         {"isSubdirsIncluded", 37, b},  {"backupVolInfo", 38, b},
        {"dirsOnly", 39, b},           {"filesOnly", 40, b},          {"journaled", 41, b},
        {"solveSparseTree", 42, b},    {"archDescription", 43, T},    {"deleteAfterArchive", 47, b},
        {"isEntireFilespace", 48, b},  {"isRootDir", 49, b},          {"compression", 50, b},
        {"compressAlways", 51, b},     {"skipNTPermissions", 52, b},  {"skipNTSecurity", 53, b},
        {"incrSpeed", 54, b},          {"tapePrompt", 55, b},         {"overrideInclExclList", 56, T},
        {"backHives", 60, d},          {"backupRegistry", 64, b},     {"objectType", 65, d},
        {"archSymLink", 69, b},        {"imageTOC", 70, b},           {"finished", 71, b},
        {"dRecover", 72, b},           {"txnFilesOnly", 73, b},       {"DRImageDestination", 74, T},
        {"driveLetter", 78, T},        {"zylType", 82, d},            {"zylInstanceName", 86, T},
        {"nlsMsgId", 90, d},           {"bumpSpecsCount", 94, b},     {"actionType", 95, d},
        {"vrnCfgPath", 99, T},         {"optFilePath", 103, T},       {"virtualFS", 107, T},
        {"virtualHL", 111, T},         {"parentGroupIdHi", 115, d},   {"parentGroupIdLo", 119, d},
        {"isRemoteNode", 123, b},      {"remoteNodeName", 124, T},    {"remoteNodeHlAddress", 128, T},
        {"remoteNodeLlAddress", 132, T}, {"request", 136, T},         {"backupXML", 140, T},
        {"providerId", 144, T},        {"vssBackupType", 148, b},     {"isPartialFileSupport", 149, b},
        {"backupDestination", 150, b}, {"isBackupPreview", 151, b},   {"isUseVSS", 152, b},
        {"kvtMC", 153, T},             {"localMC", 157, T},           {"preSnapshotCmd", 161, T},
        {"postSnapshotCmd", 165, T},   {"vssBitMap", 169, d},         {"bIsFSCaseSensitive", 173, b},
        {"macHfsFsName", 174, T},      {"bIsMacHfsFS", 178, b},       {"diffSnapshotType", 179, b},
        {"vmDataFormat", 180, b},      {"vmSnapshotType", 181, b},    {"vmDataCenterName", 182, T},
        {"vmEsxHostName", 186, T},     {"vmInstanceUUID", 190, T},    {"vmSnapshotName", 194, T},
        {"vmSnapShotId", 198, T},      {"vmOptionStr", 202, T},       {"vmResourcePoolPath", 206, T},
        {"vmVappPath", 210, T},        {"vmFolder", 214, T}}},
      {diverb::BeginRestore, "diBeginRestore", 16, -1, {{"verbVersion", 12, w}, {"dataOffset", 14, w}}},
      {diverb::Restore, "diRestore", 346, -1,
       {{"verbVersion", 12, w},      {"dataOffset", 14, w},       {"node", 16, T},            {"confirms", 20, w},
        {"fsName", 22, T},           {"hl", 26, T},               {"ll", 30, T},              {"destination", 34, T},
        {"restoreType", 38, b},      {"zorObjectType", 39, d},    {"finished", 43, b},        {"fsID", 44, d},
        {"versId", 48, p},           {"restoreOrder1", 56, d},    {"restoreOrder2", 60, d},   {"restoreOrder3", 64, d},
        {"restoreOrder4", 68, d},    {"restoreOrder5", 72, d},    {"objState", 76, b},        {"objInfo", 77, B},
        {"fullyWildcarded", 81, b},  {"wildcarded", 82, b},       {"procSubDirs", 83, b},     {"restEntireFileSpace", 84, b},
        {"restoreVolInfo", 85, b},   {"replaceFile", 86, b},      {"overwrite", 87, b},       {"restoreIfNewer", 88, b},
        {"dirsOnly", 89, b},         {"filesOnly", 90, b},        {"preservePath", 91, b},    {"pitDate", 92, D},
        {"skipNTPermissions", 99, b}, {"skipNTSecurity", 100, b}, {"tapePrompt", 101, b},     {"descr", 102, T},
        {"restHives", 106, d},       {"regActivate", 110, b},     {"imageSize", 111, p},      {"imageIncremental", 119, b},
        {"imageDeleteFiles", 120, b}, {"imageInsertDate", 121, D}, {"objectSetName", 128, T}, {"bsIsLocal", 132, b},
        {"objType", 133, b},         {"groupType", 134, b},       {"groupObjId", 135, p},     {"baseObjInfo", 143, B},
        {"baseRestoreOrder1", 147, d}, {"baseRestoreOrder2", 151, d}, {"baseRestoreOrder3", 155, d},
        {"baseRestoreOrder4", 159, d}, {"baseRestoreOrder5", 163, d}, {"insDate", 167, D}, {"bIsGroupLeader", 174, b},
        {"tocSetToken", 175, d},     {"nlsMsgId", 179, d},        {"groupPathName", 183, T},  {"zylType", 187, d},
        {"zylInstanceName", 191, T}, {"bIsZylFile", 195, b},      {"bActivatedb", 196, b},    {"bApplyLogs", 197, b},
        {"actionType", 198, d},      {"vrnCfgPath", 202, T},      {"optFilePath", 206, T},    {"qryRespData", 210, B},
        {"backDelType", 214, d},     {"virtualFS", 218, T},       {"virtualHL", 222, T},      {"eventType", 226, b},
        {"requestToken", 227, T},    {"vssBitMap", 231, d},       {"vssRMSList", 235, T},     {"vssRestOpts", 239, T},
        {"fromDate", 243, D},        {"toDate", 250, D},          {"isFromToSet", 257, b},    {"bLockGroup", 258, b},
        {"bIsolateGroup", 259, b},   {"bInplace", 260, b},        {"altOrxDbName", 261, T},   {"altOrxDbPath", 265, T},
        {"altOrxdbLogPath", 269, T}, {"altOrxdbContPath", 273, T}, {"bIsFSCaseSensitive", 277, b}, {"bIsMacHfsFS", 278, b},
        {"fromOwner", 279, T},       {"bInstantRestore", 283, b}, {"vmName", 284, T},         {"vmHost", 288, T},
        {"vmDataStore", 292, T},     {"vmDataCenter", 296, T},    {"vmAutoStart", 300, b},    {"vmIscsiPort", 301, d},
        {"vmIscsiAdapter", 305, T},  {"vmIscsiServerIp", 309, T}, {"vmTmpDataStore", 313, T}, {"vmDiskProvision", 317, b},
        {"veBackupNode", 318, T},    {"vmOsType", 322, T},        {"vmExportFs", 326, T},     {"vmExportParams", 330, T},
        {"vmMountPoint", 334, T},    {"vmMountTag", 338, T},      {"vmMountId", 342, d}}},
      {diverb::BackupDb, "diBackupDb", 21, 21,
       {{"verbVersion", 12, w}, {"dbConfigName", 14, T}, {"backupType", 18, b}, {"copyType", 19, b},
        {"bPreview", 20, b}}},
      {diverb::StartGuestScan, "diStartGuestScan", 28, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"scanDomainName", 16, T}, {"domainPasswordUser", 20, B},
        sec("scanDomainPassword", 24)}},
      {diverb::QueryVMInfo, "diQueryVMInfo", 19, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"dmVerify", 16, b}, {"iscsi", 17, b}, {"isHyperV", 18, b}}},
      {diverb::QueryGuestInfo, "diQueryGuestInfo", 20, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"guestName", 16, T}}},
      {diverb::QueryVappInfo, "diQueryVappInfo", 17, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"dmVerify", 16, b}}},
      {diverb::QueryVMInstantInfo, "diQueryVMInstantInfo", 16, -1, {{"verbVersion", 12, w}, {"dataOffset", 14, w}}},
      {diverb::QueryFileLevelRestore, "diQueryFileLevelRestore", 16, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}}},
      {diverb::QueryDataBase, "diQueryDataBase", 52, 52,
       {{"verbVersion", 12, w}, {"queryType", 14, d}, {"bsubdir", 18, b}, {"bfilterlist", 19, b}, {"active", 20, b},
        {"databaseName", 21, T}, {"vrnCfgPath", 25, T}, {"optFilePath", 29, T}, {"vrnServerName", 33, T},
        {"pitDate", 37, D}}},
      {diverb::QueryVrnNodes, "diQueryVrnNodes", 14, 14, {{"verbVersion", 12, w}}},
      {diverb::Snapshot, "diSnapshot", 16, -1, {{"verbVersion", 12, w}, {"dataOffset", 14, w}}},
      {diverb::SnapshotQry, "diSnapshotQry", 16, -1, {{"verbVersion", 12, w}, {"dataOffset", 14, w}}},
      {diverb::QryADObjects, "diQryADObjects", 16, -1, {{"verbVersion", 12, w}, {"dataOffset", 14, w}}},
      {diverb::SetupAction, "diSetupAction", 16, -1, {{"verbVersion", 12, w}, {"dataOffset", 14, w}}},
      {diverb::Response, "diResponse", 18, -1, {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"resp", 16, w}}},
      {diverb::EncryptKeyResp, "diEncryptKeyResp", 37, 37,
       {{"verbVersion", 12, w}, {"resp", 14, w}, {"isKeyEncrypted", 16, b}, sec("keyVerifier", 17)}},
      {diverb::RemoteOpCancel, "diRemoteOpCancel", 34, 34, {{"verbVersion", 12, w}, {"procToken", 14, B}}},
      {diverb::GetVolumeInfoResp, "diGetVolumeInfoResp", 41, 41,
       {{"version", 12, w}, {"volumeType", 14, b}, {"volumeName", 15, T}, {"resp", 19, w}}},
      // The answer to the agent's login question.
      {diverb::GetLoginInfoResp, "diGetLoginInfoResp", 68, 68,
       {{"verbVersion", 12, w}, {"resultCode", 14, w}, {"nodeName", 16, T}, {"userId", 20, T},
        {"verifier", 24, T, 0, true}, {"newVerifier", 28, T, 0, true}, {"contactInfo", 32, T}}},
      {diverb::ObjSetDescQry, "diObjSetDescQry", 67, 67,
       {{"verbVersion", 12, w}, {"confirms", 14, w}, {"node", 16, T}, {"descr", 20, T}, {"objsetLocation", 24, T},
        {"nodeType", 28, w}, {"deviceType", 30, b}, {"queryType", 31, b}, {"owner", 32, T},
        {"insDateLowerBound", 36, D}, {"insDateUpperBound", 43, D}}},
      {diverb::ObjSetQry, "diObjSetQry", 86, 86,
       {{"verbVersion", 12, w}, {"confirms", 14, w}, {"node", 16, T}, {"owner", 20, T}, {"descr", 24, T},
        {"objsetLocation", 28, T}, {"deviceType", 32, b}, {"objectSetName", 33, T}, {"nodeType", 37, w},
        {"objectSetType", 39, b}, {"insDateLowerBound", 40, D}, {"insDateUpperBound", 47, D},
        {"expDateLowerBound", 54, D}, {"expDateUpperBound", 61, D}, {"objectSetDataType", 68, b}, {"tocReqd", 69, b}}},
      {diverb::QueryFS, "diQueryFS", 16, 16, {{"verbVersion", 12, w}, {"fsType", 14, w}}},
      {diverb::QueryFSInfo, "diQueryFSInfo", 18, 18, {{"verbVersion", 12, w}, {"fsName", 14, T}}},
      // ---- Option, policy, node, access and include-exclude requests ----
      {diverb::SendOption, "diSendOption", 40, 40,
       {{"verbVersion", 12, w}, {"optionType", 14, w}, {"key", 16, T}, {"value", 20, T}}},
      {diverb::MCQry, "diMCQry", 16, 16, {{"verbVersion", 12, w}, {"confirms", 14, w}}},
      {diverb::PolicyInfoQry, "diPolicyInfoQry", 14, 14, {{"verbVersion", 12, w}}},
      {diverb::NodeAccessQry, "diNodeAccessQry", 12, 12, {}},
      {diverb::QryAuthNodes, "diQryAuthNodes", 16, 16, {{"verbVersion", 12, w}, {"confirms", 14, w}}},
      {diverb::QryNodes, "diQryNodes", 37, 37,
       {{"verbVersion", 12, w}, {"confirms", 14, w}, {"nodeName", 16, T}, {"nodeType", 20, b}}},
      {diverb::RemoteOpQry, "diRemoteOpQry", 14, 14, {{"verbVersion", 12, w}}},
      {diverb::RemoteOpProgress, "diRemoteOpProgress", 36, 36,
       {{"verbVersion", 12, w}, {"procToken", 14, B}, {"remoteMoverType", 18, b}, {"operationType", 19, b}}},
      {diverb::ArchQry, "diArchQry", 99, 99,
       {{"verbVersion", 12, w}, {"confirms", 14, w}, {"node", 16, T}, {"fsID", 20, d}, {"objType", 24, b},
        {"hl", 25, T}, {"ll", 29, T}, {"copyGroup", 33, d}, {"mgmtClass", 37, d}, {"owner", 41, T},
        {"ordering", 45, b}, {"insDateLowerBound", 46, D}, {"insDateUpperBound", 53, D},
        {"expDateLowerBound", 60, D}, {"expDateUpperBound", 67, D}, {"descr", 74, T}, {"codePage", 79, w},
        {"bIsFSCaseSensitive", 81, b}, {"bIsMacHfsFS", 82, b}}},
      {diverb::ArchDescQry, "diArchDescQry", 60, 60,
       {{"verbVersion", 12, w}, {"confirms", 14, w}, {"node", 16, T}, {"descr", 20, T}, {"owner", 24, T},
        {"insDateLowerBound", 28, D}, {"insDateUpperBound", 35, D}, {"codePage", 42, w}}},
      {diverb::ObjInfoQry, "diObjInfoQry", 36, 36, {{"verbVersion", 12, w}, {"confirms", 14, w}, {"objInfo", 16, B}}},
      // Offsets of this verb count from 60; it carries no version.
      {diverb::SetNodeAccess, "diSetNodeAccess", 60, 60,
       {{"node", 12, T}, {"user", 16, T}, {"fileSpace", 20, T}, {"dirName", 24, T}, {"fileName", 28, T},
        {"type", 32, T}, {"ruleNum", 36, d}, {"function", 40, d}}},
      {diverb::FSDelete, "diFSDelete", 40, 40,
       {{"verbVersion", 12, w}, {"fsID", 14, d}, {"repository", 18, b}, {"nodeName", 19, T}, {"bIsNAS", 23, b}}},
      {diverb::GetIEInfo, "diGetIEInfo", 38, 38,
       {{"verbVersion", 12, w}, {"fsType", 14, b}, {"type", 15, b}, {"funcType", 16, b}, {"nodeType", 17, b},
        {"fullName", 18, T}}},
      {diverb::InclExcl, "diInclExcl", 36, 36,
       {{"verbVersion", 12, w}, {"mode", 14, b}, {"function", 15, b}, {"pattern", 16, T}}},
      // ---- Both ways ----
      {diverb::EndTxn, "diEndTxn", 27, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"vote", 16, b}, {"reason", 17, w}, {"errorCode", 19, d},
        {"errorMsg", 23, T}}},
      // ---- Agent to GUI ----
      {diverb::GetLoginInfo, "diGetLoginInfo", 67, 67,
       {{"verbVersion", 12, w}, {"loginMsg", 14, w}, {"nodeName", 16, T}, {"nodeNameMax", 20, w}, {"userId", 22, T},
        {"userIdMax", 26, w}, {"verifierMax", 28, w}, {"contactInfoMax", 30, w}, {"enablePassword", 32, b},
        {"useEAuth", 33, b}, {"caseSensitive", 34, b}}},
      {diverb::ObjSetDescQryResp, "diObjSetDescQryResp", 55, 55,
       {{"verbVersion", 12, w}, {"descr", 14, T}, {"fsName", 18, T}, {"fsID", 22, d}, {"insDate", 30, D},
        {"descrVer", 37, b}}},
      {diverb::ObjSetQryResp, "diObjSetQryResp", 94, 94,
       {{"verbVersion", 12, w}, {"objectSetName", 14, T}, {"objectSetType", 18, b}, {"tocExists", 19, b},
        {"fsNameList", 20, T}, {"command", 24, T}, {"retention", 32, d}, {"generationDate", 37, D},
        {"objId", 44, p}, {"nodeNmList", 60, T}, {"owner", 65, T}, {"serverName", 69, T}, {"descr", 73, T}}},
      // One zero byte follows the texts.
      {diverb::QueryFSResp, "diQueryFSResp", 26, 26,
       {{"verbVersion", 12, w}, {"fsName", 14, T}, {"fsType", 18, T}, {"zorFSType", 22, w}, {"typeOfVolume", 24, w}}, 1},
      // Its header counts 15 bytes: the answer code's low byte lies past the verb.
      {diverb::SendOptionResp, "diSendOptionResp", 15, 15, {{"verbVersion", 12, w}}},
      {diverb::MCQryResp, "diMCQryResp", 107, 107,
       {{"verbVersion", 12, w}, {"mcName", 14, T}, {"mcDescr", 18, T}, {"mcNum", 22, d}, {"defaultMC", 26, b},
        {"baCopyGroup", 27, b}, {"bacgName", 28, T}, {"bacgNum", 32, d}, {"bafrequency", 36, w},
        {"baverDataExst", 38, w}, {"baverDataDltd", 40, w}, {"baretXtraVers", 42, w}, {"baretOnlyVers", 44, w},
        {"bacopySer", 46, b}, {"bacopyMode", 47, b}, {"badestName", 48, T}, {"babLanFreeDest", 52, b},
        {"babSrvFreeDest", 53, b}, {"babNonNativeDest", 54, b}, {"arCopyGroup", 55, b}, {"arcgName", 56, T},
        {"arcgNum", 60, d}, {"arfrequency", 64, w}, {"arRetention", 66, d}, {"arRetainInit", 70, w},
        {"arRetainMin", 72, d}, {"arcopySer", 76, b}, {"arcopyMode", 77, b}, {"ardestName", 78, T},
        {"arbLanFreeDest", 82, b}, {"arbSrvFreeDest", 83, b}, {"arbNonNativeDest", 84, b},
        {"babDeduplicate", 89, b}, {"arbDeduplicate", 90, b}}},
      {diverb::PolicyInfoQryResp, "diPolicyInfoQryResp", 49, 49,
       {{"verbVersion", 12, w}, {"domainName", 14, T}, {"activePolicy", 18, T}, {"activationDate", 22, D},
        {"defaultMgmtClass", 29, T}}},
      {diverb::NodeAccessQryResp, "diNodeAccessQryResp", 56, 56,
       {{"node", 12, T}, {"user", 16, T}, {"fileSpace", 20, T}, {"dirName", 24, T}, {"fileName", 28, T},
        {"type", 32, T}, {"ruleNum", 36, d}}},
      {diverb::QryAuthNodesResp, "diQryAuthNodesResp", 34, 34, {{"verbVersion", 12, w}, {"nodeName", 14, T}}},
      {diverb::QryNodesResp, "diQryNodesResp", 52, 52,
       {{"verbVersion", 12, w}, {"nodeName", 14, T}, {"nodeType", 18, b}, {"platform", 19, T},
        {"policyDomain", 23, T}, {"daysSinceLastAccess", 27, d}, {"daysSincePasswordSet", 31, d}, {"locked", 35, b}}},
      {diverb::RemoteOpQryResp, "diRemoteOpQryResp", 102, 102,
       {{"verbVersion", 12, w}, {"processID", 14, d}, {"procStartTime", 18, D}, {"procToken", 25, B},
        {"remoteMoverType", 29, b}, {"operationType", 30, b}, {"sourceFsName", 31, T}, {"sourceHL", 35, T},
        {"sourceLL", 39, T}, {"destFsName", 43, T}, {"destHL", 47, T}, {"destLL", 51, T}, {"elapsedTime", 55, d},
        {"bytesMoved", 59, p}, {"totalBytesInOp", 67, p}, {"nodeName", 75, T}, {"status", 79, b},
        {"percentComplete", 80, b}, {"initiatingAdmin", 81, T}, {"valuesToIgnore", 85, b}}},
      {diverb::ArchQryResp, "diArchQryResp", 140, 140,
       {{"verbVersion", 12, w}, {"fsID", 14, d}, {"type", 18, w}, {"hl", 20, T}, {"ll", 24, T},
        {"copyGroup", 28, d}, {"mgmtClass", 32, d}, {"versId", 40, p}, {"insDate", 69, D}, {"expDate", 76, D},
        {"descr", 83, T}, {"objInfo", 88, B}, {"fileSize", 92, p}, {"inexstat", 100, b}}},
      {diverb::ArchDescQryResp, "diArchDescQryResp", 56, 56,
       {{"verbVersion", 12, w}, {"descr", 14, T}, {"fsName", 18, T}, {"fsID", 22, d}, {"owner", 26, T},
        {"insDate", 30, D}, {"descrVer", 37, b}, {"codePage", 38, w}}},
      {diverb::ObjInfoQryResp, "diObjInfoQryResp", 85, 85,
       {{"verbVersion", 12, w}, {"attributes", 14, d}, {"eaSize", 18, d}, {"aclSize", 22, d}, {"allocSize", 26, d},
        {"userName", 30, T}, {"groupName", 34, T}, {"changeDate", 38, D}, {"shortName", 45, T},
        {"encryptionType", 64, T}, {"compressed", 63, b}, {"deduped", 68, b}}},
      {diverb::SetNodeAccessCheck, "diSetNodeAccessCheck", 32, 32, {{"rc", 12, d}}},
      // The texts, then zero bytes to 32,811 beside them.
      {diverb::GetIEInfoResp, "diGetIEInfoResp", 38, 38, {{"verbVersion", 12, w}, {"iePattern", 14, T}, {"srcFile", 18, T}}},
      {diverb::GetPrefResp, "diGetPrefResp", 17, 17, {{"size", 12, d}}},
      {diverb::SetPrefResp, "diSetPrefResp", 17, 17, {{"size", 12, d}}},
      {0x1D500, "diPrefChunkResp", 16, 16, {{"count", 12, d}}},
      // The text lies behind the three format bytes and two zero words; one byte ends the verb.
      {diverb::QueryDataBaseResp, "diQueryDataBaseResp", 106, 106,
       {{"verbVersion", 12, w},      {"queryType", 14, d},       {"databaseName", 18, T},   {"lastBackupDate", 22, D},
        {"size", 29, p},             {"active", 37, b},          {"logged", 38, w},         {"databaseTitle", 40, T},
        {"serverName", 44, T},       {"serverBuild", 48, T},     {"serverLevel", 52, w},    {"serverLogged", 54, w},
        {"qryRespData", 64, B},      {"isDir", 68, b},           {"mcName", 69, T},         {"orxEnabled", 73, b},
        {"orxDatabaseName", 74, T},  {"orxInstanceName", 78, T}, {"orxClassName", 82, T},   {"orxGroupName", 86, T},
        {"backupInfo", 90, d}}},
      {diverb::QueryVrnNodesResp, "diQueryVrnNodesResp", 46, 46,
       {{"verbVersion", 12, w}, {"nodeName", 14, T}, {"serverName", 18, T}, {"vrnCfgPath", 22, T}}},
      {diverb::QueryDTNFormatResp, "diQueryDTNFormatResp", 30, 29,
       {{"verbVersion", 12, w}, {"langAbbrev", 14, T}, {"dateFormat", 18, b}, {"timeFormat", 19, b},
        {"numberFormat", 20, b}, {"reserved1", 21, w}, {"reserved2", 25, w}}, 1},
      {diverb::LoadTocResp, "diLoadTocResp", 56, 56,
       {{"verbVersion", 12, w}, {"tocSetToken", 14, d}, {"status", 18, b}, {"abortReasonCode", 19, w},
        {"percentComplete", 21, b}, {"statusQryDelay", 22, w}}},
      {diverb::IdentifyResp, "diIdentifyResp", 198, -1,
       {{"verbVersion", 12, w},       {"dataOffset", 14, w},        {"version", 16, b},
        {"serverDateTime", 17, D},    {"serverName", 24, T},        {"serverType", 28, T},
        {"serverVer", 32, w},         {"serverRel", 34, w},         {"serverLev", 36, w},
        {"serverSubLev", 38, w},      {"agentPlatformName", 40, T}, {"agentPathMax", 44, d},
        {"agentNameMax", 48, d},      {"agentVolNameMax", 52, d},   {"agentFSNameMax", 56, d},
        {"agentDirDelimiter", 60, b}, {"agentVolDelimiter", 61, b}, {"agentNDSDelimiter", 62, b},
        {"agentServerDelimiter", 63, b}, {"casePreserving", 64, b}, {"caseInsensitive", 65, b},
        {"useDriveLetters", 66, b},   {"useFsName", 67, b},         raw("agentFuncMap", 68, 16),
        raw("funcMap", 84, 16),       {"anyMatchChar", 100, b},     {"exactMatchChar", 101, b},
        {"agentCharSet", 102, w},     {"serverCharSet", 104, w},    {"owner", 106, T},
        {"machineName", 110, T},      {"authNodeName", 114, T},     {"authentication", 118, b},
        {"resultCode", 119, w},       {"win32ComputerName", 121, T}, {"win32UserName", 125, T},
        {"win32LocalSystemAcct", 129, b}, {"isClusterEnabled", 130, b}, {"bClusterDisksOnly", 131, b},
        {"isWin2000", 132, b},        raw("isSupported", 133, 4),   {"isDotNET", 137, b},
        {"proxyState", 138, b},       {"isLocalBackupset", 139, b}, {"SAName", 140, T},
        {"SAType", 144, T},           {"SAVer", 148, w},            {"SARel", 150, w},
        {"SALev", 152, w},            {"SASubLev", 154, w},         {"isLanFreeMode", 156, b},
        {"agentBuild", 157, b},       {"agentMod", 158, b},         {"isSupportTombstoneReanimation", 159, b},
        {"isSupportIADRestore", 160, b}, {"isReadOnlyDomainController", 161, b}, {"isDomainController", 162, b},
        {"isADDSRunning", 163, b},    {"isHsmForWindowsInstalled", 164, b}, {"bSupportVssAsr", 165, b},
        {"isLanFreeInRetry", 166, b}, {"isOnIA64", 167, b},         {"isRunningAsAdministrator", 168, b},
        {"agentPlatformVariant", 169, T}, {"isKestraneHubInstalled", 173, b}, {"isKestraneServerInstalled", 174, b},
        {"isBootDriveFound", 175, b}, {"isHyperVEnabled", 176, b},  {"isHyperVBackupType", 177, b},
        {"sslInfo", 178, T},          {"isWin2008", 182, b},        {"isClusterAvailable", 183, b},
        {"nodePasswordDaysLeft", 184, w}, {"userIdPasswordDaysLeft", 186, w}, {"SASSLInfo", 188, T},
        {"isFailOverMode", 192, b},   {"replServerName", 193, T},   {"isWin2012", 197, b}}},
      {diverb::SignOnResp, "diSignOnResp", 198, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"platform", 16, T}, {"resultCode", 20, w},
        {"regMethod", 22, b}, {"compression", 23, b}, {"encryption", 24, b}, {"archDel", 25, b},
        {"backDel", 26, b}, {"disasterBackDel", 27, b}, {"authorityLevel", 28, w}, {"isUnicode", 30, b},
        {"deduplication", 31, b}}},
      {diverb::AuthResult, "diAuthResult", 38, 38,
       {{"verbVersion", 12, w}, {"lastAccess", 14, D}, {"resultCode", 21, b}}},
      {diverb::AuthResultEx, "diAuthResultEx", 32, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"lastAccessNode", 16, D}, {"lastAccessUserid", 23, D},
        {"resultCodeNode", 30, b}, {"resultCodeUserid", 31, b}}},
      {diverb::SignOnThruApiResp, "diSignOnThruApiResp", 31, 31, {{"verbVersion", 12, w}}},
      {diverb::VerUpdResp, "diVerUpdResp", 32, 32, {{"verbVersion", 12, w}, {"resultCode", 14, w}}},
      {diverb::Confirm, "diConfirm", 30, 30, {{"verbVersion", 12, w}}},
      {diverb::CorrTableEntry, "diCorrTableEntry", 192, 192,
       {{"verbVersion", 12, w},     {"node", 14, T},              {"fsName", 18, T},          {"label", 22, T},
        {"fsID", 26, d},            {"fsType", 30, T},            {"fsInfo", 34, B},          {"dirDelimiter", 38, b},
        {"codePage", 39, w},        {"backStartDate", 41, D},     {"backCompleteDate", 48, D}, {"occupancy", 55, p},
        {"capacity", 63, p},        {"driveLetter", 71, b},       {"isRemote", 72, b},        {"isRemovable", 73, b},
        {"isAvailable", 74, b},     {"isAliased", 75, b},         {"fsIsVMP", 76, b},         {"fsInode", 77, p},
        {"fsBasicType", 85, d},     {"fsIsMSDfs", 89, b},         {"associatedFsID", 90, d},  {"fsAccess", 94, T},
        {"fsTrueName", 98, T},      {"targetService", 102, T},    {"hasValidVolLabel", 106, b}, {"bIsSystemDrive", 107, b},
        {"bIsClusterDisk", 108, b}, {"fsHsmState", 109, b},       {"bIsNAS", 110, b},         {"bIsFSCaseSensitive", 111, b},
        {"macHfsFsName", 112, T},   {"bIsMacHfsFS", 116, b},      {"lastReplStartDate", 117, D}, {"lastReplCmpltDate", 124, D},
        {"lastBackOpDateFromServer", 131, D}, {"lastArchOpDateFromServer", 138, D}, {"lastSpMgOpDateFromServer", 145, D},
        {"lastBackOpDateFromLocal", 152, D}, {"lastArchOpDateFromLocal", 159, D}, {"lastSpMgOpDateFromLocal", 166, D},
        {"failOverWriteDelay", 173, d}, {"replStatusBackOp", 177, b}, {"replStatusArchOp", 178, b},
        {"replStatusSpMgOp", 179, b}}},
      {diverb::DirEntryResp, "diDirEntryResp", 88, 88,
       {{"verbVersion", 12, w},  {"fs", 14, T},            {"hl", 18, T},           {"ll", 22, T},
        {"dirEmpty", 26, b},     {"objInfo", 27, B},       {"type", 31, w},         {"fileSize", 33, p},
        {"inexstat", 41, b},     {"ieSrcFile", 42, b},     {"createDate", 43, D},   {"lastAccessDate", 50, D},
        {"lastModifiedDate", 57, D}, {"mcNum", 64, d},     {"bVolMountPoint", 68, b}, {"migState", 69, b},
        {"migRestriction", 70, w}}},
      {diverb::BackQryResp, "diBackQryResp", 220, -1,
       {{"verbVersion", 12, w},      {"dataOffset", 14, w},      {"node", 16, T},           {"fsName", 20, T},
        {"fsID", 24, d},             {"type", 28, w},            {"hl", 30, T},             {"ll", 34, T},
        {"copyGroup", 38, d},        {"mgmtClass", 42, d},       {"owner", 46, T},          {"versId", 50, p},
        {"restoreOrder1", 58, d},    {"restoreOrder2", 62, d},   {"restoreOrder3", 66, d},  {"restoreOrder4", 70, d},
        {"restoreOrder5", 74, d},    {"mediaClass", 78, b},      {"objState", 79, b},       {"insDate", 80, D},
        {"expDate", 87, D},          {"backupDate", 94, D},      {"defunct", 101, b},       {"objInfo", 102, B},
        {"fileSize", 106, p},        {"inexstat", 114, b},       {"createDate", 115, D},    {"lastAccessDate", 122, D},
        {"lastModifiedDate", 129, D}, {"groupType", 136, b},     {"groupObjId", 137, p},    {"baseObjInfo", 145, B},
        {"baseRestoreOrder1", 149, d}, {"baseRestoreOrder2", 153, d}, {"baseRestoreOrder3", 157, d},
        {"baseRestoreOrder4", 161, d}, {"baseRestoreOrder5", 165, d}, {"isGroupLeader", 169, b}, {"fsType", 170, d},
        {"mcName", 174, T},          {"tocStatus", 178, b},      {"nlsMsgId", 179, d},      {"bVolMountPoint", 183, b},
        {"vssType", 184, d},         {"backupType", 188, b},     {"backupDest", 189, b},    {"requestToken", 190, T},
        {"displayStr", 194, T},      {"bSelected", 198, b},      {"backupInfo", 199, d},    {"exposedName", 203, T},
        {"vmAppProtectType_V3", 207, b}, {"realFsName", 208, T}, {"vmAppProtectType", 212, q}}},
      {diverb::BeginBackupResp, "diBeginBackupResp", 53, 53,
       {{"verbVersion", 12, w},      {"compression", 14, b},     {"compressAlways", 15, b}, {"skipNTPermissions", 16, b},
        {"skipNTSecurity", 17, b},   {"incrSpeed", 18, b},       {"tapePrompt", 19, b},     {"backupRegistry", 20, b},
        {"domainList", 21, T},       {"compressionForced", 25, b}, {"compressAlwaysForced", 26, b},
        {"skipNTPermsForced", 27, b}, {"skipNTSecForced", 28, b}, {"incrSpeedForced", 29, b},
        {"tapePromptForced", 30, b}, {"backupRegForced", 31, b}, {"domainForced", 32, b},  {"archDescription", 33, T},
        {"archSymLink", 37, b},      {"backupImageTOC", 38, b},  {"snapProviderFs", 39, b}, {"vmFullType", 40, b}}},
      {diverb::BackupResp, "diBackupResp", 52, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"fs", 16, T}, {"hl", 20, T}, {"ll", 24, T},
        {"fileSize", 28, p}, {"type", 36, b}, {"resultCode", 37, w}, {"msgType", 39, b}, {"reopenTime", 40, T},
        {"errMsgId", 44, T}, {"genericString", 48, T}}},
      {diverb::StatsNew, "diStatsNew", 512, -1,
       {{"verbVersion", 12, w},       {"dataOffset", 14, w},        {"funcType", 16, b},
        {"objectsAssigned", 17, d},   {"objectsExamined", 21, d},   {"objectsCompleted", 25, d},
        {"objectsFailed", 29, d},     {"objectsDeleted", 33, d},    {"elapTime", 37, D},
        {"transferRate", 44, p},      {"aggrTransferRate", 52, p},  {"aggrRateProgress", 60, d},
        {"networkRateProgress", 64, d}, {"totalBytes", 68, p},      {"lastErrMsg", 76, T},
        {"statusMsg", 80, T},         {"validFlag", 84, d},         {"completedFlag", 88, b},
        {"numMiniStat", 89, d},       {"objectsExpired", 93, d},    {"objectsRebound", 97, d},
        {"objectsUpdated", 101, d},   {"objectsSubfile", 105, d},   {"postCompressBytes", 109, p},
        {"preCompressBytes", 117, p}, {"compressRatio", 125, d},    {"subfileRatio", 129, d},
        {"usingJournal", 133, b},     {"journaledFs", 134, T},      {"lanfreeEnabled", 138, b},
        {"totalBytesInspected", 191, p}, {"objectsEncrypted", 504, d}, {"dataEncryptionType", 508, d}}},
      {diverb::BeginRestoreResp, "diBeginRestoreResp", 40, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"replace", 16, b}, {"tapePrompt", 17, b},
        {"procSubDirs", 18, b}, {"skipNTPermissions", 19, b}, {"skipNTSecurity", 20, b}, {"replaceForced", 21, b},
        {"tapePromptForced", 22, b}, {"procSubDirsForced", 23, b}, {"skipNTPermsForced", 24, b},
        {"skipNTSecForced", 25, b}, {"arDelPermitted", 26, b}, {"dfltEvtLogRestDest", 27, T},
        {"imageIncremental", 31, b}, {"imageDeleteFiles", 32, b}, {"disableNQR", 33, b}, {"disableNQRForced", 34, b},
        {"vmBackDir", 35, T}, {"vmFullType", 39, b}}},
      {diverb::RestoreResp, "diRestoreResp", 63, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"fsID", 16, d}, {"srcHL", 20, T}, {"srcLL", 24, T},
        {"destFS", 28, T}, {"destHL", 32, T}, {"destLL", 36, T}, {"fileSize", 40, p}, {"type", 48, w},
        {"resultCode", 50, w}, {"msgType", 52, b}, {"reopenTime", 53, T}, {"compGroupType", 57, w},
        {"genericString", 59, T}}},
      {diverb::FileExist, "diFileExist", 81, 81,
       {{"verbVersion", 12, w}, {"serverPath", 14, T}, {"destFS", 18, T}, {"destHL", 22, T}, {"destLL", 26, T},
        {"srcLastModDateTime", 30, D}, {"srcFileSize", 37, p}, {"replaceFile", 45, b}, {"accessDenied", 46, b},
        {"bFileInUse", 47, b}, {"destLastModDateTime", 48, D}, {"destFileSize", 55, p}, {"msgType", 63, w}}},
      {diverb::MediaMount, "diMediaMount", 63, 63,
       {{"verbVersion", 12, w}, {"devClassName", 14, T}, {"volumeName", 18, T}, {"srcFS", 22, T}, {"srcHL", 26, T},
        {"srcLL", 30, T}, {"destFS", 34, T}, {"destHL", 38, T}, {"destLL", 42, T},
        {"skipTapeVolumeSupported", 46, b}}},
      {diverb::EncryptKey, "diEncryptKey", 42, 42, {{"verbVersion", 12, w}, {"fs", 14, T}, {"hl", 18, T}, {"ll", 22, T}}, 1},
      {diverb::AutoFsRename, "diAutoFsRename", 34, 34, {{"verbVersion", 12, w}, {"fsName", 14, T}}},
      {diverb::BackupDbResp, "diBackupDbResp", 23, 23, {{"verbVersion", 12, w}, {"totalData", 14, p}}},
      {diverb::StartGuestScanResp, "diStartGuestScanResp", 24, -1,
       {{"verbVersion", 12, w}, {"dataOffset", 14, w}, {"ReturnCode", 16, d}, {"scanToken", 20, T}}},
      {diverb::GetVolumeInfo, "diGetVolumeInfo", 36, 36,
       {{"version", 12, w}, {"volumeOrder", 14, b}, {"volumeNumber", 15, b}}},
  };
  return t;
}

// Bytes a field takes in the fixed part, not the size of its content. A new field type needs a
// case here as well as in Build and Read, because Read uses this width for its bounds check and
// Build uses it to judge the size of Date and Raw values.
unsigned FieldWidth(const Field& f) {
  switch (f.type) {
    case FT::U8: return 1;
    case FT::U16: return 2;
    // Text and Bin take four bytes whatever their content: a two-byte offset, then a two-byte
    // length. A 200-byte text therefore moves none of the fields after it.
    case FT::U32: case FT::Text: case FT::Bin: return 4;
    case FT::Pair: case FT::U64: return 8;
    case FT::Date: return 7;
    // The only width that depends on the row. A Raw field declared with size 0 would take no room,
    // and Build would then accept nothing but an empty value for it.
    case FT::Raw: return f.size;
  }
  // Reached only by a type that no case lists. Width 0 reserves no bytes for it.
  return 0;
}

// Parses a whole string as an unsigned number. Base 0 lets the prefix choose the notation: "16"
// and "0x10" both give 16, while a leading zero means octal, so "010" gives 8. Values beyond 64
// bits come back as the largest 64-bit number, as strtoull defines it, and not as a failure.
bool Number(const std::string& s, uint64_t* v) {
  // Needed because strtoull reports no error for an empty string: it leaves end at the terminating
  // zero, and the last test would take that for a valid 0.
  if (s.empty()) return false;
  char* end = nullptr;
  *v = strtoull(s.c_str(), &end, 0);
  // The parse must have used up the string, so "12k" fails at the k instead of passing as 12.
  return *end == '\0';
}

}  // namespace

// Finds a row by its exact, case-sensitive name, such as "diPing". The result points into the
// static table: the caller doesn't own it and may keep it. Unknown names give null, which the
// caller has to test before passing a layout to Build.
const Layout* LayoutByName(const std::string& name) {
  for (const Layout& l : Table())
    if (name == l.name) return &l;
  // Null is the only sign of an unknown name; no message is set.
  return nullptr;
}

// Finds the row for a code by a linear search, so the first of two rows with the same code would
// win. Null is an expected answer for a received verb: NameOf then falls back to a number, and
// Read and LogLine treat the verb as one without fields.
const Layout* LayoutByCode(uint32_t code) {
  for (const Layout& l : Table())
    if (l.code == code) return &l;
  return nullptr;
}

// Takes the code from either header form. Byte 2 is the code itself in the short form; the value 8
// there announces the long form, with a four-byte code at 4 and a four-byte length at 8. Fewer
// than four bytes give 0. The test for the long form must stay the same as in LengthOf, or code
// and length would be read from different forms.
uint32_t CodeOf(const Bytes& v) {
  if (v.size() < 4) return 0;
  // The long form needs all 12 header bytes. When byte 2 is 8 but the verb is shorter, for example
  // 10 bytes, the code returned is 8 itself, and bytes past the end are not touched.
  if (v[2] == 8 && v.size() >= 12) return GetFour(v.data() + 4);
  return v[2];
}

// The length the header claims, which need not equal v.size(). Read does its bounds checks against
// the bytes really present and uses this figure only to report it, so a wrong claim shows up in
// the log without steering any access.
uint32_t LengthOf(const Bytes& v) {
  if (v.size() < 4) return 0;
  if (v[2] == 8 && v.size() >= 12) return GetFour(v.data() + 8);
  // The short form keeps its length in the first two bytes. Build leaves those two at zero,
  // because the verbs it writes use the long form and carry the length at byte 8.
  return GetTwo(v.data());
}

// Gives a printable name for any code, so LogLine needs no special case for verbs outside the
// table. A code without a row comes out as a hexadecimal number: 255 gives "0xff", while 0 gives
// plain "0", since the # flag adds no prefix to a zero.
std::string NameOf(uint32_t code) {
  if (const Layout* l = LayoutByCode(code)) return l->name;
  // Long enough for the longest result: "0x", eight digits and the terminating zero make 11
  // characters.
  char buf[16];
  snprintf(buf, sizeof buf, "%#x", code);
  return buf;
}

// Writes two lowercase digits for a byte, high half first, so 0xA5 becomes "a5" and the result is
// exactly 2 * n characters long. LogLine relies on that when it halves the length to get a byte
// count. With n of 0 the pointer is not read and the result is empty.
std::string Hex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    // The bytes are unsigned, so the shift yields 0 to 15 and stays within the digit table.
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// The reverse of Hex, taking digits of either case. An empty string succeeds with no bytes, which
// lets a Bin field be given as empty. After a failure out may already hold the pairs before the
// bad one, so the caller must not use it.
bool FromHex(const std::string& s, Bytes* out) {
  out->clear();
  // An odd count would leave half a byte at the end. Refusing it first also means that substr
  // below delivers two characters every time.
  if (s.size() % 2) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    char* end = nullptr;
    // The pair is copied out because strtoul would otherwise read on through all the digits that
    // follow. Two digits give at most 255, which fits the byte.
    const std::string two = s.substr(i, 2);
    unsigned long v = strtoul(two.c_str(), &end, 16);
    // If strtoul stops before the end of the pair, the pair holds something that is no digit. In
    // "4g" it stops at the g, and the whole string is refused.
    if (*end != '\0') return false;
    out->push_back(static_cast<unsigned char>(v));
  }
  return true;
}

Bytes Ucs(const std::string& s) {
  Bytes b;
  for (size_t i = 0; i < s.size(); ++i) {
    // The cast keeps bytes above 0x7F from being sign-extended where char is signed: 0xE9 has to
    // become 00 E9 and not FF E9.
    unsigned unit = static_cast<unsigned char>(s[i]);
    // \uXXXX: the character of that code (a zero, a line end, one past Latin-1).
    if (s[i] == '\\' && i + 5 < s.size() && s[i + 1] == 'u' &&
        s.substr(i + 2, 4).find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
      unit = static_cast<unsigned>(strtoul(s.substr(i + 2, 4).c_str(), nullptr, 16));
      // Five here and one from the loop step over the six characters of the escape.
      i += 5;
    }
    b.push_back(static_cast<unsigned char>(unit >> 8));
    b.push_back(static_cast<unsigned char>(unit));
  }
  return b;
}

std::string FromUcs(const unsigned char* p, size_t n) {
  std::string s;
  // Testing i + 1 keeps the two-byte read inside the range. With an odd n the last single byte is
  // dropped: n of 5 gives two characters.
  for (size_t i = 0; i + 1 < n; i += 2) {
    const unsigned u = GetTwo(p + i);
    s += u <= 0xFF ? static_cast<char>(u) : '?';
  }
  return s;
}

// Makes a complete verb from named values. The fixed part starts as zeros, fields are written into
// it in table order, text and binary content is collected behind it, and the header comes last.
// out is assigned only on success and why only on failure. Numbers, dates and raw bytes use the
// same notation as Read, but a map from Read can't be passed back as it is: its extra "length"
// entry is no field name and would be refused.
bool Build(const Layout& l, const Values& v, Bytes* out, std::string* why) {
  // Names are checked before anything is built. The main loop walks the layout and looks names up
  // in v, so a misspelt key would otherwise go unnoticed and its field would stay zero.
  for (const auto& kv : v) {
    bool known = false;
    for (const Field& f : l.fields) known |= kv.first == f.name;
    if (!known) {
      *why = std::string(l.name) + " has no field " + kv.first;
      return false;
    }
  }
  // Without a stated base the texts follow directly behind the fixed part, so the base is its
  // size. This is the same number that goes into dataOffset by default, and Read uses that field
  // to find the texts again.
  const unsigned base = l.base < 0 ? l.fixed : static_cast<unsigned>(l.base);
  // Fields that get no value keep these zeros, and for Text and Bin that already means an empty
  // content. Taking the larger of the two sizes leaves room for every field even in a row whose
  // base is smaller than its fixed part.
  Bytes b(base > l.fixed ? base : l.fixed, 0);
  // Contents are gathered apart from the fixed part, so data.size() is at any moment the offset
  // for the next one. They end up in the order of the table's fields, not in the order of the
  // names in v.
  Bytes data;
  for (const Field& f : l.fields) {
    auto it = v.find(f.name);
    std::string value;
    // A caller's value wins over the defaults, which lets a script send an unusual version or
    // dataOffset. Changing dataOffset doesn't move the texts: they still begin where they did, and
    // only the number in the verb differs. By default diPing gets 16 there and diRestore 346.
    // Other fields without a value are skipped and stay zero.
    if (it != v.end()) value = it->second;
    else if (!strcmp(f.name, "verbVersion") || !strcmp(f.name, "version")) value = "1";
    else if (!strcmp(f.name, "dataOffset") && l.base < 0) value = std::to_string(l.fixed);
    else continue;
    uint64_t n = 0;
    // Points straight into the fixed part. That works because b keeps its size throughout the
    // loop, with contents growing in data instead. It also relies on the table, since the offset
    // is not compared with the size of b.
    unsigned char* at = b.data() + f.off;
    switch (f.type) {
      case FT::U8: case FT::U16: case FT::U32: case FT::Pair: case FT::U64:
        // One parse for the five number types; the width matters only when the value is stored. An
        // empty string is an error here, so a field that should stay zero is better left out of v.
        if (!Number(value, &n)) {
          *why = std::string(f.name) + ": not a number: " + value;
          return false;
        }
        // Only the low bits that fit are kept, here and in the two- and four-byte cases, and no
        // error is reported: 300 in a one-byte field is stored as 44.
        if (f.type == FT::U8) *at = static_cast<unsigned char>(n);
        if (f.type == FT::U16) SetTwo(at, static_cast<unsigned short>(n));
        if (f.type == FT::U32) SetFour(at, static_cast<unsigned>(n));
        // A Pair is one 64-bit number stored as two four-byte halves, the high one first. The
        // value 4294967298, which is 2 to the 32nd plus 2, is stored as 1 and then 2, and Read
        // joins the halves in the same order.
        if (f.type == FT::Pair) {
          SetFour(at, static_cast<unsigned>(n >> 32));
          SetFour(at + 4, static_cast<unsigned>(n));
        }
        // Written byte by byte, highest first: the shift is 56 for the first byte and falls by 8
        // to 0 for the last.
        if (f.type == FT::U64)
          for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(n >> (56 - 8 * i));
        break;
      case FT::Date:
      case FT::Raw: {
        Bytes r;
        // These lie in place, so their size must match exactly: 14 digits for a date, 32 for a
        // 16-byte raw field. A shorter value isn't padded, and an empty one fails too. To leave
        // such a field zero, omit it from v.
        if (!FromHex(value, &r) || r.size() != FieldWidth(f)) {
          *why = std::string(f.name) + ": needs " + std::to_string(FieldWidth(f)) + " hexadecimal bytes";
          return false;
        }
        // The size test above makes this copy exactly as wide as the field.
        memcpy(at, r.data(), r.size());
        break;
      }
      case FT::Text:
      case FT::Bin: {
        Bytes r;
        // Text is converted before it is measured, so the length stored below counts two bytes per
        // unit. Bin takes any even number of hexadecimal digits, including none.
        if (f.type == FT::Text) r = Ucs(value);
        else if (!FromHex(value, &r)) {
          *why = std::string(f.name) + ": not hexadecimal";
          return false;
        }
        // The offset must be taken before the content is appended. In diGetRestartList with node
        // "AB" and owner "C", node gets offset 0 and length 4, owner gets 4 and 2, and the
        // contents fill bytes 38 to 43 of the verb. An empty value is stored as offset 0 and
        // length 0, whatever came before it.
        SetTwo(at, static_cast<unsigned short>(r.empty() ? 0 : data.size()));
        SetTwo(at + 2, static_cast<unsigned short>(r.size()));
        data.insert(data.end(), r.begin(), r.end());
        break;
      }
    }
  }
  // The fixed part has to be complete first, since inserting may move the buffer and end the
  // validity of pointers into it. The contents keep the offsets already given, because they are
  // appended as one block.
  b.insert(b.end(), data.begin(), data.end());
  // These zero bytes belong to no text, and no offset points at them, but the total length below
  // counts them.
  b.insert(b.end(), l.tail, 0);
  // Marks the long header form that CodeOf and LengthOf test for. The header is written without a
  // size check, so a row's fixed part must be at least 12 bytes; the smallest in the table, such
  // as diGetPref, are exactly that.
  b[2] = 8;
  b[3] = 0xA5;
  SetFour(b.data() + 4, l.code);
  // Has to come after the last insert, because it covers everything: header, fixed part, contents
  // and the zero bytes at the end. A diGetPref, which has no fields, gives 12.
  SetFour(b.data() + 8, static_cast<unsigned>(b.size()));
  *out = std::move(b);
  return true;
}

// Reads each field of the layout into text form, keyed by field name. False means a field or its
// content lies past the bytes present, and why then names the verb and the field; out may already
// hold the fields before it. Bounds come from the size of the bytes, not from the header's length.
// Bytes that no field covers are ignored. Secret fields are returned in full, so code that prints
// the map must hide them itself, as LogLine does.
bool Read(const Bytes& verb, Values* out, std::string* why) {
  out->clear();
  const Layout* l = LayoutByCode(CodeOf(verb));
  // A verb without a layout is not an error. out stays empty, without even the "length" entry, and
  // that is how a caller can tell it from a verb that was read.
  if (!l) return true;
  const size_t len = verb.size();
  // Where the row gives no base, the sender's own dataOffset is used, so texts are still found if
  // its fixed part is longer than the table says. A verb too short to hold dataOffset leaves the
  // base at 0, but that value isn't used for a text: such rows list dataOffset ahead of their Text
  // and Bin fields, and the check below fails on it first.
  unsigned base = 0;
  if (l->base >= 0) base = static_cast<unsigned>(l->base);
  else if (len >= 16) base = GetTwo(verb.data() + 14);
  for (const Field& f : l->fields) {
    const unsigned width = FieldWidth(f);
    // Checked before the pointer is formed, for the whole width of the field. A diPing of 15 bytes
    // passes verbVersion, which ends at 14, and then fails with "diPing.dataOffset lies outside
    // the verb", because that field ends at 16. A verb must therefore be long enough for every
    // field in its row.
    if (f.off + width > len) {
      *why = std::string(l->name) + "." + f.name + " lies outside the verb";
      return false;
    }
    const unsigned char* at = verb.data() + f.off;
    std::string value;
    switch (f.type) {
      case FT::U8: value = std::to_string(*at); break;
      case FT::U16: value = std::to_string(GetTwo(at)); break;
      case FT::U32: value = std::to_string(GetFour(at)); break;
      // The high half is widened before the shift, since shifting a 32-bit value by 32 is
      // undefined.
      case FT::Pair: value = std::to_string((static_cast<uint64_t>(GetFour(at)) << 32) | GetFour(at + 4)); break;
      case FT::U64: {
        uint64_t n = 0;
        // Eight steps push the first byte read up to the top, which matches the order in which
        // Build writes it.
        for (int i = 0; i < 8; ++i) n = (n << 8) | at[i];
        value = std::to_string(n);
        break;
      }
      case FT::Date:
      // The width was checked above, so this stays within the verb. The digits come back in the
      // form Build accepts for these types.
      case FT::Raw: value = Hex(at, width); break;
      case FT::Text:
      case FT::Bin: {
        const unsigned o = GetTwo(at), n = GetTwo(at + 2);
        // An empty content is accepted whatever its offset says, because nothing is read through
        // it. The value stays an empty string, but the field still gets its entry in out.
        if (n == 0) break;
        // The end of the content may touch the end of the verb but not pass it. With base 38,
        // offset 4 and length 2 the end is 44, which fits a verb of 44 bytes and fails for one of
        // 43. The sum is made in size_t from small numbers, so it can't wrap round and slip under
        // the limit.
        if (static_cast<size_t>(base) + o + n > len) {
          *why = std::string(l->name) + "." + f.name + " points outside the verb";
          return false;
        }
        // Both calls copy the content, so the result doesn't depend on verb after the return. A
        // text with an odd byte count loses its last byte in FromUcs, while Hex shows each byte.
        value = f.type == FT::Text ? FromUcs(verb.data() + base + o, n) : Hex(verb.data() + base + o, n);
        break;
      }
    }
    (*out)[f.name] = value;
  }
  // The header's total length, for scripts that pin it.
  (*out)["length"] = std::to_string(LengthOf(verb));
  return true;
}

// Describes a verb in one string: name and claimed length, then the fields as name=value. It gives
// a result for any bytes, even none: an empty verb gives "0 length=0". Fields follow the table's
// order rather than the map's, so lines for the same verb can be compared side by side.
std::string LogLine(const Bytes& verb) {
  std::string line = NameOf(CodeOf(verb)) + " length=" + std::to_string(LengthOf(verb));
  Values v;
  std::string why;
  // A malformed verb shows only the reason. The fields read before the fault are left out, which
  // also keeps secret values among them from being printed.
  if (!Read(verb, &v, &why)) return line + " MALFORMED " + why;
  // Read returns true both for a verb it has read and for one without a layout, so the row is
  // looked up again to tell the two apart. In the second case the line ends after the length.
  const Layout* l = LayoutByCode(CodeOf(verb));
  if (!l) return line;
  for (const Field& f : l->fields) {
    // Read has succeeded, so v has an entry for each field in the row, and the lookup adds
    // nothing. An empty value here means a content of length 0, not a missing field.
    const std::string& value = v[f.name];
    line += " ";
    line += f.name;
    line += "=";
    // A secret text shows only whether it is empty, not how long it is. A secret binary field
    // shows its size: its value holds two digits per byte, so 32 characters are printed as "<16
    // bytes>". Other texts are put in quotes, which makes spaces and empty values visible. The
    // secret tests have to come before the plain Text case, or passwords would be printed.
    if (f.secret && f.type == FT::Text) line += value.empty() ? "\"\"" : "<hidden>";
    else if (f.secret) line += "<" + std::to_string(value.size() / 2) + " bytes>";
    else if (f.type == FT::Text) line += "\"" + value + "\"";
    else line += value;
  }
  return line;
}

}  // namespace gui
