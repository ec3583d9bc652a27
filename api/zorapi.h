/* The calls of the client API library.  kvt calls take the current records, zor calls the
   older names and layouts.  Every call but the version calls returns a signed 16-bit code
   of zorapirc.h, 0 for success. */
#ifndef ZORAPI_H
#define ZORAPI_H

#include "zorapirc.h"
#include "zorapitypes.h"
#include "zorapiproxy.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Versions: need no set-up and no handle. */
void zorQueryApiVersion(zorApiVersion* apiVersionP);
void kvtQueryApiVersionEx(kvtApiVersionEx* apiVersionP);
void zorQueryApiVersionEx(zorApiVersionEx* apiVersionP);

/* Process set-up and clean-up; mtFlag 1 asks for multithread mode. */
int16_t kvtSetUp(zorBool_t mtFlag, kvtEnvSetUp* envSetUpP);
int16_t zorSetUp(zorBool_t mtFlag, zorEnvSetUp* envSetUpP);
int16_t kvtCleanUp(zorBool_t mtFlag);
int16_t zorCleanUp(zorBool_t mtFlag);

/* Session start and sign-on. */
int16_t kvtInitEx(kvtUint32_t* kvtHandleP, kvtInitExIn_t* initExInP, kvtInitExOut_t* initExOutP);
int16_t zorInitEx(zorUint32_t* zorHandleP, zorInitExIn_t* initExInP, zorInitExOut_t* initExOutP);
int16_t zorInit(zorUint32_t* zorHandleP, zorApiVersion* zorApiVersionP, char* clientNodeNameP,
                char* clientOwnerNameP, char* clientPasswordP, char* applicationType, char* configfile,
                char* options);

/* Options. */
int16_t kvtQuerySessOptions(kvtUint32_t kvtHandle, kvtCliOptions* optP);
int16_t zorQuerySessOptions(zorUint32_t zorHandle, zorCliOptions* optP);
int16_t kvtQueryCliOptions(kvtCliOptions* optP);
int16_t zorQueryCliOptions(zorCliOptions* optP);

/* The stepwise sign-on: the application carries the authentication exchange. */
int16_t kvtSignOnAsAdmin(kvtUint32_t* kvtHandleP, kvtSignOnIn_t* signOnInP, kvtSignOnOut_t* signOnOutP);
int16_t kvtSignOnAuthEx(kvtUint32_t kvtHandle, kvtSignOnAuthExIn_t* inP, kvtSignOnAuthExOut_t* outP);
int16_t kvtSoAuthResult(kvtUint32_t* kvtHandleP, kvtSoAuthResultIn_t* inP, kvtSoAuthResultOut_t* outP);
/* The re-sign-on that updates a node's password verifier, and the update. */
int16_t kvtBeginVerifierUpdate(kvtUint32_t kvtHandle, kvtBeginVerifierUpdateIn_t* inP, kvtVerifierUpdateOut_t* outP);
int16_t kvtVerifierUpdate(kvtUint32_t kvtHandle, kvtVerifierUpdateIn_t* inP, kvtVerifierUpdateOut_t* outP);

/* Session information and termination. */
int16_t kvtQuerySessInfo(kvtUint32_t kvtHandle, kvtSessInfo* sessInfoP);
int16_t zorQuerySessInfo(zorUint32_t zorHandle, zorSessInfo* sessInfoP);
int16_t kvtTerminate(kvtUint32_t kvtHandle);
int16_t zorTerminate(zorUint32_t zorHandle);

/* Queries: responses one at a time until 121, then the end. */
int16_t kvtBeginQuery(kvtUint32_t kvtHandle, kvtQueryType queryType, void* queryBuffer);
int16_t kvtGetNextQObj(kvtUint32_t kvtHandle, DataBlk* dataBlkPtr);
int16_t kvtEndQuery(kvtUint32_t kvtHandle);
/* The older record layouts: zorQry* inputs (filespace, class and proxy-node records are
   the current ones) and zorQryResp* responses. */
int16_t zorBeginQuery(zorUint32_t zorHandle, kvtQueryType queryType, void* queryBuffer);
int16_t zorGetNextQObj(zorUint32_t zorHandle, DataBlk* dataBlkPtr);
int16_t zorEndQuery(zorUint32_t zorHandle);

/* Filespaces. */
int16_t kvtRegisterFS(kvtUint32_t kvtHandle, kvtRegFSData* regFilespaceP);
int16_t kvtUpdateFS(kvtUint32_t kvtHandle, char* fsName, kvtFSUpd* fsUpdP, kvtUint32_t fsUpdAct);
int16_t kvtDeleteFS(kvtUint32_t kvtHandle, char* fsName, unsigned char repository);
int16_t zorRegisterFS(zorUint32_t zorHandle, zorRegFSData* regFilespaceP);
int16_t zorUpdateFS(zorUint32_t zorHandle, char* fsName, zorFSUpd* fsUpdP, zorUint32_t fsUpdAct);
int16_t zorDeleteFS(zorUint32_t zorHandle, char* fsName, unsigned char repository);

/* Binding and transactions. */
int16_t kvtBindMC(kvtUint32_t kvtHandle, kvtObjName* objNameP, kvtSendType sendType, kvtBindMCResult* bindResultP);
int16_t zorBindMC(zorUint32_t zorHandle, S_zorObjName* objNameP, kvtSendType sendType, kvtBindMCResult* bindResultP);
int16_t kvtBeginTxn(kvtUint32_t kvtHandle);
int16_t kvtEndTxn(kvtUint32_t kvtHandle, uint8_t vote, uint16_t* reason);
int16_t kvtEndTxnEx(kvtEndTxnExIn_t* inP, kvtEndTxnExOut_t* outP);
int16_t zorBeginTxn(zorUint32_t zorHandle);
int16_t zorEndTxn(zorUint32_t zorHandle, uint8_t vote, uint16_t* reason);
int16_t zorEndTxnEx(zorEndTxnExIn_t* inP, zorEndTxnExOut_t* outP);

/* Sending objects: the name bound by kvtBindMC just before, its data in any number of
   blocks, and its end. */
int16_t kvtSendObj(kvtUint32_t kvtHandle, kvtSendType sendType, void* sendBuff, kvtObjName* objNameP,
                   kvtObjAttr* objAttrPtr, DataBlk* dataBlkPtr);
int16_t kvtSendData(kvtUint32_t kvtHandle, DataBlk* dataBlkPtr);
int16_t kvtEndSendObj(kvtUint32_t kvtHandle);
int16_t kvtEndSendObjEx(kvtEndSendObjExIn_t* inP, kvtEndSendObjExOut_t* outP);
int16_t zorSendObj(zorUint32_t zorHandle, kvtSendType sendType, void* sendBuff, S_zorObjName* objNameP,
                   zorObjAttr* objAttrPtr, DataBlk* dataBlkPtr);
int16_t zorSendData(zorUint32_t zorHandle, DataBlk* dataBlkPtr);
int16_t zorEndSendObj(zorUint32_t zorHandle);
int16_t zorEndSendObjEx(zorEndSendObjExIn_t* inP, zorEndSendObjExOut_t* outP);

/* Library-owned buffers (a handle started with useKvtBuffers): lend a session buffer for
   the object being sent, send it filled as one data verb, or give it back unused. */
int16_t kvtRequestBuffer(kvtRequestBufferIn_t* inP, kvtRequestBufferOut_t* outP);
int16_t kvtSendBufferData(kvtSendBufferDataIn_t* inP, kvtSendBufferDataOut_t* outP);
int16_t kvtReleaseBuffer(kvtReleaseBufferIn_t* inP, kvtReleaseBufferOut_t* outP);
int16_t zorRequestBuffer(zorRequestBufferIn_t* inP, zorRequestBufferOut_t* outP);
int16_t zorSendBufferData(zorSendBufferDataIn_t* inP, zorSendBufferDataOut_t* outP);
int16_t zorReleaseBuffer(zorReleaseBufferIn_t* inP, zorReleaseBufferOut_t* outP);

/* The application's own deduplicated chunks of the object being sent: whether the server
   holds one (found), and each sent as a reference or with its data. */
int16_t zorQueryChunk(zorQueryChunkIn_t* inP, zorQueryChunkOut_t* outP);
int16_t zorSendChunk(zorSendChunkIn_t* inP);

/* Deleting objects inside a transaction. */
int16_t kvtDeleteObj(kvtUint32_t kvtHandle, kvtDelType delType, kvtDelInfo delInfo);
int16_t zorDeleteObj(zorUint32_t zorHandle, kvtDelType delType, zorDelInfo delInfo);

/* Changing the owner, object information or class of a stored object; a transaction
   of its own. */
int16_t kvtUpdateObj(kvtUint32_t kvtHandle, kvtSendType sendType, char* descrP, kvtObjName* objNameP,
                     kvtObjAttr* objAttrPtr, kvtUint32_t objUpdAct);
int16_t kvtUpdateObjEx(kvtUpdateObjExIn_t* inP, kvtUpdateObjExOut_t* outP);
int16_t zorUpdateObj(zorUint32_t zorHandle, kvtSendType sendType, char* descrP, S_zorObjName* objNameP,
                     zorObjAttr* objAttrPtr, zorUint32_t objUpdAct);
int16_t zorUpdateObjEx(zorUpdateObjExIn_t* inP, zorUpdateObjExOut_t* outP);

/* Renaming stored objects within their filespace. */
int16_t kvtRenameObj(kvtRenameIn_t* inP, kvtRenameOut_t* outP);
int16_t zorRenameObj(zorRenameIn_t* inP, zorRenameOut_t* outP);

/* Retention events of archive copies inside a transaction. */
int16_t kvtRetentionEvent(kvtRetentionEventIn_t* inP, kvtRetentionEventOut_t* outP);
int16_t zorRetentionEvent(zorRetentionEventIn_t* inP, zorRetentionEventOut_t* outP);

/* Logical groups of the objects of a transaction. */
int16_t kvtGroupHandler(kvtGroupHandlerIn_t* inP, kvtGroupHandlerOut_t* outP);
int16_t zorGroupHandler(zorGroupHandlerIn_t* inP, zorGroupHandlerOut_t* outP);

/* Restore (getType 0) and retrieve of stored objects by identifier: the begin, for each
   object kvtGetObj, kvtGetData while ZOR_RC_MORE_DATA comes back and kvtEndGetObj, then the end. */
int16_t kvtBeginGetData(kvtUint32_t kvtHandle, zorBool_t mountWait, uint32_t getType, zorGetList* getList);
int16_t kvtBeginGetDataEx(kvtBeginGetDataExIn_t* inP, kvtBeginGetDataExOut_t* outP);
int16_t kvtGetObj(kvtUint32_t kvtHandle, dsStruct64_t* objId, DataBlk* dataBlkPtr);
int16_t kvtGetData(kvtUint32_t kvtHandle, DataBlk* dataBlkPtr);
int16_t kvtGetBufferData(kvtGetBufferDataIn_t* inP, kvtGetBufferDataOut_t* outP);
int16_t kvtEndGetObj(kvtUint32_t kvtHandle);
int16_t kvtEndGetData(kvtUint32_t kvtHandle);
int16_t kvtEndGetDataEx(kvtEndGetDataExIn_t* inP, kvtEndGetDataExOut_t* outP);
int16_t zorBeginGetData(zorUint32_t zorHandle, zorBool_t mountWait, uint32_t getType, zorGetList* getList);
int16_t zorGetObj(zorUint32_t zorHandle, dsStruct64_t* objId, DataBlk* dataBlkPtr);
int16_t zorGetData(zorUint32_t zorHandle, DataBlk* dataBlkPtr);
int16_t zorGetBufferData(zorGetBufferDataIn_t* inP, zorGetBufferDataOut_t* outP);
int16_t zorEndGetObj(zorUint32_t zorHandle);
int16_t zorEndGetData(zorUint32_t zorHandle);
int16_t zorEndGetDataEx(zorEndGetDataExIn_t* inP, zorEndGetDataExOut_t* outP);

/* Events: free text with a severity into the server's activity log, the local error
   log or both; catalogue messages by number, their text handed back too. */
int16_t kvtLogEventEx(kvtUint32_t kvtHandle, kvtLogExIn_t* inP, kvtLogExOut_t* outP);
int16_t zorLogEventEx(zorUint32_t zorHandle, zorLogExIn_t* inP, zorLogExOut_t* outP);
int16_t zorLogEvent(zorUint32_t zorHandle, zorLogInfo* inP);
int16_t kvtLogMessage(kvtLogMessageIn_t* inP, kvtLogMessageOut_t* outP);
int16_t zorLogMessage(kvtLogMessageIn_t* inP, kvtLogMessageOut_t* outP);

/* Access rules: another node (and user) may restore or retrieve this node's objects of a
   name pattern.  The list kvtQueryAccess gives stays the library's until the handle's next
   query; the one zorQueryAccess gives is the caller's (free() it). */
int16_t kvtSetAccess(kvtUint32_t kvtHandle, uint32_t accessType, kvtObjName* objNameP, char* node, char* owner);
int16_t kvtQueryAccess(kvtUint32_t kvtHandle, kvtAccessRuleRec** ruleList, uint16_t* count);
int16_t kvtDeleteAccess(kvtUint32_t kvtHandle, uint32_t ruleNum);
int16_t zorSetAccess(zorUint32_t zorHandle, uint32_t accessType, S_zorObjName* objNameP, char* node, char* owner);
int16_t zorQueryAccess(zorUint32_t zorHandle, zorAccessRuleRec** ruleList, uint16_t* count);
int16_t zorDeleteAccess(zorUint32_t zorHandle, uint32_t ruleNum);

/* The node's password on the server. */
int16_t kvtChangePW(kvtUint32_t kvtHandle, char* oldPW, char* newPW);
int16_t zorChangePW(zorUint32_t zorHandle, char* oldPW, char* newPW);
/* The node's password in the local password file: 1 when read (password holds 65 bytes)
   or written, else 0. */
int zorGetPassword(char* nodeName, char* serverName, unsigned char* key, char* password);
int zorSetPassword(char* nodeName, char* serverName, unsigned char* key, char* password);

/* Server-run remote operations: the definition, its data reference inside the
   transaction, its start as a server process, the progress and cancel by the process's
   token; image objects a remote restore reads; the loading of tables of contents. */
int16_t kvtRemoteInit(kvtUint32_t kvtHandle, kvtRemoteInitIn_t* inP, kvtRemoteInitOut_t* outP);
int16_t kvtRemoteBegin(kvtUint32_t kvtHandle, kvtRemoteBeginIn_t* inP, kvtRemoteBeginOut_t* outP);
int16_t kvtRemoteRef(kvtUint32_t kvtHandle, kvtRemoteRefIn_t* inP, kvtRemoteRefOut_t* outP);
int16_t kvtRemoteCancel(kvtUint32_t kvtHandle, kvtRemoteCancelIn_t* inP);
int16_t kvtRemoteProgress(kvtUint32_t kvtHandle, kvtRemoteProgressIn_t* inP, kvtRemoteProgressOut_t* outP);
int16_t kvtSendImageObjRtrv(kvtUint32_t kvtHandle, kvtImageObjRtrvIn_t* inP);
int16_t kvtLoadToc(kvtUint32_t kvtHandle, kvtLoadTocIn_t* inP, kvtLoadTocOut_t* outP);

/* Protect-group scan and platform-relationship reports: each a transaction of its own,
   in any state of the handle; rc of the output record is the call's code. */
int16_t kvtAddPGScan(kvtAddPGScanIn_t* inP, kvtAddPGScanOut_t* outP);
int16_t kvtUpdPGScan(kvtUpdPGScanIn_t* inP, kvtUpdPGScanOut_t* outP);
int16_t kvtAddPlatRel(kvtAddPlatRelIn_t* inP, kvtAddPlatRelOut_t* outP);
int16_t kvtUpdPlatRel(kvtUpdPlatRelIn_t* inP, kvtUpdPlatRelOut_t* outP);
int16_t zorAddPGScan(zorAddPGScanIn_t* inP, zorAddPGScanOut_t* outP);
int16_t zorUpdPGScan(zorUpdPGScanIn_t* inP, zorUpdPGScanOut_t* outP);
int16_t zorAddPlatRel(zorAddPlatRelIn_t* inP, zorAddPlatRelOut_t* outP);
int16_t zorUpdPlatRel(zorUpdPlatRelIn_t* inP, zorUpdPlatRelOut_t* outP);

/* An application's own secrets, no handle needed: a verifier of 1 to 64 characters
   enciphered into 64 bytes (cipherText and clearText hold 65), a buffer enciphered with
   AES-128 (2) or AES-256 (4) (out holds inLen + 32 bytes; type 1 is refused: *outLen 0),
   and key texts of 8 and 16 printable characters derived from a text. */
void zorEncryptEx(unsigned char* key, char* clearText, unsigned char* cipherText);
void zorDecryptEx(unsigned char* key, unsigned char* cipherText, char* clearText);
void zorCipherEx(uint8_t encryptionType, uint8_t direction, unsigned char* key, unsigned char* in, uint32_t inLen,
                 unsigned char* out, uint32_t* outLen);
void zorCreateDesKeyEx(unsigned char* key, char* text);
void zorCreateCryptoKeyEx(unsigned char* key, char* text);

/* Message texts: msg holds ZOR_MAX_RC_MSG_LENGTH + 1 bytes. */
int16_t kvtRCMsg(kvtUint32_t kvtHandle, int16_t rc, char* msg);
int16_t zorRCMsg(zorUint32_t zorHandle, int16_t rc, char* msg);
int16_t zorRCMsgEx(zorRCMsgExIn_t* inP, zorRCMsgExOut_t* outP);

/* Application trace. */
int16_t kvtTrace(kvtUint32_t kvtHandle, char* string);
int16_t zorTrace(zorUint32_t zorHandle, char* string);
int16_t kvtTraceEx(kvtTraceExIn_t* inP);
int16_t kvtTraceOps(kvtTraceOpsIn_t* inP);
int16_t zorTraceOps(kvtTraceOpsIn_t* inP);

#ifdef __cplusplus
}
#endif

#endif
