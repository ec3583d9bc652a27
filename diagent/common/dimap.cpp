// The agent's return-code map: runs of codes onto runs of message numbers.
#include "diagent/common/dimap.h"

#include "common/ba/status/ZccRCMap.h"
#include "common/nls/logfront.h"
#include "common/nls/nlmsg.h"
#include "common/nls/textargs.h"
#include "common/nls/rcglobal.h"
#include "common/ut/trace.h"

namespace {

// A run: codes first..last map onto message first + (code - first).
struct Run {
  int first, last;
  uint16_t msg;
};

constexpr Run kRuns[] = {
    {-452, -452, 1475}, {-451, -451, 1474}, {-450, -450, 1473}, {-304, -304, 1404}, {-303, -303, 1403},
    {-190, -190, 1865}, {-58, -58, 5053},   {-54, -54, 5105},   {-53, -53, 5104},   {-52, -52, 5103},
    {-51, -51, 5102},   {-50, -50, 5101},   {0, 15, 5028},      {16, 17, 5117},     {18, 18, 5121},
    {20, 23, 5122},     {24, 24, 1238},     {25, 25, 1237},     {26, 26, 5091},     {27, 27, 1353},
    {29, 30, 5092},     {32, 32, 5150},     {33, 34, 323},      {38, 38, 5151},     {41, 41, 326},
    {45, 45, 1907},     {46, 46, 5212},     {51, 52, 5044},     {53, 53, 1353},     {54, 54, 5047},
    {55, 58, 5049},     {59, 59, 5109},     {61, 61, 1361},     {62, 63, 5093},     {64, 64, 5120},
    {65, 65, 5119},     {66, 66, 1366},     {67, 67, 5152},     {69, 69, 1369},     {70, 70, 5153},
    {74, 75, 1382},     {101, 102, 5053},   {104, 111, 5055},   {112, 112, 1147},   {113, 117, 5063},
    {118, 118, 5159},   {119, 125, 5068},   {126, 126, 14029},  {127, 133, 5076},   {135, 137, 5083},
    {138, 138, 1501},   {139, 139, 5080},   {140, 144, 5086},   {145, 145, 5080},   {146, 146, 5080},
    {147, 147, 5080},   {149, 149, 1042},   {150, 150, 5071},   {151, 155, 5096},   {156, 158, 5111},
    {159, 159, 5131},   {160, 160, 1500},   {161, 161, 1502},   {162, 163, 5115},   {164, 164, 5110},
    {165, 166, 5107},   {167, 167, 1256},   {168, 168, 5155},   {171, 171, 1230},   {173, 173, 1116},
    {174, 174, 1023},   {175, 175, 5163},   {176, 176, 5218},   {178, 179, 1265},   {184, 184, 5128},
    {185, 185, 1115},   {186, 186, 5129},   {187, 187, 1103},   {188, 188, 1096},   {189, 190, 5003},
    {191, 192, 1267},   {197, 197, 11555},  {198, 198, 1014},   {199, 199, 5223},   {210, 211, 1410},
    {267, 268, 1195},   {274, 274, 1485},   {280, 280, 5220},   {285, 285, 1058},   {287, 287, 5071},
    {288, 288, 11655},  {291, 291, 1412},   {292, 292, 1504},   {295, 295, 1506},   {297, 298, 1508},
    {400, 400, 1038},   {402, 402, 1043},   {404, 404, 1216},   {405, 405, 1218},   {406, 406, 1035},
    {407, 407, 5025},   {408, 408, 1219},   {409, 409, 1217},   {410, 410, 1037},   {411, 412, 1039},
    {415, 415, 5026},   {438, 439, 1740},   {440, 440, 14077},  {500, 500, 1029},   {600, 600, 5126},
    {601, 601, 1130},   {645, 645, 1371},   {816, 816, 1807},   {821, 821, 5154},   {828, 828, 1260},
    {913, 913, 1252},   {924, 924, 1904},   {925, 925, 5158},   {933, 933, 15599},  {963, 963, 1945},
    {980, 980, 24887},  {981, 981, 15579},  {986, 986, 5222},   {987, 987, 5116},   {993, 993, 5010},
    {3003, 3003, 1149}, {3024, 3024, 1668}, {4370, 4370, 5228}, {4373, 4373, 2147}, {4374, 4374, 2149},
    {4376, 4376, 9395}, {4377, 4377, 2085}, {4379, 4380, 5226}, {4381, 4381, 1734}, {4383, 4383, 5176},
    {4384, 4384, 2809}, {4386, 4386, 9356}, {4387, 4387, 8810}, {4389, 4389, 9404}, {4390, 4390, 14291},
    {4391, 4391, 9372}, {4395, 4395, 9372}, {4396, 4396, 9372}, {4398, 4398, 5226}, {4400, 4400, 2721},
    {4580, 4580, 1469}, {4581, 4581, 1344}, {5702, 5702, 1534}, {5705, 5705, 1535}, {5710, 5710, 1533},
    {5717, 5717, 1536}, {5722, 5722, 1532}, {6054, 6054, 2666}, {6300, 6300, 1376}, {6400, 6402, 2810},
    {6404, 6408, 2814}, {6409, 6412, 2824}, {6413, 6413, 2842}, {6414, 6415, 2900}, {6500, 6500, 14292},
    {6520, 6520, 5249}, {6521, 6521, 2146}, {6555, 6555, 5283}, {6556, 6556, 5283}, {6557, 6557, 2245},
    {6631, 6631, 2143}, {6632, 6632, 2740}, {6707, 6707, 2244},
};
static_assert(sizeof kRuns / sizeof kRuns[0] == 168, "the agent's map has 168 runs");

}  // namespace

uint16_t diMapOwn(int rc) {
  for (const Run& r : kRuns)
    if (rc >= r.first && rc <= r.last) return static_cast<uint16_t>(r.msg + (rc - r.first));
  return 0;
}

uint16_t diMap(int rc) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diMap() with rc %d\n", rc);
  if (uint16_t own = diMapOwn(rc)) return own;
  const uint16_t msg = ZccRCMap::ccMap(rc);
  if (gRC) gRC->set(msg);
  return msg;
}

int diMapText(char** out, int rc, const char* fs, const char* hl, const char* ll) {
  *out = nullptr;
  const unsigned msg = diMap(rc);
  const char* parts[] = {fs ? fs : "", hl ? hl : "", ll ? ll : ""};
  int len = 0;
  auto format = [&](auto... a) { return nlLogsprintf(out, msg, a...); };
  if (!nltext::callWithTexts(msg, parts, 3, format, &len))
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diMapText(): message %u reads arguments no text gives\n", msg);
  return len;
}

int diMsgText(char** out, unsigned msg, const char* fs, const char* hl, const char* ll) {
  *out = nullptr;
  const char* parts[] = {fs ? fs : "", hl ? hl : "", ll ? ll : ""};
  int len = 0;
  auto format = [&](auto... a) { return nlsprintf(out, msg, a...); };
  if (!nltext::callWithTexts(msg, parts, 3, format, &len))
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diMsgText(): message %u reads arguments no text gives\n", msg);
  return len;
}

int diMsgLogText(char** out, unsigned msg, const char* fs, const char* hl, const char* ll) {
  *out = nullptr;
  const char* parts[] = {fs ? fs : "", hl ? hl : "", ll ? ll : ""};
  int len = 0;
  auto format = [&](auto... a) { return nlLogsprintf(out, msg, a...); };
  if (!nltext::callWithTexts(msg, parts, 3, format, &len))
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diMsgLogText(): message %u reads arguments no text gives\n", msg);
  return len;
}

void diMsgPrint(unsigned msg, const char* fs, const char* hl, const char* ll) {
  const char* parts[] = {fs ? fs : "", hl ? hl : "", ll ? ll : ""};
  int rc = 0;
  auto print = [&](auto... a) { return nlprintf(msg, a...); };
  if (!nltext::callWithTexts(msg, parts, 3, print, &rc))
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diMsgPrint(): message %u reads arguments no text gives\n", msg);
}
