/*
 * Looks a return code up in a fixed table by binary search and answers the catalogue message
 * number stored beside it. A code without a row is first logged through message 11573, and the
 * answer is then the general number 11574, so the caller gets a number for any code. The table is
 * constant and its order is checked at compile time, so no lookup depends on an earlier one.
 */
#include "common/ba/ZccRCMap.h"

#include <algorithm>
#include <iterator>

#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "common/opt/optstore.h"
#include "common/ut/trace.h"

namespace {

struct Row {
  int rc;
  uint16_t msg;
};

// Sorted by code.  Runs of the map are written out row by row.
constexpr Row kRows[] = {
    {-452, 1475}, {-451, 1474}, {-450, 1473}, {-54, 1034}, {-53, 1033}, {-52, 1032}, {-51, 1031},
    {-50, 1017},  {-1, 5283},   {0, 302},     {1, 1301},   {2, 1302},   {3, 1303},   {4, 1304},
    {5, 1305},    {6, 1306},    {7, 1307},    {8, 1308},   {9, 1309},   {10, 1310},  {11, 1311},
    {12, 1312},   {13, 1313},   {14, 1314},   {15, 1315},  {16, 1316},  {17, 1317},  {18, 1318},
    {20, 1320},   {21, 1321},   {22, 1322},   {23, 1323},  {41, 326},   {101, 1074}, {102, 1030},
    {104, 14005}, {109, 1062},  {115, 14015}, {124, 14000}, {125, 1221}, {131, 1028}, {133, 14001},
    {139, 14014}, {145, 14014}, {146, 14014}, {151, 14014}, {153, 14037}, {157, 14014}, {185, 1115},
    {254, 7899},  {255, 7906},  {257, 7906},  {600, 14003}, {601, 14002}, {863, 8010}, {919, 1751},
    {4100, 1064}, {4101, 1064}, {4102, 1030}, {4103, 1064}, {4105, 1064}, {4106, 1064}, {4120, 1064},
    {4121, 1064}, {4135, 1067}, {4136, 1064}, {4150, 1064}, {4156, 1064}, {4157, 1067}, {4167, 1067},
    {4168, 1067}, {4169, 1030}, {4170, 1067}, {4171, 1067}, {4172, 1067}, {4173, 1067}, {4174, 1067},
    {4176, 1067}, {4177, 1067}, {4178, 1067}, {4179, 1067}, {4180, 1067}, {4181, 1067}, {4183, 1067},
    {4189, 1064}, {4358, 14081}, {4406, 24407}, {4407, 24407}, {4415, 24407}, {4426, 24407},
    {4437, 24407}, {4439, 2117}, {6300, 1376}, {6528, 5283}, {6552, 5283}, {6555, 5283}, {6556, 5283},
};

// The binary search in ccMap needs ascending codes. A row put in the wrong place stops the build
// here instead of making some codes impossible to find at run time.
static_assert(std::is_sorted(std::begin(kRows), std::end(kRows),
                             [](const Row& a, const Row& b) { return a.rc < b.rc; }));

}  // namespace

uint16_t ZccRCMap::ccMap(int rc) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "Enter ZccRCMap::ccMap: rc = %d\n", rc);
  const Row* row = std::lower_bound(std::begin(kRows), std::end(kRows), rc,
                                    [](const Row& r, int code) { return r.rc < code; });
  // lower_bound gives the first row whose code is not below rc, so a hit must be confirmed: 19 has
  // no row and lands on the one for 20, and 7000 lands on the end, which must not be read.
  if (row != std::end(kRows) && row->rc == rc) return row->msg;

  char* text = nullptr;
  nlLogMessage(&text, 11573, rc);
  // Without a text the logging is skipped, but the answer stays 11574.
  if (text != nullptr) {
    clientOptions* o = optGetThreadOptionP();
    psLogMsg(6, text, o ? o->eventLogging : 0);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "%s", text);
    zorFree(text, trSrcFile, __LINE__);
  }
  return 11574;
}
