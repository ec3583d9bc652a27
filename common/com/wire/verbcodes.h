// The verb codes of the client and server protocol, one name a verb.  The client
// builds and reads verbs with these; the stand-in server takes its codes from here
// too and keeps its own codec of the layouts.
#pragma once

#include <cstdint>

#include "common/com/wire/sharedvals.h"

// Gives the verbs of the client and server exchange their numbers as plain unscoped constants, so
// a sender hands a name straight to a header writer and a reader compares a received code with it.
// The values are what travels, so a number must stay as it is once both ends use it, while the
// order inside the list carries no meaning. Each enumerator states its value, because one left
// bare would take its predecessor's plus one. The compiler accepts two names with one number, and
// the list mixes decimal with hexadecimal, so a new code has to be compared with all groups in
// both notations.
enum : uint32_t {
  // The frame layer.
  VB_Data = 7,
  VB_SignOff = 20,
  // The smallest code here that does not fit one byte. The extended header is told by VB_EXT_MARK
  // (8) in its byte 2, and no verb in this list is numbered 8, so the mark cannot be mistaken for
  // one of them.
  VB_ExtData = 0x100,
  VB_RemoteDataRef = 0x21000,
  VB_CRC = 0x30000,  // checksum of the verb that follows

  // Identification, sign-on, passwords and the server's time.
  VB_Identify = 0x1D,
  // Answer codes cannot be computed from request codes: the step is 1 here, 0x100 from
  // VB_QryAuthNodes to VB_QryAuthNodesResp and 0x10 from VB_diQueryVMInfo to VB_diQueryVMInfoResp,
  // while VB_ArchQryResp (13) lies below VB_ArchQry (0x46).
  VB_IdentifyResp = 0x1E,
  VB_SAIdentifyResp = 0xBB,
  VB_Ping = 0x18,
  VB_SignOn = 0x1A,
  VB_SignOnEnhanced = 0x1B,
  VB_SignOnEnhanced2 = 0x2A,
  VB_SignOnResp = 0x1C,
  VB_SignOnEResp = 0x1F,
  VB_SignOnAsAdmin = 0x27,
  VB_SignOnAsAdminResp = 0x28,
  VB_SignOnAuth = 0x16,
  VB_SignOnAuthEx = 0x3A,
  // The largest value of the list, 22 bits wide. Held in 16 bits it would become 0, and so would
  // VB_CRC, VB_ObjectSignal and VB_ClientTraceEnableCmd, so codes have to be kept in 32 bits.
  VB_SignOnSimpleAuth = 0x3D0000,
  VB_AuthResult = 0x11,
  VB_AuthResultEx = 0x3B,
  VB_VerUpd = 0xDA,
  VB_TimeQry = 0xB6,
  VB_TimeQryResp = 0xB7,

  // Transactions.
  VB_Confirm = 0x09,
  VB_ConfirmResp = 0x0A,
  VB_BeginTxn = 0x12,
  VB_EndTxn = 0x13,
  VB_EndTxnEnhanced = 0x3C,
  VB_EndTxnResp = 0x54,
  VB_ConfirmRespNum = 0x56,
  VB_MediaMountResp = 0x58,
  VB_BeginTxnEnhanced = 0xC4,

  // Backup objects.
  VB_BackDel = 0x8C,
  VB_BackIns = 0x8D,
  VB_BackInsNorm = 0x8F,
  VB_BackRebind = 0x90,
  VB_BackUpd = 0x91,
  VB_BackRename = 0x96,
  VB_BackRenameEnhanced = 0x97,
  VB_BackInsNormEnhanced = 0xC5,
  VB_BackInsEnhanced = 0xC6,

  // Archive objects.
  VB_ArchDescQry = 0x45,
  VB_ArchQry = 0x46,
  VB_ArchDel = 0x88,
  // cuArchIns sends this form, which gives the file space and the management class by number, when
  // it cannot use VB_ArchInsNorm, which carries them as text.
  VB_ArchIns = 0x89,
  VB_ArchUpd = 0x8A,
  VB_ArchInsNorm = 0x92,
  VB_ArchRename = 0x98,
  // Too large for one byte, so cuSignalObj writes its header with SetVerbHdrExt, and the body then
  // starts at byte 12 instead of 4.
  VB_ObjectSignal = 0x50000,

  // Backup queries and groups.
  VB_BackQry = 0x47,
  VB_PITReconQry = 0x4A,
  VB_BackQryGroups = 0x4E,
  VB_BackActiveQry = 0x60,
  VB_StreamMarker = 0x400,
  VB_EndDataStream = 0x700,
  VB_GroupHandler = 0x3E00,
  VB_BackQryEnhanced3 = 0x3F00,

  // Query answers and deduplicated chunks.
  VB_ArchQryResp = 13,
  // The decimal codes 13 to 15 are 0x0D to 0x0F and lie between VB_ConfirmResp (0x0A) and
  // VB_SignOffEnhanced (0x10).
  VB_BackQryResp = 14,
  VB_ArchDescQryResp = 15,
  VB_PITReconQryResp = 75,
  VB_PITReconQryRespEnh = 76,
  VB_BackQryRespEnhanced3 = 77,
  VB_BackQryRespEnhanced2 = 89,
  VB_BackActiveQryResp = 97,
  VB_ArchQryRespEnhanced2 = 195,
  VB_DedupChunkQry = 0x4600,
  VB_DedupChunkQryResp = 0x4700,

  // File spaces.
  VB_FSUpdEx = 0x87,
  VB_FSAdd = 0xB0,
  VB_FSUpd = 0xB1,
  VB_FSDel = 0xB2,
  VB_FSQry = 0xB3,
  VB_FSQryResp = 0xB4,
  VB_FSQryRespEnhanced = 0xB5,
  VB_FSQryRespEnhanced2 = 0xBC,
  VB_FSUpdEnhanced = 0x22700,
  VB_FSQryEnhanced = 0x2F100,

  // Object sets and volumes.
  VB_ObjectDescQry = 184,
  VB_ObjectDescQryResp = 185,
  VB_FSObjectSetQry = 186,
  VB_ObjectInsNorm = 0x1000,
  VB_ObjectSetInsNorm = 0x1100,
  VB_ObjectSetTOC = 0x1200,
  VB_ObjectSetTOCIndex = 0x1300,
  VB_ObjectSetQuery = 0x1400,
  VB_ObjectSetContentsQuery = 0x1500,
  VB_GetVolumeInfo = 0x10000,
  VB_GetVolumeInfoResp = 0x10001,
  VB_ObjectSetforFSQuery = 0x2F000,

  // Object retrieval and deletion, and the server's verbs of a retrieve stream.
  VB_ObjRtrv = 0x48,
  VB_ObjRtrvEnhanced = 0x2F400,
  VB_ObjectDel = 0x9A,
  VB_DistDedupChunk = 0x600,
  VB_MediaMount = 0x57,
  VB_EndNoQueryRestore = 0x55,
  VB_EndObjectNoQueryRestore = 0x1700,
  VB_MigrBeginData = 0x38,
  VB_MigrEndData = 0x39,
  VB_BeginObjData = 0x50,
  VB_EndObjData = 0x51,
  VB_PartialObjData = 0x52,
  VB_FramedData = 0x200,
  VB_EndFramedData = 0x300,
  VB_PartialObjDataEnh = 0x1B00,  // bounded by the verb buffer only
  VB_BeginObjDataEnhanced = 0x50100,

  // Server options and the registry open.
  VB_OptQry = 0xA2,
  VB_OptQryResp = 0xA3,
  VB_OpenReg = 0xDD,

  // Policy sets.
  VB_PSQry = 0xA0,
  VB_PSQryResp = 0xA1,

  // Remote operations.
  VB_QryAuthNodes = 0x20000,
  VB_QryAuthNodesResp = 0x20100,
  VB_QryRemoteFS = 0x20200,
  VB_QryRemoteFSResp = 0x20300,
  VB_RemoteOpInit = 0x20400,
  VB_RemoteOpInitResp = 0x20500,
  VB_RemoteOpEndDef = 0x20600,
  VB_RemoteOpEndDefResp = 0x20700,
  VB_RemoteOpProgress = 0x20800,
  VB_RemoteOpProgressResp = 0x20900,
  VB_RemoteOpQry = 0x20A00,
  VB_RemoteOpQryResp = 0x20B00,
  VB_RemoteRefNDMPBck = 0x20C00,
  VB_RemoteRefNDMPRst = 0x20D00,
  VB_RemoteOpCancel = 0x21200,
  VB_LoadToc = 0x22200,
  VB_LoadTocResp = 0x22300,
  VB_ImageObjRtrv = 0x22400,

  // Restores.
  VB_NoQueryRestore = 83,
  // The decimal values of this group fall between hexadecimal ones elsewhere: 83 is 0x53, between
  // VB_PartialObjData (0x52) and VB_EndTxnResp (0x54), and 98 follows VB_BackActiveQryResp (97).
  VB_RestoreQry = 98,
  VB_RestoreQryResp = 99,
  VB_CancelRestore = 100,
  VB_ObjectNoQueryRestore = 0x1600,
  VB_RestoreQryEnhResp = 0x65100,
  VB_NoQueryRestoreEnh = 0x65200,

  // Access rules and proxy nodes.
  VB_AuthDel = 0x03,
  VB_AuthQry = 0x04,
  VB_AuthDef = 0xC1,
  VB_AuthQryResp = 0xC2,
  VB_AuthQryRespEnhanced = 0xC7,
  VB_AuthDefEnhanced = 0xC8,
  VB_ProxyNodeBegin = 0x31100,
  VB_ProxyNodeOpResp = 0x31200,
  VB_ProxyNodeEnd = 0x31300,
  VB_ProxyNodeQry = 0x31400,
  VB_ProxyNodeQryResp = 0x31500,
  VB_RegisterZir = 0x31600,
  VB_RegisterZirResp = 0x31700,

  // Client information.
  VB_CSSchedPing = 0x26,
  // Has the same value as VB_MAGIC, so only its position tells whether a received 0xA5 is this
  // verb or the magic byte.
  VB_NewClientSession = 0xA5,
  VB_DedupParmsQry = 0x4400,
  VB_DedupParmsQryResp = 0x4500,
  VB_GetClientInfo = 0x10002,
  VB_GetClientInfoResp = 0x10003,
  VB_GetStats = 0x10004,
  VB_GetStatsResp = 0x10005,
  VB_VsTxnMcSetting = 0x10006,
  VB_QryNodes = 0x22500,
  VB_QryNodesResp = 0x22600,

  // Schedules.
  VB_CSQryPending = 0x20,
  VB_CSQryPendResp = 0x21,
  VB_CSStartOp = 0x22,
  VB_CSResults = 0x23,
  VB_CSQrySchedules = 0x24,
  VB_CSQrySchedResp = 0x25,
  VB_CSQrySchedRespEnh = 0xA7,

  // The session requestor.
  VB_OpenClientSession = 0xA4,
  VB_CSEndSchedPing = 0xA6,

  // Client-to-client data movement.
  VB_diRequestConnection = 0x10200,
  VB_diRequestConnectionResp = 0x10300,
  VB_diIdentify = 0x10400,
  VB_diIdentifyResp = 0x10500,
  VB_diSignOn = 0x10600,
  VB_diSignOnResp = 0x10700,
  VB_diSignOnAuthEx = 0x14000,
  VB_diAuthResultEx = 0x14100,
  VB_diPing = 0x10A00,
  VB_diBeginTxn = 0x10B00,
  VB_diEndTxn = 0x10C00,
  VB_diConfirm = 0x10D00,
  VB_diKillProcess = 0x10E00,
  VB_diBeginRestore = 0x11700,
  VB_diBeginRestoreResp = 0x11800,
  VB_diRestore = 0x11900,
  VB_diRestoreResp = 0x11A00,
  VB_diDisconnect = 0x11B00,
  VB_diResponse = 0x12000,
  VB_diBackup = 0x12500,
  VB_diBackupResp = 0x12600,
  VB_diStatsNew = 0x13A00,

  // Client-to-client queries, guest scan, configuration and perform-action verbs.
  VB_diBackQry = 0x11300,
  VB_diBackQryResp = 0x11400,
  VB_diVSSQryComponents = 0x1A400,
  VB_diVSSQryComponentsResp = 0x1A500,
  VB_diVSSQryManagedCapacity = 0x1A800,
  VB_diVSSQryManagedCapacityResp = 0x1A900,
  VB_icQryCfg = 0x1B700,
  VB_icQryCfgFSResp = 0x1B800,
  VB_icQryCfgHWResp = 0x1B900,
  VB_icPerformAction = 0x1BA00,
  VB_icPerformActionResp = 0x1BB00,
  VB_icPerformActionOrxResp = 0x1BC00,
  VB_icPerformActionLunResp = 0x1BD00,
  VB_icPerformActionInitSnapResp = 0x1BE00,
  VB_icPerformActionHwResp = 0x1BF00,
  VB_icPerformActionVmResp = 0x1C000,
  // The codes of this run are 0x10 apart, not 0x100: a reader that dropped the low byte would see
  // both this verb and its answer as 0x1DE00.
  VB_diQueryVMInfo = 0x1DE10,
  VB_diQueryVMInfoResp = 0x1DE20,
  VB_diQueryGuestInfo = 0x1DE30,
  VB_diQueryGuestInfoResp = 0x1DE40,
  VB_diStartGuestScan = 0x1DE50,
  VB_diStartGuestScanResp = 0x1DE60,
  VB_diQueryVMInstantInfo = 0x1DE70,
  VB_diQueryVMInstantInfoResp = 0x1DE80,
  VB_diQueryVappInfo = 0x1DF10,
  VB_diQueryVappInfoResp = 0x1DF20,
  VB_diQueryFileLevelRestore = 0x1DF30,
  VB_diQueryFileLevelRestoreResp = 0x1DF40,

  // Verbs of the server side that no client program sends or reads.
  VB_SignOffEnhanced = 0x10,
  // Having these names in the list marks their numbers as taken: 0x10 would otherwise look free
  // between VB_ArchDescQryResp (15) and VB_AuthResult (0x11).
  VB_MigrIns = 0x30,
  VB_MigrRtrv = 0x37,
  VB_MigrRtrvPartial = 0x40,
  VB_ObjRtrvPartial = 0x49,
  VB_MigrInsNorm = 0x93,
  VB_AdmCmd = 0xF0,
  VB_AdmCmdResp = 0xF1,
  VB_RestoreObjectInfo = 0x7200,
  VB_PSQryEnhanced = 0x9100,
  VB_QueryConfig = 0x9200,
  VB_QueryConfigResp = 0x9300,

  // The trace listener.
  VB_ClientTraceEnableCmd = 0x60000,
  VB_ClientTraceDisableCmd = 0x60100,
  VB_ClientTraceQueryCmd = 0x60200,
  VB_ClientTraceCmdResp = 0x60300,
  VB_ClientTraceSignOn = 0x60400,
  VB_ClientTraceSignOnResp = 0x60500,
  VB_ClientTraceShutdown = 0x60600,

  // Events.
  VB_EventLog = 0xE0,

  // Protect-group scan and platform-relationship reports.
  VB_AddPGScan = 0x67100,
  VB_UpdatePGScan = 0x67200,
  // The numbers jump here from 0x67200 to 0x67600, so the next code cannot be had by adding 0x100
  // to the last.
  VB_AddPlatformRelationship = 0x67600,
  VB_UpdatePlatformRelationship = 0x67700,
  VB_QryPlatformRelationship = 0x67900,
  VB_QryRespPlatformRelationship = 0x67A00,
};
