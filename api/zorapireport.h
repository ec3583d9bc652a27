/* Records of the protect-group scan and platform-relationship reports and of the
   platform-relationship query (kind 16).  Included by zorapitypes.h; sizes and places
   pinned at the end. */
#ifndef ZORAPIREPORT_H
#define ZORAPIREPORT_H

#define ZOR_MAX_PG_LENGTH 255

/* actionVector of the scan update */
#define ZOR_PGSCAN_SESSIONID 0x0001
#define ZOR_PGSCAN_NUMPROCESS 0x0002
#define ZOR_PGSCAN_NUMSUCCESS 0x0004
#define ZOR_PGSCAN_STARTTIME 0x0008
#define ZOR_PGSCAN_ENDTIME 0x0010
/* actionVector of the relationship update */
#define ZOR_PLATREL_QVLGUID 0x0001
#define ZOR_PLATREL_APPLICATIONS 0x0002
#define ZOR_PLATREL_STATUS 0x0004
#define ZOR_PLATREL_MESSAGE 0x0008
#define ZOR_PLATREL_MODIFYDATE 0x0010

#define ZOR_PGSCAN_FIELDS(handleName)          \
  uint16_t stVersion;                          \
  uint32_t handleName;                         \
  char nodeName[ZOR_MAX_NODE_LENGTH + 1];      \
  char pgName[ZOR_MAX_PG_LENGTH + 1];          \
  char psgName[ZOR_MAX_PG_LENGTH + 1];         \
  uint16_t platformType;

typedef struct {
  ZOR_PGSCAN_FIELDS(kvtHandle)
  char userName[ZOR_MAX_NODE_LENGTH + 1];
  char sessionId[ZOR_MAX_NODE_LENGTH + 1];
  uint16_t numProcess;
  uint16_t numSuccess;
  zorDate startTime;
  zorDate endTime;
} kvtAddPGScanIn_t;

typedef struct {
  ZOR_PGSCAN_FIELDS(kvtHandle)
  uint16_t actionVector;
  char userName[ZOR_MAX_NODE_LENGTH + 1];
  char sessionId[ZOR_MAX_NODE_LENGTH + 1];
  uint16_t numProcess;
  uint16_t numSuccess;
  zorDate startTime;
  zorDate endTime;
} kvtUpdPGScanIn_t;

typedef struct {
  ZOR_PGSCAN_FIELDS(kvtHandle)
  char platformName[ZOR_MAX_PG_LENGTH + 1];
  char platformDetails[ZOR_MAX_PG_LENGTH + 1];
  char qvlGuid[ZOR_MAX_NODE_LENGTH + 1];
  char applications[ZOR_MAX_PG_LENGTH + 1];
  uint16_t status;
  char message[ZOR_MAX_PG_LENGTH + 1];
  zorDate modifyDate;
} kvtAddPlatRelIn_t;

typedef struct {
  ZOR_PGSCAN_FIELDS(kvtHandle)
  char platformName[ZOR_MAX_PG_LENGTH + 1];
  char platformDetails[ZOR_MAX_PG_LENGTH + 1];
  uint16_t actionVector;
  char qvlGuid[ZOR_MAX_NODE_LENGTH + 1];
  char applications[ZOR_MAX_PG_LENGTH + 1];
  uint16_t status;
  char message[ZOR_MAX_PG_LENGTH + 1];
  zorDate modifyDate;
} kvtUpdPlatRelIn_t;

/* The older names: the same fields, the handle named zorHandle. */
typedef struct {
  ZOR_PGSCAN_FIELDS(zorHandle)
  char userName[ZOR_MAX_NODE_LENGTH + 1];
  char sessionId[ZOR_MAX_NODE_LENGTH + 1];
  uint16_t numProcess;
  uint16_t numSuccess;
  zorDate startTime;
  zorDate endTime;
} zorAddPGScanIn_t;

typedef struct {
  ZOR_PGSCAN_FIELDS(zorHandle)
  uint16_t actionVector;
  char userName[ZOR_MAX_NODE_LENGTH + 1];
  char sessionId[ZOR_MAX_NODE_LENGTH + 1];
  uint16_t numProcess;
  uint16_t numSuccess;
  zorDate startTime;
  zorDate endTime;
} zorUpdPGScanIn_t;

typedef struct {
  ZOR_PGSCAN_FIELDS(zorHandle)
  char platformName[ZOR_MAX_PG_LENGTH + 1];
  char platformDetails[ZOR_MAX_PG_LENGTH + 1];
  char qvlGuid[ZOR_MAX_NODE_LENGTH + 1];
  char applications[ZOR_MAX_PG_LENGTH + 1];
  uint16_t status;
  char message[ZOR_MAX_PG_LENGTH + 1];
  zorDate modifyDate;
} zorAddPlatRelIn_t;

typedef struct {
  ZOR_PGSCAN_FIELDS(zorHandle)
  char platformName[ZOR_MAX_PG_LENGTH + 1];
  char platformDetails[ZOR_MAX_PG_LENGTH + 1];
  uint16_t actionVector;
  char qvlGuid[ZOR_MAX_NODE_LENGTH + 1];
  char applications[ZOR_MAX_PG_LENGTH + 1];
  uint16_t status;
  char message[ZOR_MAX_PG_LENGTH + 1];
  zorDate modifyDate;
} zorUpdPlatRelIn_t;

#undef ZOR_PGSCAN_FIELDS

typedef struct {
  uint16_t stVersion;
  int16_t rc;
} kvtReportOut_t;
typedef kvtReportOut_t kvtAddPGScanOut_t;
typedef kvtReportOut_t kvtUpdPGScanOut_t;
typedef kvtReportOut_t kvtAddPlatRelOut_t;
typedef kvtReportOut_t kvtUpdPlatRelOut_t;
typedef kvtReportOut_t zorAddPGScanOut_t;
typedef kvtReportOut_t zorUpdPGScanOut_t;
typedef kvtReportOut_t zorAddPlatRelOut_t;
typedef kvtReportOut_t zorUpdPlatRelOut_t;

/* ---- Query kind 16 ------------------------------------------------------------------- */

#define kvtQryPlatRelDataVersion 1
typedef struct {
  uint16_t stVersion;
  char nodeName[ZOR_MAX_NODE_LENGTH + 1];
  char pgName[ZOR_MAX_PG_LENGTH + 1];
  char psgName[ZOR_MAX_PG_LENGTH + 2];
  uint16_t platformType;
  char platformName[ZOR_MAX_PG_LENGTH + 1];
  char platformDetails[ZOR_MAX_PG_LENGTH + 1];
} kvtQryPlatRelData;
typedef kvtQryPlatRelData zorQryPlatRelData;

#define kvtQryRespPlatRelDataVersion 1
typedef struct {
  uint16_t stVersion;
  char nodeName[ZOR_MAX_NODE_LENGTH + 1];
  char pgName[ZOR_MAX_PG_LENGTH + 1];
  char psgName[ZOR_MAX_PG_LENGTH + 2];
  uint16_t platformType;
  char platformName[ZOR_MAX_PG_LENGTH + 1];
  char platformDetails[ZOR_MAX_PG_LENGTH + 1];
  char qvlGuid[ZOR_MAX_NODE_LENGTH + 1];
  char applications[ZOR_MAX_PG_LENGTH + 2];
  uint16_t status;
  char message[ZOR_MAX_PG_LENGTH + 1];
  zorDate modifyDate;
} kvtQryRespPlatRelData;
typedef kvtQryRespPlatRelData zorQryRespPlatRelData;

/* ---- Pinned layout --------------------------------------------------------------------- */

ZOR_API_ASSERT(offsetof(kvtAddPGScanIn_t, kvtHandle) == 4, "kvtAddPGScanIn_t.kvtHandle");
ZOR_API_ASSERT(offsetof(kvtAddPGScanIn_t, pgName) == 73, "kvtAddPGScanIn_t.pgName");
ZOR_API_ASSERT(offsetof(kvtAddPGScanIn_t, psgName) == 329, "kvtAddPGScanIn_t.psgName");
ZOR_API_ASSERT(offsetof(kvtAddPGScanIn_t, platformType) == 586, "kvtAddPGScanIn_t.platformType");
ZOR_API_ASSERT(offsetof(kvtAddPGScanIn_t, userName) == 588, "kvtAddPGScanIn_t.userName");
ZOR_API_ASSERT(offsetof(kvtAddPGScanIn_t, numProcess) == 718, "kvtAddPGScanIn_t.numProcess");
ZOR_API_ASSERT(offsetof(kvtAddPGScanIn_t, startTime) == 722, "kvtAddPGScanIn_t.startTime");
ZOR_API_ASSERT(sizeof(kvtAddPGScanIn_t) == 740, "kvtAddPGScanIn_t size");
ZOR_API_ASSERT(offsetof(kvtUpdPGScanIn_t, actionVector) == 588, "kvtUpdPGScanIn_t.actionVector");
ZOR_API_ASSERT(offsetof(kvtUpdPGScanIn_t, userName) == 590, "kvtUpdPGScanIn_t.userName");
ZOR_API_ASSERT(offsetof(kvtUpdPGScanIn_t, startTime) == 724, "kvtUpdPGScanIn_t.startTime");
ZOR_API_ASSERT(sizeof(kvtUpdPGScanIn_t) == 740, "kvtUpdPGScanIn_t size");
ZOR_API_ASSERT(offsetof(kvtAddPlatRelIn_t, platformName) == 588, "kvtAddPlatRelIn_t.platformName");
ZOR_API_ASSERT(offsetof(kvtAddPlatRelIn_t, qvlGuid) == 1100, "kvtAddPlatRelIn_t.qvlGuid");
ZOR_API_ASSERT(offsetof(kvtAddPlatRelIn_t, status) == 1422, "kvtAddPlatRelIn_t.status");
ZOR_API_ASSERT(offsetof(kvtAddPlatRelIn_t, modifyDate) == 1680, "kvtAddPlatRelIn_t.modifyDate");
ZOR_API_ASSERT(sizeof(kvtAddPlatRelIn_t) == 1688, "kvtAddPlatRelIn_t size");
ZOR_API_ASSERT(offsetof(kvtUpdPlatRelIn_t, actionVector) == 1100, "kvtUpdPlatRelIn_t.actionVector");
ZOR_API_ASSERT(offsetof(kvtUpdPlatRelIn_t, status) == 1424, "kvtUpdPlatRelIn_t.status");
ZOR_API_ASSERT(offsetof(kvtUpdPlatRelIn_t, modifyDate) == 1682, "kvtUpdPlatRelIn_t.modifyDate");
ZOR_API_ASSERT(sizeof(kvtUpdPlatRelIn_t) == 1692, "kvtUpdPlatRelIn_t size");
ZOR_API_ASSERT(sizeof(zorAddPGScanIn_t) == sizeof(kvtAddPGScanIn_t), "zorAddPGScanIn_t size");
ZOR_API_ASSERT(sizeof(zorUpdPGScanIn_t) == sizeof(kvtUpdPGScanIn_t), "zorUpdPGScanIn_t size");
ZOR_API_ASSERT(sizeof(zorAddPlatRelIn_t) == sizeof(kvtAddPlatRelIn_t), "zorAddPlatRelIn_t size");
ZOR_API_ASSERT(sizeof(zorUpdPlatRelIn_t) == sizeof(kvtUpdPlatRelIn_t), "zorUpdPlatRelIn_t size");
ZOR_API_ASSERT(sizeof(kvtReportOut_t) == 4, "kvtReportOut_t size");
ZOR_API_ASSERT(offsetof(kvtQryPlatRelData, platformType) == 580, "kvtQryPlatRelData.platformType");
ZOR_API_ASSERT(sizeof(kvtQryPlatRelData) == 1094, "kvtQryPlatRelData size");
ZOR_API_ASSERT(offsetof(kvtQryRespPlatRelData, qvlGuid) == 1094, "kvtQryRespPlatRelData.qvlGuid");
ZOR_API_ASSERT(offsetof(kvtQryRespPlatRelData, status) == 1416, "kvtQryRespPlatRelData.status");
ZOR_API_ASSERT(offsetof(kvtQryRespPlatRelData, message) == 1418, "kvtQryRespPlatRelData.message");
ZOR_API_ASSERT(offsetof(kvtQryRespPlatRelData, modifyDate) == 1674, "kvtQryRespPlatRelData.modifyDate");
ZOR_API_ASSERT(sizeof(kvtQryRespPlatRelData) == 1682, "kvtQryRespPlatRelData size");

#endif
