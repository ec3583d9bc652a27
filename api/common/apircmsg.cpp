// Return codes to message texts: the library's own map, then the client's general map.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "api/common/apianchor.h"
#include "api/common/apircmsg.h"
#include "api/common/apisetup.h"
#include "api/zorapi.h"
#include "common/ba/status/ZccRCLog.h"
#include "common/ba/status/ZccRCMap.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

// Made once with the library and never destroyed: a message call may run on any thread,
// also while another thread's last handle ends the process set-up.
pthread_mutex_t message_mutex = PTHREAD_MUTEX_INITIALIZER;

// code -> message, in code order.
const apiRCRow kRows[] = {
    {-452, 1475}, {-451, 1474}, {-450, 1473}, {-190, 1865}, {-72, 1235}, {-71, 1235}, {-57, 210}, {-56, 209},
    {-55, 208}, {-54, 1034}, {-53, 1033}, {-52, 1032}, {-51, 1031}, {-50, 1017}, {-1, 1235}, {1, 1301},
    {2, 1302}, {3, 1303}, {4, 1304}, {5, 1305}, {6, 1306}, {7, 1307}, {8, 1308}, {9, 1309},
    {10, 1310}, {11, 1311}, {12, 1312}, {13, 1313}, {14, 1314}, {15, 1315}, {16, 1316}, {17, 1317},
    {18, 1318}, {20, 1320}, {21, 1321}, {22, 1322}, {23, 1323}, {24, 1384}, {25, 268}, {26, 1326},
    {27, 1126}, {28, 1132}, {29, 1329}, {30, 352}, {32, 327}, {33, 323}, {34, 324}, {36, 351},
    {38, 1330}, {41, 326}, {45, 328}, {47, 338}, {48, 339}, {49, 340}, {50, 341}, {51, 1351},
    {52, 1352}, {53, 1353}, {54, 1354}, {55, 1355}, {56, 1356}, {57, 1357}, {58, 1358}, {59, 1359},
    {61, 1361}, {62, 1362}, {63, 1363}, {64, 1365}, {65, 1364}, {66, 1366}, {67, 1368}, {68, 1015},
    {69, 1369}, {70, 1367}, {71, 1370}, {73, 1372}, {74, 1382}, {75, 1383}, {79, 5307}, {101, 1074},
    {102, 1075}, {104, 1086}, {105, 1076}, {106, 1087}, {107, 1231}, {108, 1232}, {109, 201}, {110, 1233},
    {111, 1227}, {113, 1234}, {114, 1235}, {115, 1236}, {116, 1241}, {117, 271}, {118, 1242}, {119, 1243},
    {120, 1244}, {121, 272}, {122, 1245}, {123, 202}, {124, 1088}, {125, 1221}, {126, 1201}, {127, 1222},
    {128, 1089}, {129, 1223}, {130, 1224}, {131, 1028}, {132, 1220}, {133, 1073}, {134, 203}, {135, 204},
    {136, 1026}, {137, 1025}, {138, 273}, {139, 274}, {145, 275}, {146, 276}, {147, 277}, {148, 1041},
    {149, 1042}, {150, 1245}, {151, 270}, {154, 1225}, {155, 2101}, {156, 1000}, {157, 278}, {158, 1226},
    {159, 279}, {160, 280}, {162, 1251}, {163, 14022}, {164, 1253}, {165, 1254}, {166, 1255}, {167, 1256},
    {168, 282}, {169, 1835}, {173, 1116}, {174, 1023}, {175, 1136}, {176, 1271}, {177, 1043}, {178, 2108},
    {179, 2113}, {184, 1105}, {185, 1115}, {186, 1104}, {187, 1103}, {188, 1096}, {189, 1128}, {190, 1129},
    {231, 333}, {232, 334}, {233, 335}, {234, 336}, {235, 337}, {236, 342}, {237, 343}, {238, 345},
    {239, 346}, {240, 347}, {241, 348}, {242, 349}, {243, 1499}, {244, 1515}, {245, 350}, {247, 1385},
    {248, 1386}, {249, 1387}, {250, 1388}, {258, 1708}, {280, 1413}, {292, 1504}, {295, 1506}, {297, 1508},
    {298, 1509}, {400, 220}, {405, 1218}, {406, 1035}, {407, 5025}, {408, 1219}, {409, 1217}, {410, 260},
    {411, 1039}, {412, 1040}, {419, 262}, {420, 1838}, {421, 1156}, {424, 1465}, {425, 1466}, {426, 1986},
    {427, 1989}, {429, 220}, {430, 7904}, {431, 2174}, {600, 1131}, {601, 1130}, {610, 315}, {611, 316},
    {612, 317}, {613, 318}, {614, 319}, {615, 320}, {620, 205}, {621, 206}, {622, 207}, {927, 1331},
    {940, 1353}, {959, 1192}, {961, 1052}, {963, 1945}, {996, 1978}, {997, 1979}, {998, 1980}, {2000, 211},
    {2001, 212}, {2002, 321}, {2004, 213}, {2006, 214}, {2007, 215}, {2008, 216}, {2009, 217}, {2010, 218},
    {2011, 219}, {2012, 285}, {2014, 221}, {2015, 222}, {2016, 223}, {2017, 224}, {2018, 225}, {2019, 226},
    {2020, 227}, {2022, 228}, {2023, 229}, {2024, 230}, {2025, 231}, {2026, 232}, {2027, 233}, {2028, 283},
    {2029, 284}, {2030, 234}, {2031, 235}, {2032, 236}, {2033, 237}, {2034, 286}, {2035, 287}, {2041, 238},
    {2042, 311}, {2043, 312}, {2044, 313}, {2045, 314}, {2046, 353}, {2047, 354}, {2048, 355}, {2049, 356},
    {2050, 239}, {2051, 357}, {2052, 358}, {2053, 359}, {2060, 240}, {2061, 241}, {2062, 242}, {2063, 243},
    {2064, 244}, {2065, 245}, {2070, 246}, {2080, 247}, {2081, 248}, {2082, 249}, {2090, 250}, {2100, 251},
    {2101, 252}, {2102, 253}, {2103, 254}, {2104, 255}, {2105, 256}, {2106, 257}, {2107, 344}, {2110, 330},
    {2111, 1091}, {2112, 331}, {2113, 332}, {2114, 1140}, {2120, 14999}, {2200, 258}, {2210, 259}, {2228, 261},
    {2229, 262}, {2230, 263}, {2231, 325}, {2300, 264}, {2301, 265}, {2302, 266}, {2303, 246}, {2400, 400},
    {2401, 401}, {2402, 402}, {2403, 403}, {2404, 404}, {2405, 405}, {2410, 410}, {2411, 411}, {2412, 412},
    {2413, 413}, {2414, 414}, {2415, 415}, {2416, 416}, {2417, 417}, {2418, 418}, {2419, 419}, {4365, 1739},
    {4368, 1744}, {4372, 9992}, {4399, 9383}, {4580, 1469}, {4582, 1101}, {4584, 1461}, {4600, 1476}, {4601, 1477},
    {4602, 1478}, {4603, 1479}, {4604, 1480}, {4605, 1481}, {4606, 1482}, {5702, 1534}, {5705, 1535}, {5710, 1533},
    {5717, 1536}, {5722, 1532}, {5801, 1463}, {5802, 1464}, {5803, 1596}, {5804, 1592}, {5805, 1593}, {5806, 1594},
    {5807, 1595}, {6300, 1376}, {6520, 5249}, {6541, 2488}, {6555, 5283}, {6556, 5283}, {6631, 2143}, {6632, 2740},
    {6633, 2238}, {6704, 2859}, {6710, 362}, 
};
// Adding or dropping a row stops the build until this count is changed too. The lookup scans from
// the front and takes the first match, so a code entered twice would silently keep only its
// earlier message.
static_assert(sizeof kRows / sizeof kRows[0] == 347, "the library's map holds 347 rows");

}  // namespace

// The message lock is static (above): nothing to create or destroy.
void msgMutexInit() {}
void msgMutexDestroy() {}

// Hands out the static table itself, not a copy, so the pointer stays valid for the life of the
// process. The count is written unconditionally and must not be null.
const apiRCRow* apiRCRows(size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

unsigned apiRCToMsgNum(int rc) {
  // Zero has no row in the table, so it is answered here and never reaches the general map.
  if (rc == 0) return 302;
  for (const apiRCRow& r : kRows)
    if (r.rc == rc) return r.msg;
  // Only codes without a row get this far, so the library's own rows win over the general map. Its
  // answer 11574 is replaced by message 322; other numbers pass unchanged.
  const unsigned m = ZccRCMap::ccMap(rc);
  return m == 11574 ? 322 : m;
}

// The buffer needs at least 7 bytes: the longest text is "-32768" and its terminator.
void ItoA(int16_t n, char* text) { sprintf(text, "%d", static_cast<int>(n)); }

// Works in place on a formatted message. The text must have room for the head and a terminator, at
// most 11 bytes, even when the message itself is shorter.
void SwapMsgNumWithRC(int16_t rc, char* text) {
  char num[8];
  ItoA(rc, num);
  // The longest head is "(RC-32768)", 10 characters, so it is never cut and n is its true length.
  char head[16];
  const int n = snprintf(head, sizeof head, "(RC%s)", num);
  // Measured before the loop, which may overwrite the old terminator of a short text.
  const size_t len = strlen(text);
  // The head overwrites the identifier (a longer head the blank after it, and more);
  // blanks fill it up to eight characters.
  const int width = n > 8 ? n : 8;
  // Code 5 gives "(RC5)" and three blanks; 2001 gives "(RC2001)", exactly eight; -32768 takes ten.
  // No terminator is written here, so the rest of a longer message stays attached.
  for (int i = 0; i < width; ++i) text[i] = i < n ? head[i] : ' ';
  // A text shorter than what was written would have lost its end.
  if (len < static_cast<size_t>(width)) text[width] = '\0';
}

// The text cut to the caller's ZOR_MAX_RC_MSG_LENGTH characters.
static void copyCut(char* msg, const std::string& text) {
  // The limit counts bytes and excludes the terminator, so the target must hold
  // ZOR_MAX_RC_MSG_LENGTH + 1 bytes.
  const size_t n = text.size() < ZOR_MAX_RC_MSG_LENGTH ? text.size() : ZOR_MAX_RC_MSG_LENGTH;
  memcpy(msg, text.data(), n);
  msg[n] = '\0';
}

// Shared by the three entry points below. The return value tells whether a text could be produced,
// not the code asked about, which comes back only inside the text.
int16_t apiRCMsg(uint32_t handle, int16_t rc, char* msg, int english) {
  if (!msg) return ZOR_RC_NULL_MSG;
  // From here on the caller has a terminated string on every return path.
  msg[0] = '\0';
  bool own = false;
  if (!apiProcessSetUp()) {
    // A message may be asked for before the process is set up, so the set-up is made here for this
    // one call. Result 610 ends the call; after any other failure the lookup still goes on.
    const int16_t src = ApiSetUp(0, nullptr, nullptr, "", "zorRCMsg");
    if (src == 610) {
      // Without the catalogue a fixed text is used. It names the code the caller asked about, not
      // the 610 of the set-up.
      snprintf(msg, ZOR_MAX_RC_MSG_LENGTH + 1, "rc = %d, %s Unable to open message text file", rc,
               "zorclientV3.cat");
      ApiCleanUp(nullptr, src);
      return ZOR_RC_NLS_CANT_OPEN_TXT;
    }
    // Remembers that this call made the set-up, so that the end of the function undoes only its
    // own and not one that was already there.
    own = src == 0;
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "zorRCMsg ENTRY: kvtHandle=%d rc: %d msg : %p\n", static_cast<int>(handle),
           rc, static_cast<void*>(msg));
  pthread_mutex_lock(&message_mutex);
  const unsigned num = apiRCToMsgNum(rc);
  // The catalogue's formatted text may run to its scratch size; the result keeps
  // within the caller's 1,024 bytes.
  static thread_local char work[NLS_SCRATCH_SIZE + 16];
  // The buffer is kept per thread between calls, so the previous message must be cleared in case
  // nothing is written this time.
  work[0] = '\0';
  nlapimsg(num, work, english);
  size_t len = strlen(work);
  // Nine characters are the eight of the identifier and the blank after it. With code 2001, a text
  // "ABC1234E Some text" becomes "ABC1234E (RC2001) Some text". A shorter text has no full
  // identifier and is passed on as it is.
  if (len >= 9) {
    char ident[10];
    // Saved first, because the swap writes over these same characters.
    memcpy(ident, work, 9);
    ident[9] = '\0';
    SwapMsgNumWithRC(rc, work);
    copyCut(msg, std::string(ident) + work);
  } else {
    copyCut(msg, work);
  }
  TRACE_VA(TR_API, trSrcFile, __LINE__, "kvtHandle=%d rc: %d msg : >%s<\n", static_cast<int>(handle), rc, msg);
  pthread_mutex_unlock(&message_mutex);
  // The log entry is made after the lock is released. Success and the two codes named here leave
  // no entry.
  if (rc != 0 && rc != ZOR_RC_ABORT_NO_MATCH && rc != RC_TOKEN_TOO_LONG) {
    const char* ins = rc == 406 ? "*" : "";
    ZccRCLog::kivo(nullptr, 4, num, rc, ins, ins, ins, 0);
  }
  // Runs only when this call made the set-up.
  if (own) ApiCleanUp(nullptr, 0);
  TRACE_VA(TR_API, trSrcFile, __LINE__, "%s EXIT: rc = >%d<.\n", "zorRCMsg", 0);
  return 0;
}

extern "C" {

int16_t kvtRCMsg(kvtUint32_t handle, int16_t rc, char* msg) { return apiRCMsg(handle, rc, msg, 0); }

// The text is built in a local area and copied afterwards, so the caller's buffer is written only
// up to the terminator. A null buffer is refused only after the lookup and its log entry.
int16_t zorRCMsg(zorUint32_t handle, int16_t rc, char* msg) {
  char area[ZOR_MAX_RC_MSG_LENGTH + 1];
  int16_t r = apiRCMsg(handle, rc, area, 0);
  if (!msg) return ZOR_RC_NULL_MSG;
  // Copied even when r is not 0, so the fixed text for a missing catalogue reaches the caller too.
  memcpy(msg, area, strlen(area) + 1);
  return r;
}

int16_t zorRCMsgEx(zorRCMsgExIn_t* in, zorRCMsgExOut_t* out) {
  // No record to read: reading it would crash.
  if (!in || !out) return ZOR_RC_NULL_PARM;
  if (!out->msg) return ZOR_RC_NULL_MSG;
  // Only 0 and 1 are accepted; any other value gets the same code as a null record.
  if (in->english != 0 && in->english != 1) return ZOR_RC_NULL_PARM;
  return apiRCMsg(in->zorHandle, in->rc, out->msg, in->english);
}

}  // extern "C"
