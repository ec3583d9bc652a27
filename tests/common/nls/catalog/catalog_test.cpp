// The client catalogue holds every message the code prints by number, with the
// expected severity, and its inserts take the arguments the callers pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/ba/status/ZccRCMap.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/ut/codeset.h"

namespace {

struct SevRow {
  unsigned number;
  int sev;  // Z0 T1 R2 K3 I4 W5 E6 S7 L8
};

const SevRow kSeverities[] = {
    {102, 5},  // W
    {109, 6},  // E
    {113, 6},  // E
    {121, 5},  // W
    {148, 6},  // E
    {149, 6},  // E
    {297, 4},  // I
    {310, 0},  // Z
    {326, 5},  // W
    {361, 1},  // T
    {400, 6},  // E
    {411, 6},  // E
    {412, 6},  // E
    {421, 5},  // W
    {426, 6},  // E
    {990, 6},  // E
    {994, 6},  // E
    {1005, 6},  // E
    {1006, 4},  // I
    {1007, 6},  // E
    {1008, 6},  // E
    {1016, 4},  // I
    {1017, 6},  // E
    {1028, 6},  // E
    {1030, 6},  // E
    {1031, 6},  // E
    {1032, 6},  // E
    {1033, 6},  // E
    {1034, 6},  // E
    {1035, 6},  // E
    {1036, 6},  // E
    {1037, 6},  // E
    {1038, 6},  // E
    {1048, 6},  // E
    {1058, 6},  // E
    {1062, 6},  // E
    {1064, 6},  // E
    {1067, 6},  // E
    {1071, 6},  // E
    {1072, 6},  // E
    {1074, 5},  // W
    {1075, 6},  // E
    {1076, 6},  // E
    {1078, 6},  // E
    {1079, 6},  // E
    {1082, 6},  // E
    {1087, 6},  // E
    {1095, 0},  // Z
    {1099, 6},  // E
    {1100, 6},  // E
    {1101, 6},  // E
    {1102, 6},  // E
    {1103, 6},  // E
    {1107, 6},  // E
    {1108, 6},  // E
    {1114, 4},  // I
    {1115, 5},  // W
    {1116, 6},  // E
    {1117, 6},  // E
    {1119, 4},  // I
    {1120, 6},  // E
    {1121, 4},  // I
    {1122, 6},  // E
    {1125, 6},  // E
    {1126, 6},  // E
    {1127, 6},  // E
    {1132, 6},  // E
    {1133, 6},  // E
    {1134, 6},  // E
    {1135, 6},  // E
    {1136, 6},  // E
    {1137, 6},  // E
    {1138, 6},  // E
    {1140, 6},  // E
    {1141, 6},  // E
    {1142, 0},  // Z
    {1143, 6},  // E
    {1145, 6},  // E
    {1146, 6},  // E
    {1148, 4},  // I
    {1149, 6},  // E
    {1151, 6},  // E
    {1153, 6},  // E
    {1167, 0},  // Z
    {1176, 0},  // Z
    {1180, 0},  // Z
    {1184, 6},  // E
    {1189, 6},  // E
    {1190, 6},  // E
    {1191, 6},  // E
    {1192, 6},  // E
    {1193, 6},  // E
    {1203, 6},  // E
    {1209, 6},  // E
    {1216, 6},  // E
    {1219, 6},  // E
    {1221, 6},  // E
    {1228, 5},  // W
    {1235, 6},  // E
    {1246, 6},  // E
    {1247, 4},  // I
    {1249, 5},  // W
    {1250, 0},  // Z
    {1261, 5},  // W
    {1263, 6},  // E
    {1264, 6},  // E
    {1278, 5},  // W
    {1279, 5},  // W
    {1282, 0},  // Z
    {1283, 0},  // Z
    {1284, 0},  // Z
    {1285, 0},  // Z
    {1286, 6},  // E
    {1288, 6},  // E
    {1290, 4},  // I
    {1291, 4},  // I
    {1292, 6},  // E
    {1293, 0},  // Z
    {1294, 4},  // I
    {1296, 0},  // Z
    {1297, 0},  // Z
    {1298, 0},  // Z
    {1300, 5},  // W
    {1301, 6},  // E
    {1302, 6},  // E
    {1303, 6},  // E
    {1304, 6},  // E
    {1305, 6},  // E
    {1306, 6},  // E
    {1307, 6},  // E
    {1308, 6},  // E
    {1309, 6},  // E
    {1310, 6},  // E
    {1311, 6},  // E
    {1312, 6},  // E
    {1313, 6},  // E
    {1314, 6},  // E
    {1315, 6},  // E
    {1316, 6},  // E
    {1317, 6},  // E
    {1318, 6},  // E
    {1320, 6},  // E
    {1321, 6},  // E
    {1322, 6},  // E
    {1323, 6},  // E
    {1325, 0},  // Z
    {1336, 4},  // I
    {1337, 4},  // I
    {1338, 4},  // I
    {1339, 5},  // W
    {1343, 6},  // E
    {1360, 0},  // Z
    {1375, 5},  // W
    {1376, 6},  // E
    {1389, 5},  // W
    {1395, 6},  // E
    {1398, 6},  // E
    {1430, 5},  // W
    {1435, 6},  // E
    {1445, 6},  // E
    {1448, 6},  // E
    {1450, 5},  // W
    {1465, 6},  // E
    {1466, 6},  // E
    {1469, 6},  // E
    {1473, 6},  // E
    {1474, 6},  // E
    {1475, 6},  // E
    {1476, 6},  // E
    {1477, 6},  // E
    {1478, 6},  // E
    {1479, 6},  // E
    {1480, 6},  // E
    {1481, 6},  // E
    {1482, 6},  // E
    {1490, 5},  // W
    {1492, 6},  // E
    {1493, 6},  // E
    {1494, 6},  // E
    {1495, 6},  // E
    {1496, 5},  // W
    {1497, 5},  // W
    {1511, 5},  // W
    {1518, 4},  // I
    {1519, 6},  // E
    {1520, 6},  // E
    {1521, 6},  // E
    {1524, 4},  // I
    {1525, 5},  // W
    {1526, 4},  // I
    {1527, 4},  // I
    {1528, 4},  // I
    {1529, 4},  // I
    {1530, 4},  // I
    {1537, 6},  // E
    {1538, 6},  // E
    {1571, 6},  // E
    {1573, 6},  // E
    {1574, 4},  // I
    {1575, 4},  // I
    {1578, 6},  // E
    {1579, 6},  // E
    {1597, 6},  // E
    {1598, 6},  // E
    {1649, 6},  // E
    {1650, 4},  // I
    {1691, 5},  // W
    {1751, 6},  // E
    {1756, 0},  // Z
    {1757, 0},  // Z
    {1758, 0},  // Z
    {1759, 0},  // Z
    {1760, 4},  // I
    {1761, 0},  // Z
    {1770, 6},  // E
    {1800, 6},  // E
    {1802, 6},  // E
    {1803, 6},  // E
    {1804, 6},  // E
    {1805, 5},  // W
    {1809, 4},  // I
    {1812, 4},  // I
    {1813, 6},  // E
    {1817, 6},  // E
    {1818, 6},  // E
    {1820, 6},  // E
    {1824, 6},  // E
    {1828, 6},  // E
    {1832, 5},  // W
    {1883, 4},  // I
    {1884, 4},  // I
    {1885, 6},  // E
    {1886, 0},  // Z
    {1887, 4},  // I
    {1891, 5},  // W
    {1892, 6},  // E
    {1893, 0},  // Z
    {1895, 4},  // I
    {1898, 4},  // I
    {1899, 4},  // I
    {1900, 4},  // I
    {1901, 4},  // I
    {1906, 6},  // E
    {1910, 4},  // I
    {1943, 6},  // E
    {1946, 5},  // W
    {1947, 5},  // W
    {1952, 6},  // E
    {1953, 4},  // I
    {1954, 6},  // E
    {1955, 4},  // I
    {1956, 6},  // E
    {1957, 6},  // E
    {1958, 5},  // W
    {1999, 6},  // E
    {2001, 0},  // Z
    {2002, 0},  // Z
    {2004, 0},  // Z
    {2006, 0},  // Z
    {2007, 0},  // Z
    {2008, 0},  // Z
    {2009, 0},  // Z
    {2010, 0},  // Z
    {2013, 0},  // Z
    {2014, 0},  // Z
    {2015, 0},  // Z
    {2016, 0},  // Z
    {2024, 0},  // Z
    {2028, 0},  // Z
    {2036, 6},  // E
    {2039, 6},  // E
    {2042, 5},  // W
    {2046, 6},  // E
    {2048, 6},  // E
    {2075, 6},  // E
    {2111, 6},  // E
    {2113, 6},  // E
    {2117, 6},  // E
    {2123, 5},  // W
    {2135, 6},  // E
    {2136, 6},  // E
    {2137, 6},  // E
    {2139, 0},  // Z
    {2141, 0},  // Z
    {2142, 0},  // Z
    {2174, 6},  // E
    {2178, 0},  // Z
    {2179, 0},  // Z
    {2180, 0},  // Z
    {2191, 6},  // E
    {2200, 4},  // I
    {2201, 4},  // I
    {2205, 0},  // Z
    {2250, 5},  // W
    {2252, 0},  // Z
    {2253, 5},  // W
    {2312, 6},  // E
    {2313, 6},  // E
    {2315, 6},  // E
    {2344, 6},  // E
    {2628, 6},  // E
    {2689, 6},  // E
    {2803, 6},  // E
    {2804, 5},  // W
    {2820, 4},  // I
    {2835, 6},  // E
    {2843, 4},  // I
    {2844, 4},  // I
    {2845, 4},  // I
    {2846, 4},  // I
    {2847, 4},  // I
    {2848, 4},  // I
    {2998, 5},  // W
    {5186, 1},  // T
    {5245, 5},  // W
    {5246, 5},  // W
    {5261, 4},  // I
    {5283, 6},  // E
    {5840, 6},  // E
    {7423, 6},  // E
    {7526, 6},  // E
    {7527, 6},  // E
    {7529, 6},  // E
    {7533, 6},  // E
    {7550, 6},  // E
    {7709, 6},  // E
    {7899, 6},  // E
    {7900, 4},  // I
    {7901, 5},  // W
    {7906, 6},  // E
    {8010, 6},  // E
    {8013, 4},  // I
    {8052, 5},  // W
    {8503, 4},  // I
    {9004, 0},  // Z
    {9161, 6},  // E
    {9178, 6},  // E
    {9354, 6},  // E
    {9370, 5},  // W
    {9392, 6},  // E
    {9393, 6},  // E
    {9394, 6},  // E
    {9614, 1},  // T
    {9615, 1},  // T
    {9617, 1},  // T
    {9619, 1},  // T
    {9620, 1},  // T
    {9621, 1},  // T
    {9622, 1},  // T
    {9872, 0},  // Z
    {9956, 0},  // Z
    {9957, 0},  // Z
    {9959, 6},  // E
    {9999, 6},  // E
    {10009, 4},  // I
    {10010, 4},  // I
    {10896, 5},  // W
    {10901, 5},  // W
    {11000, 0},  // Z
    {11001, 2},  // R
    {11002, 0},  // Z
    {11007, 0},  // Z
    {11009, 0},  // Z
    {11010, 0},  // Z
    {11011, 0},  // Z
    {11012, 0},  // Z
    {11013, 0},  // Z
    {11014, 0},  // Z
    {11015, 0},  // Z
    {11016, 0},  // Z
    {11017, 0},  // Z
    {11018, 0},  // Z
    {11019, 4},  // I
    {11021, 0},  // Z
    {11025, 4},  // I
    {11027, 0},  // Z
    {11028, 0},  // Z
    {11029, 0},  // Z
    {11041, 0},  // Z
    {11042, 0},  // Z
    {11043, 0},  // Z
    {11046, 4},  // I
    {11090, 0},  // Z
    {11091, 0},  // Z
    {11092, 0},  // Z
    {11093, 0},  // Z
    {11094, 0},  // Z
    {11099, 0},  // Z
    {11100, 0},  // Z
    {11102, 0},  // Z
    {11103, 0},  // Z
    {11106, 5},  // W
    {11107, 5},  // W
    {11108, 5},  // W
    {11116, 0},  // Z
    {11117, 0},  // Z
    {11118, 4},  // I
    {11119, 0},  // Z
    {11120, 0},  // Z
    {11121, 4},  // I
    {11122, 6},  // E
    {11123, 0},  // Z
    {11124, 0},  // Z
    {11125, 0},  // Z
    {11126, 0},  // Z
    {11127, 0},  // Z
    {11128, 0},  // Z
    {11129, 0},  // Z
    {11130, 0},  // Z
    {11131, 0},  // Z
    {11132, 0},  // Z
    {11133, 0},  // Z
    {11134, 0},  // Z
    {11135, 5},  // W
    {11136, 0},  // Z
    {11138, 0},  // Z
    {11139, 0},  // Z
    {11140, 0},  // Z
    {11141, 0},  // Z
    {11142, 0},  // Z
    {11143, 1},  // T
    {11144, 1},  // T
    {11145, 4},  // I
    {11146, 0},  // Z
    {11147, 4},  // I
    {11149, 4},  // I
    {11151, 4},  // I
    {11152, 4},  // I
    {11153, 4},  // I
    {11155, 0},  // Z
    {11157, 4},  // I
    {11159, 0},  // Z
    {11160, 4},  // I
    {11161, 5},  // W
    {11167, 0},  // Z
    {11171, 0},  // Z
    {11172, 0},  // Z
    {11174, 0},  // Z
    {11175, 0},  // Z
    {11176, 0},  // Z
    {11177, 0},  // Z
    {11178, 0},  // Z
    {11179, 0},  // Z
    {11180, 0},  // Z
    {11181, 0},  // Z
    {11182, 0},  // Z
    {11183, 0},  // Z
    {11184, 0},  // Z
    {11185, 0},  // Z
    {11186, 0},  // Z
    {11187, 0},  // Z
    {11188, 0},  // Z
    {11189, 0},  // Z
    {11190, 0},  // Z
    {11191, 0},  // Z
    {11192, 0},  // Z
    {11193, 0},  // Z
    {11194, 0},  // Z
    {11195, 0},  // Z
    {11196, 0},  // Z
    {11197, 0},  // Z
    {11198, 0},  // Z
    {11199, 0},  // Z
    {11200, 0},  // Z
    {11201, 0},  // Z
    {11202, 0},  // Z
    {11203, 0},  // Z
    {11204, 0},  // Z
    {11205, 0},  // Z
    {11206, 0},  // Z
    {11207, 0},  // Z
    {11208, 0},  // Z
    {11209, 0},  // Z
    {11210, 0},  // Z
    {11211, 0},  // Z
    {11212, 0},  // Z
    {11214, 0},  // Z
    {11220, 0},  // Z
    {11232, 1},  // T
    {11274, 0},  // Z
    {11275, 0},  // Z
    {11284, 0},  // Z
    {11290, 4},  // I
    {11291, 0},  // Z
    {11300, 0},  // Z
    {11301, 0},  // Z
    {11302, 0},  // Z
    {11303, 0},  // Z
    {11307, 0},  // Z
    {11314, 0},  // Z
    {11316, 0},  // Z
    {11317, 4},  // I
    {11318, 4},  // I
    {11319, 2},  // R
    {11320, 2},  // R
    {11322, 4},  // I
    {11323, 4},  // I
    {11324, 4},  // I
    {11325, 2},  // R
    {11326, 4},  // I
    {11327, 2},  // R
    {11328, 2},  // R
    {11330, 4},  // I
    {11331, 4},  // I
    {11338, 4},  // I
    {11340, 5},  // W
    {11341, 4},  // I
    {11350, 4},  // I
    {11356, 0},  // Z
    {11392, 0},  // Z
    {11399, 0},  // Z
    {11400, 0},  // Z
    {11401, 4},  // I
    {11402, 0},  // Z
    {11403, 0},  // Z
    {11404, 0},  // Z
    {11405, 0},  // Z
    {11406, 4},  // I
    {11407, 0},  // Z
    {11408, 0},  // Z
    {11409, 0},  // Z
    {11410, 4},  // I
    {11420, 2},  // R
    {11422, 2},  // R
    {11424, 4},  // I
    {11425, 4},  // I
    {11426, 4},  // I
    {11427, 4},  // I
    {11428, 4},  // I
    {11432, 4},  // I
    {11433, 4},  // I
    {11434, 0},  // Z
    {11435, 0},  // Z
    {11436, 4},  // I
    {11437, 4},  // I
    {11438, 4},  // I
    {11439, 1},  // T
    {11440, 1},  // T
    {11442, 1},  // T
    {11463, 0},  // Z
    {11464, 0},  // Z
    {11491, 0},  // Z
    {11492, 0},  // Z
    {11500, 0},  // Z
    {11501, 6},  // E
    {11502, 0},  // Z
    {11503, 0},  // Z
    {11504, 0},  // Z
    {11507, 0},  // Z
    {11524, 0},  // Z
    {11534, 0},  // Z
    {11551, 4},  // I
    {11552, 5},  // W
    {11553, 0},  // Z
    {11554, 0},  // Z
    {11560, 0},  // Z
    {11561, 0},  // Z
    {11562, 0},  // Z
    {11563, 0},  // Z
    {11564, 0},  // Z
    {11565, 0},  // Z
    {11566, 0},  // Z
    {11567, 4},  // I
    {11568, 4},  // I
    {11588, 0},  // Z
    {11614, 0},  // Z
    {11620, 0},  // Z
    {11650, 0},  // Z
    {11651, 0},  // Z
    {11657, 0},  // Z
    {11658, 0},  // Z
    {11659, 0},  // Z
    {11660, 0},  // Z
    {11662, 0},  // Z
    {11663, 0},  // Z
    {11670, 6},  // E
    {11673, 0},  // Z
    {11674, 0},  // Z
    {11675, 2},  // R
    {11676, 5},  // W
    {12084, 0},  // Z
    {12085, 0},  // Z
    {12205, 4},  // I
    {12206, 4},  // I
    {13003, 0},  // Z
    {13004, 0},  // Z
    {13005, 0},  // Z
    {13006, 0},  // Z
    {13007, 0},  // Z
    {13008, 0},  // Z
    {13009, 0},  // Z
    {13010, 0},  // Z
    {13011, 0},  // Z
    {13012, 0},  // Z
    {13013, 0},  // Z
    {13014, 0},  // Z
    {13019, 0},  // Z
    {13020, 0},  // Z
    {13021, 0},  // Z
    {13022, 0},  // Z
    {13043, 0},  // Z
    {13381, 4},  // I
    {14000, 6},  // E
    {14001, 6},  // E
    {14002, 6},  // E
    {14003, 6},  // E
    {14014, 6},  // E
    {14015, 6},  // E
    {14031, 6},  // E
    {14037, 5},  // W
    {14081, 6},  // E
    {14901, 6},  // E
    {14902, 6},  // E
    {14903, 6},  // E
    {14904, 6},  // E
    {14942, 6},  // E
    {15009, 0},  // Z
    {15082, 4},  // I
    {15640, 4},  // I
    {15643, 0},  // Z
    {15644, 0},  // Z
    {15645, 5},  // W
    {15755, 0},  // Z
    {15756, 0},  // Z
    {15889, 4},  // I
    {17006, 0},  // Z
    {17008, 0},  // Z
    {17009, 0},  // Z
    {18050, 0},  // Z
    {18502, 0},  // Z
    {20298, 4},  // I
    {20299, 4},  // I
    {20523, 1},  // T
    {20524, 1},  // T
    {20525, 1},  // T
    {20526, 1},  // T
    {20527, 6},  // E
    {20528, 1},  // T
    {20529, 1},  // T
    {20530, 1},  // T
    {20531, 1},  // T
    {20532, 1},  // T
    {20583, 6},  // E
    {20584, 6},  // E
    {20592, 4},  // I
    {20593, 4},  // I
    {20597, 4},  // I
    {20598, 4},  // I
    {20599, 4},  // I
    {20600, 4},  // I
    {20603, 4},  // I
    {20613, 4},  // I
    {21151, 1},  // T
    {21152, 6},  // E
    {21153, 1},  // T
    {21154, 1},  // T
    {21155, 6},  // E
    {21157, 6},  // E
    {21158, 1},  // T
    {21159, 6},  // E
    {21161, 1},  // T
    {21162, 1},  // T
    {21163, 1},  // T
    {21301, 1},  // T
    {21308, 1},  // T
    {21309, 1},  // T
    {21317, 1},  // T
    {21650, 1},  // T
    {21651, 1},  // T
    {21652, 1},  // T
    {21850, 1},  // T
    {21851, 1},  // T
    {21856, 1},  // T
    {21909, 1},  // T
    {21950, 1},  // T
    {21951, 1},  // T
    {21952, 1},  // T
    {22002, 4},  // I
    {22005, 4},  // I
    {22006, 4},  // I
    {22008, 4},  // I
    {22013, 4},  // I
    {24008, 4},  // I
    {24016, 0},  // Z
    {24017, 0},  // Z
    {24318, 0},  // Z
    {24320, 0},  // Z
    {24407, 6},  // E
    {25840, 0},  // Z
};

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    zorLocale[0] = '\0';
    newDefaultNlsGlobalObject();
    ASSERT_EQ(0, nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat"));
  }
  void TearDown() override {
    nlterm();
    destroyNlsGlobalObject();
  }
  nlsReturnInfo_t info{};
};

TEST_F(CatalogTest, EveryMessageIsThereWithItsSeverity) {
  for (const SevRow& r : kSeverities) {
    SCOPED_TRACE("message " + std::to_string(r.number));
    ASSERT_EQ(0, nlLock());
    nlsMsg* m = GetMsg(r.number);
    const int sev = m ? m->sev : -1;
    const unsigned number = m ? m->number : 0;
    nlUnlock();
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(r.number, number);
    EXPECT_EQ(r.sev, sev);
    EXPECT_EQ(r.sev, nlGetMsgSev(r.number));
  }
}

TEST_F(CatalogTest, UnknownNumberIsNotFound) {
  ASSERT_EQ(0, nlLock());
  nlsMsg* m = GetMsg(32000);
  nlUnlock();
  EXPECT_EQ(nullptr, m);
}

// One caller's way of formatting a message and the texts its inserts must show.
struct InsertRow {
  unsigned number;
  std::function<int(char**)> format;
  std::vector<std::string> shown;
};

std::string formatted(const InsertRow& r) {
  char* text = nullptr;
  r.format(&text);
  std::string s = text ? text : "";
  if (text) zorFree(text, __FILE__, __LINE__);
  return s;
}

const long kBig = 5000000001L;  // does not fit an int: a %d would not show it
const unsigned long long kHuge = 6000000002ULL;

#define F(...) [](char** o) { return nlsprintf(o, __VA_ARGS__); }

const std::vector<InsertRow>& insertRows() {
  static const std::vector<InsertRow> rows = {
      // memory pools and hash tables: numbers only
      {21151, F(21151, 3, 8192, "pool.cpp", 77), {"3", "8192", "pool.cpp", "77"}},
      {21153, F(21153, 41), {"41"}},
      {21154, F(21154, 42, "drop.cpp", 78), {"42", "drop.cpp", "78"}},
      {21155, F(21155, 43), {"43"}},
      {21157, F(21157, 44, kBig), {"44", "5000000001"}},
      {21158, F(21158, kBig, 45), {"5000000001", "45"}},
      {21159, F(21159, "some text", 46), {"some text", "46"}},
      {21161, F(21161, 4096), {"4096"}},
      {21162, F(21162, 2, kBig, kBig + 1), {"2", "5000000001", "5000000002"}},
      {21163, F(21163, kBig, kBig + 1, kBig + 2, kBig + 3),
       {"5000000001", "5000000002", "5000000003", "5000000004"}},
      {21650, F(21650, 101, 202, 303), {"101", "202", "303"}},
      {21651, F(21651, 7, 9), {"7", "9"}},
      {21652, F(21652, 11, 5, 12), {"11", "5", "12"}},
      // trace, listener, options and start-up
      {1075, F(1075, "fmname", 321), {"fmname", "321"}},
      {1107, F(1107, "-bogus"), {"-bogus"}},
      {1184, F(1184, "BACKUP KESTRANE"), {"BACKUP KESTRANE"}},
      {1190, F(1190, "/tmp/lnk", "/tmp/target"), {"/tmp/lnk", "/tmp/target"}},
      {1191, F(1191, "/tmp/lnk"), {"/tmp/lnk"}},
      {1193, F(1193, "/tmp/trc"), {"/tmp/trc"}},
      {1824, F(1824, "bad*name", nullptr), {"bad*name"}},
      {9999, F(9999, "module.cpp", 55, "Unable to release NLS mutex"),
       {"module.cpp", "55", "Unable to release NLS mutex"}},
      {9178, F(9178, "Instrumentation", "/tmp/instr.p1", "No such file"),
       {"Instrumentation", "/tmp/instr.p1", "No such file"}},
      {11174, F(11174, "12/21/2026"), {"12/21/2026"}},
      {990, F(990, "/opt/zor.opt"), {"/opt/zor.opt"}},
      {1035, F(1035, "/opt/other.opt"), {"/opt/other.opt"}},
      {2191, F(2191, "/opt/named"), {"/opt/named"}},
      {1520, F(1520, 28, "No space left on device"), {"28", "No space left on device"}},
      {2250, F(2250, "/tmp/core.1"), {"/tmp/core.1"}},
      {2253, F(2253, "7.0.0.0", "7.1.1.0"), {"7.0.0.0", "7.1.1.0"}},
      {13381, F(13381, 7, 1, 1, 0, ""), {"7.1.1.0"}},
      // option store and include-exclude list
      {1036, F(1036, "TCPPORT", "/opt/zor.sys", 12, "99999"), {"TCPPORT", "/opt/zor.sys", "12", "99999"}},
      {297, F(297, "/bk/set.1"), {"/bk/set.1"}},
      {1496, F(1496, "INCLUDE ", "/data/*"), {"INCLUDE ", "/data/*"}},
      {1497, F(1497, "EXCLUDE ", "/srv/*"), {"EXCLUDE ", "/srv/*"}},
      {1691, F(1691, "TCPSERVERADDRESS", "/opt/zor.opt", 7), {"TCPSERVERADDRESS", "/opt/zor.opt", "7"}},
      {1832, F(1832, "SNAPSHOTFSIDLERETRIES"), {"SNAPSHOTFSIDLERETRIES"}},
      {2998, F(2998, "TCPPORT", "/opt/ie.txt", 3), {"TCPPORT", "/opt/ie.txt", "3"}},
      {5245, F(5245, 2048), {"2048"}},
      {7901, F(7901, "SUBFILE"), {"SUBFILE"}},
      {11107, F(11107, "/auto/home"), {"/auto/home"}},
      {11340, F(11340, "bad name"), {"bad name"}},
      {11341, F(11341, "/tmp/zorerror.log"), {"/tmp/zorerror.log"}},
      {11438, F(11438, "/.../*.o"), {"/.../*.o"}},
      {12206, F(12206, 17), {"17"}},
      {21301, F(21301, "/opt/zor.sys"), {"/opt/zor.sys"}},
      {21317, F(21317, "/home"), {"/home"}},
      // logs
      {1192, F(1192, "/tmp/err.log"), {"/tmp/err.log"}},
      {1398, F(1398, "/tmp/err.log", 13, "Permission denied"), {"/tmp/err.log", "13", "Permission denied"}},
      {1521, F(1521, "/tmp/work", 28, "No space left"), {"/tmp/work", "28", "No space left"}},
      {1528, F(1528, "/tmp/a.log"), {"/tmp/a.log"}},
      {1529, F(1529, "/tmp/b.log"), {"/tmp/b.log"}},
      {1530, F(1530, 25000UL), {"25000"}},
      {2036, F(2036, "/tmp/save", 2, "No such file"), {"/tmp/save", "2", "No such file"}},
      {2046, F(2046, "Disk full", 28, "/tmp/audit.log"), {"Disk full", "28", "/tmp/audit.log"}},
      {11025, F(11025, "00:00:14"), {"00:00:14"}},
      // mounts and file systems
      {1278, F(1278, "/vmp1"), {"/vmp1"}},
      {1279, F(1279, "/vmp2"), {"/vmp2"}},
      {1492, F(1492, "/vmp3"), {"/vmp3"}},
      {1493, F(1493, "/vmp4"), {"/vmp4"}},
      {1494, F(1494, "/vmp5"), {"/vmp5"}},
      {1495, F(1495, "/vmp6", 977), {"/vmp6", "977"}},
      {2075, F(2075, "/dev/rdsk/c0"), {"/dev/rdsk/c0"}},
      {11108, F(11108, "/auto/fs"), {"/auto/fs"}},
      {11135, F(11135, "/nowhere"), {"/nowhere"}},
      {21850, F(21850, "/etc/mnttab"), {"/etc/mnttab"}},
      {21851, F(21851, "/export", "nfs"), {"/export", "nfs"}},
      {2042, F(2042, "/mnt/x"), {"/mnt/x"}},
      {14031, F(14031, "/very/long"), {"/very/long"}},
      // file streams
      {1800, F(1800, "/data/f", "fioResetBackupDate", 106), {"/data/f", "fioResetBackupDate", "106"}},
      {2048, F(2048, "/data/g"), {"/data/g"}},
      {2628, F(2628, "/data/h"), {"/data/h"}},
      {20523, F(20523, "/data/dir", 126), {"/data/dir", "126"}},
      {20525, F(20525, 157, "/data/r"), {"157", "/data/r"}},
      {20527, F(20527, 9, "/data/w"), {"9", "/data/w"}},
      {20528, F(20528, 158, "/data/w2"), {"158", "/data/w2"}},
      {20529, F(20529, 197, "/data/w3"), {"197", "/data/w3"}},
      {20531, F(20531, "/data/shrunk", kHuge), {"/data/shrunk", "6000000002"}},
      {21909, F(21909, "lchown", 1, "/data/attr"), {"lchown", "1", "/data/attr"}},
      // TCP/IP method and secure channel: socket and error numbers, unsigned lengths
      {1005, F(1005, 7, 104, "Connection reset by peer"), {"socket 7", "error 104", "Connection reset by peer"}},
      {1006, F(1006, 8, 32), {"socket 8", "error 32"}},
      {1579, F(1579, "ntx_sock_open", -3, "I/O failure"), {"ntx_sock_open", "-3", "I/O failure"}},
      {1770, F(1770, "node.example", -2, "Name or service not known"),
       {"node.example", "-2", "Name or service not known"}},
      {5246, F(5246, 2048, 416), {"2048 KB", "416 KB"}},
      {9959, F(9959, 24, -1), {"error 24", "result -1"}},
      {20583, F(20583, 4000000000u), {"4000000000 bytes"}},
      {20584, F(20584, 24), {"error 24"}},
      {20592, F(20592, "Connection refused"), {"Connection refused"}},
      {20593, F(20593, "srv.example", 1500), {"srv.example", "port 1500"}},
      {20597, F(20597, 512, 4000000000u), {"512 bytes", "4000000000 still"}},
      {20598, F(20598, 4000000001u), {"4000000001 bytes"}},
      {20599, F(20599, 4000000002u), {"4000000002 bytes"}},
      {20600, F(20600, 4000000003u), {"4000000003 bytes"}},
      {20603, F(20603, 4000000004u, 9), {"4000000004 bytes", "socket 9"}},
      {20613, F(20613, 111), {"error 111"}},
      {22006, F(22006, 10), {"socket 10"}},
      {22013, F(22013, 4000000005u), {"4000000005 bytes"}},
      // the return-code map: file space, path and name; some the name alone
      {1302, F(1302, "/fs", "/dir/", "name"), {"/fs/dir/name"}},
      {1028, F(1028, "/fs", "/dir/", "name"), {"/fs/dir/name"}},
      {14000, F(14000, "/home"), {"/home"}},
      {14001, F(14001, "nodelim"), {"nodelim"}},
      {14002, F(14002, "/mnt/x"), {"/mnt/x"}},
      {14003, F(14003, "/data"), {"/data"}},
      {1751, F(1751, "/obj"), {"/obj"}},
      {14081, F(14081, "/obj2"), {"/obj2"}},
      {14014, F(14014, "/fs", "/d/", "f", "139"), {"/fs/d/f", "code 139"}},
      {14015, F(14015, "/fs", "/d/", "g", "115"), {"/fs/d/g", "code 115"}},
      {24407, F(24407, "/fs", "/d/", "h"), {"/fs/d/h"}},
      // an object line of a try that did not store its object
      {11159, F(11159, 157), {"code 157"}},
      // the NAS volume of a snapshot-difference backup
      {2843, F(2843, "/vol/v1"), {"/vol/v1"}},
      {2844, F(2844, "base.snap"), {"base.snap"}},
      {2845, F(2845, "diff.snap"), {"diff.snap"}},
      {2846, F(2846, "12/21/2026 10:11:12"), {"12/21/2026 10:11:12"}},
      {2847, F(2847, "12/22/2026 10:11:12"), {"12/22/2026 10:11:12"}},
      {2848, F(2848, "vFiler", "fs1.example", "/vol/v1", "HTTPS", "backup"),
       {"vFiler fs1.example", "volume /vol/v1", "over HTTPS", "user backup"}},
  };
  return rows;
}

#undef F

TEST_F(CatalogTest, InsertsTakeTheCallersArguments) {
  for (const InsertRow& r : insertRows()) {
    SCOPED_TRACE("message " + std::to_string(r.number));
    const std::string text = formatted(r);
    ASSERT_FALSE(text.empty());
    for (const std::string& s : r.shown) EXPECT_NE(std::string::npos, text.find(s)) << text;
  }
}

TEST_F(CatalogTest, InsertRowsAreInTheSeverityTable) {
  for (const InsertRow& r : insertRows()) {
    bool found = false;
    for (const SevRow& s : kSeverities) found = found || s.number == r.number;
    EXPECT_TRUE(found) << r.number;
  }
}

// Off until the generator stops writing the 0x01 head as an octal escape that
// swallows a leading digit of the text ("\0017" is read as 017).
TEST_F(CatalogTest, VersionTextMatchesTheClient) {
  char* text = nullptr;
  nlsprintf(&text, 2252);
  ASSERT_NE(nullptr, text);
  std::string s = text;
  zorFree(text, __FILE__, __LINE__);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  EXPECT_EQ("7.1.1.0", s);
}

// The codes of the return-code map, as runs; each maps to a message of the catalogue,
// every other code to the default message 11574.
struct CodeRun {
  int first, last;
};
const CodeRun kMapCodes[] = {
    {-452, -450}, {-371, -361}, {-304, -303}, {-254, -254}, {-191, -190}, {-72, -71}, {-54, -50}, {-1, 18},
    {20, 27}, {29, 30}, {32, 34}, {36, 36}, {38, 38}, {40, 43}, {45, 59}, {61, 71}, {73, 75}, {78, 82},
    {101, 102}, {104, 120}, {122, 122}, {124, 133}, {135, 139}, {144, 158}, {160, 168}, {170, 171}, {173, 179},
    {184, 192}, {197, 199}, {203, 204}, {207, 211}, {231, 245}, {247, 250}, {253, 255}, {257, 262}, {264, 271},
    {274, 274}, {280, 282}, {285, 285}, {287, 289}, {291, 292}, {295, 295}, {297, 298}, {400, 400}, {402, 402},
    {404, 406}, {408, 412}, {419, 421}, {424, 428}, {430, 430}, {433, 433}, {435, 442}, {447, 447}, {450, 450},
    {452, 452}, {500, 500}, {600, 601}, {612, 612}, {645, 646}, {651, 663}, {665, 665}, {668, 668}, {670, 674},
    {679, 679}, {682, 682}, {684, 684}, {700, 703}, {811, 811}, {816, 816}, {821, 821}, {828, 828}, {863, 867},
    {918, 920}, {924, 924}, {928, 928}, {930, 930}, {933, 935}, {937, 937}, {940, 940}, {950, 950}, {958, 958},
    {960, 961}, {963, 963}, {965, 965}, {974, 974}, {980, 981}, {986, 987}, {990, 990}, {992, 993}, {996, 998},
    {2000, 2002}, {2004, 2004}, {2006, 2012}, {2014, 2035}, {2041, 2041}, {2050, 2050}, {2060, 2065},
    {2070, 2070}, {2080, 2082}, {2090, 2090}, {2100, 2107}, {2110, 2114}, {2120, 2120}, {2200, 2200},
    {2210, 2210}, {2228, 2231}, {2300, 2302}, {2400, 2405}, {3006, 3008}, {3018, 3021}, {3024, 3026},
    {3028, 3028}, {3030, 3031}, {4001, 4001}, {4004, 4007}, {4009, 4009}, {4011, 4011}, {4050, 4050},
    {4100, 4110}, {4119, 4121}, {4130, 4130}, {4132, 4133}, {4135, 4136}, {4140, 4142}, {4144, 4144},
    {4149, 4150}, {4152, 4154}, {4156, 4159}, {4161, 4163}, {4165, 4190}, {4192, 4200}, {4212, 4214},
    {4218, 4218}, {4221, 4222}, {4300, 4325}, {4328, 4333}, {4336, 4339}, {4341, 4351}, {4353, 4354},
    {4358, 4359}, {4369, 4370}, {4372, 4377}, {4379, 4381}, {4383, 4384}, {4386, 4387}, {4389, 4392},
    {4395, 4396}, {4398, 4398}, {4400, 4439}, {4580, 4585}, {4600, 4607}, {4651, 4651}, {4654, 4655},
    {4657, 4661}, {5601, 5618}, {5702, 5702}, {5705, 5705}, {5710, 5710}, {5717, 5717}, {5722, 5722},
    {5748, 5751}, {5801, 5805}, {5821, 5822}, {5824, 5825}, {5827, 5832}, {5850, 5850}, {5852, 5853},
    {6000, 6000}, {6004, 6004}, {6006, 6007}, {6050, 6055}, {6111, 6111}, {6300, 6302}, {6400, 6402},
    {6404, 6415}, {6500, 6500}, {6510, 6518}, {6520, 6532}, {6534, 6541}, {6551, 6557}, {6559, 6559},
    {6561, 6565}, {6568, 6569}, {6572, 6574}, {6576, 6577}, {6579, 6579}, {6601, 6601}, {6603, 6603},
    {6631, 6633}, {6635, 6635}, {6700, 6702}, {6705, 6705}, {6707, 6707}, {6710, 6710}, {6712, 6712},
    {6805, 6805}, {6807, 6807}, {6833, 6833}, {6840, 6841}, {7107, 7107}, {7119, 7121}, {7125, 7141},
};

TEST_F(CatalogTest, EveryReturnCodeOfTheMapHasItsMessage) {
  size_t keys = 0;
  for (const CodeRun& r : kMapCodes) {
    for (int rc = r.first; rc <= r.last; ++rc) {
      ++keys;
      const unsigned msg = ZccRCMap::ccMap(rc);
      SCOPED_TRACE("code " + std::to_string(rc) + " message " + std::to_string(msg));
      ASSERT_NE(11574u, msg);
      ASSERT_EQ(0, nlLock());
      nlsMsg* m = GetMsg(msg);
      nlUnlock();
      EXPECT_NE(nullptr, m);
    }
  }
  EXPECT_EQ(808u, keys);
  size_t rows = 0;
  const ZccRCMap::Row* all = ZccRCMap::ccRows(&rows);
  EXPECT_EQ(808u, rows);
  for (size_t i = 0; i < rows; ++i) {
    bool listed = false;
    for (const CodeRun& r : kMapCodes) listed = listed || (all[i].rc >= r.first && all[i].rc <= r.last);
    EXPECT_TRUE(listed) << all[i].rc;
  }
}

TEST_F(CatalogTest, CodesOutsideTheMapTakeTheDefault) {
  auto listed = [](int rc) {
    for (const CodeRun& r : kMapCodes)
      if (rc >= r.first && rc <= r.last) return true;
    return false;
  };
  // The quiet codes of the option layer that have no row, and every gap.
  for (int rc : {121, 159, 140, 194, 972, 973, 19, -453, 7142, 99999}) EXPECT_EQ(11574u, ZccRCMap::ccMap(rc)) << rc;
  for (int rc = -460; rc <= 7150; ++rc) {
    if (!listed(rc)) {
      ASSERT_EQ(11574u, ZccRCMap::ccMap(rc)) << rc;
    }
  }
  // Codes that earlier fell to the default now have rows.
  for (int rc : {144, 4372, 4373, 4374, 6521, 6633}) EXPECT_NE(11574u, ZccRCMap::ccMap(rc)) << rc;
}

// The messages the client library names for the communication codes of its own map, and
// for a code with no row, are in the catalogue with a text of their own.
TEST_F(CatalogTest, TheLibrarysCommunicationMessagesHaveTexts) {
  const struct {
    unsigned number;
    const char* says;
  } rows[] = {
      {1865, "named pipe communication failed (return code -190)"},
      {208, "communication with the server failed (return code -55)"},
      {209, "unexpected verb (return code -56)"},
      {210, "verb that is not valid (return code -57)"},
      {322, "An unknown error occurred."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("message " + std::to_string(r.number));
    EXPECT_EQ(6, nlGetMsgSev(r.number));
    char* text = nullptr;
    nlsprintf(&text, r.number);
    const std::string s = text ? text : "";
    if (text) zorFree(text, __FILE__, __LINE__);
    EXPECT_NE(std::string::npos, s.find(r.says)) << s;
    EXPECT_EQ(std::string::npos, s.find("could not be found")) << s;
  }
}

// Return-code texts say what the code reports, with the object's three name parts in
// front and the code itself at the end.
struct CodeTextRow {
  int rc;
  const char* says;
};

const CodeTextRow kCodeTexts[] = {
    {-368, "the server's certificate has expired or is not yet valid"},
    {-364, "the password of the key database is wrong"},
    {27, "this node may not delete backup objects on the server"},
    {55, "the server refused the sign-on with its reason 5"},
    {261, "the server refused the new password"},
    {130, "the data was compressed with more bits than this expander can handle"},
    {148, "a folder wildcard is not followed by the folder delimiter"},
    {285, "the destination file space is not a mounted local file system"},
    {992, "a backup of a RAW volume is not allowed"},
    {2029, "the restore names too many objects: at most 4,080, or 1,300 for partial objects"},
    {2062, "the file space is already registered"},
    {2302, "the transaction was aborted; its reason says why"},
    {4218, "the backup set was written by a newer server and cannot be processed"},
    {5802, "the crypto library could not be loaded or initialised"},
    {6054, "the same source or target volume is selected twice"},
    {166, "the file is larger than its file system allows"},
    {171, "the file's handle went stale: its file system changed beneath the operation"},
    {178, "the sign-on reached the replication server, not the node's home server"},
    {188, "the server found nothing that matches the query"},
    {3008, "a file system known by a drive letter is not a remote one"},
};

std::string formatCode(unsigned msg) {
  char* text = nullptr;
  nlsprintf(&text, msg, "/fs", "/dir", "/name");
  std::string s = text ? text : "";
  if (text) zorFree(text, __FILE__, __LINE__);
  return s;
}

TEST_F(CatalogTest, ReturnCodeTextsSayWhatTheCodeReports) {
  for (const CodeTextRow& r : kCodeTexts) {
    const unsigned msg = ZccRCMap::ccMap(r.rc);
    SCOPED_TRACE("code " + std::to_string(r.rc) + " message " + std::to_string(msg));
    EXPECT_EQ(static_cast<unsigned>(40500 + r.rc), msg);
    EXPECT_EQ(6, nlGetMsgSev(msg));
    const std::string want =
        std::string("/fs/dir/name: ") + r.says + " (return code " + std::to_string(r.rc) + ").";
    EXPECT_NE(std::string::npos, formatCode(msg).find(want)) << formatCode(msg);
  }
}

// Every message of the return-code block keeps its number (40500 + the code), its
// severity, the three name parts in front and the code at the end.
TEST_F(CatalogTest, ReturnCodeBlockKeepsNumbersInsertsAndCodes) {
  size_t rows = 0, block = 0;
  const ZccRCMap::Row* all = ZccRCMap::ccRows(&rows);
  for (size_t i = 0; i < rows; ++i) {
    const int rc = all[i].rc;
    const unsigned msg = all[i].msg;
    if (msg < 40000 || msg >= 48000) continue;
    ++block;
    SCOPED_TRACE("code " + std::to_string(rc) + " message " + std::to_string(msg));
    EXPECT_EQ(static_cast<unsigned>(40500 + rc), msg);
    EXPECT_EQ(6, nlGetMsgSev(msg));
    const std::string text = formatCode(msg);
    const std::string code = std::to_string(rc);
    EXPECT_NE(std::string::npos, text.find("/fs/dir/name: ")) << text;
    const bool written = text.find(" (return code " + code + ").") != std::string::npos;
    const bool plain = text.find(": the operation ended with return code " + code + ".") != std::string::npos;
    EXPECT_TRUE(written || plain) << text;
  }
  EXPECT_LT(500u, block);
}

// The messages the option reports add for a code say what that code reports.
TEST_F(CatalogTest, OptionErrorMessagesSayWhatTheirCodesReport) {
  const struct {
    unsigned msg;
    const char* says;
  } rows[] = {
      {1039, "The include-exclude pattern is too complex."},
      {1040, "The include-exclude pattern lacks its closing bracket."},
      {1041, "A folder wildcard in the pattern is not followed by the folder delimiter."},
      {1042, "A folder wildcard in the pattern is not preceded by the folder delimiter."},
      {1218, "No address of the server host is given."},
      {1037, "The option stands before the first SERVERNAME line; only options that apply to every server may stand there."},
      {1219, "The node name is the computer's own name or conflicts with the virtual node name."},
      {1156, "With CLUSTERNODE on, the node name may not be the computer's own name."},
      {1131, "The removable file system has the same name as another removable file system."},
      {1130, "The removable file system has no name of its own."},
      {1480, "The cluster service is not enabled on this computer."},
      // A word a command does not take, also a mistyped command word (taken as the loop's operand).
      {1820, "The word is not a command, or the command does not take it as an operand."},
      {1107, "Invalid option '/fs': the option is not known here, or its value is not valid."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("message " + std::to_string(r.msg));
    EXPECT_NE(std::string::npos, formatCode(r.msg).find(r.says)) << formatCode(r.msg);
    EXPECT_EQ(6, nlGetMsgSev(r.msg));
  }
}

// The remote agent logs its virtual-machine backup events with up to three text
// inserts (numbers already turned into text): every such message takes only %s
// inserts, at most three, and shows them.
struct AgentEventRow {
  unsigned number;
  int sev;  // I4 W5 E6
  std::vector<std::string> inserts;
  std::vector<std::string> shown;
};

const AgentEventRow kAgentVmEvents[] = {
    {5176, 6, {}, {"another virtual-machine operation is running"}},
    {14158, 4, {"Full", "vm1,vm2"}, {"Full backup of the virtual machines vm1,vm2"}},
    {14158, 4, {"File level", "vm3"}, {"File level backup of the virtual machines vm3"}},
    {14145, 4, {"3"}, {"to back up: 3"}},
    {14132, 4, {"vm1"}, {"virtual machine vm1"}},
    {14146, 4, {"vm1"}, {"Full backup of the virtual machine vm1 is starting"}},
    {14147, 4, {"vm1"}, {"virtual machine vm1 completed successfully"}},
    {14148, 6, {"vm1", "131"}, {"virtual machine vm1 failed", "Return code: 131"}},
    {14148, 6, {"vm1"}, {"virtual machine vm1 failed"}},
    {14150, 6, {"vm2", "906"}, {"virtual machine vm2 failed", "Return code: 906"}},
    {14150, 6, {"vm2"}, {"virtual machine vm2 failed"}},
    {14151, 6, {"vm1", "4404"}, {"virtual machine vm1 could not be mounted", "Return code: 4404"}},
    {14152, 6, {"906"}, {"could not be set up", "Return code: 906"}},
    {9383, 6, {"17"}, {"could not be closed", "Return code: 17"}},
    {8201, 4, {}, {"cannot be listed"}},
    {2713, 6, {"vm1", "the disk is busy"}, {"virtual machine vm1 cannot be backed up: the disk is busy"}},
    {2085, 5, {}, {"skipped and not backed up"}},
    {14153, 6, {"vm1"}, {"virtual machine vm1 is not backed up", "staging folders"}},
    {14154, 6, {}, {"shorter staging folder"}},
    {14155, 6, {"vm1"}, {"virtual machine vm1 cannot be added to the backup domain"}},
    {14156, 6, {"vm1", "not on this platform"}, {"virtual machine vm1 is not supported: not on this platform"}},
    {14159, 6, {"vm1"}, {"virtual machine vm1 could not be prepared"}},
    {14160, 6, {"NODE1", "OTHER"}, {"node NODE1 could not back up for the target node OTHER"}},
    {14161, 6, {"vm1", "vm1-shown"}, {"virtual machine vm1 could not be backed up under the name vm1-shown"}},
    {14140, 4, {}, {"Statistics of the virtual-machine backup"}},
    {14141, 4, {"1"}, {"backed up successfully: 1"}},
    {14142, 4, {"h1", "NODE1"}, {"Virtual machine h1 backed up, node NODE1"}},
    {14143, 4, {"2"}, {"that failed: 2"}},
    {14144, 4, {"h2"}, {"Virtual machine h2 failed"}},
    {14149, 4, {"3"}, {"processed: 3"}},
    {2235, 4, {}, {"Statistics of the vApp backup"}},
    {14294, 4, {"2", "1", "1"}, {"vApps processed: 2, backed up: 1, failed: 1"}},
};

// The conversions of a catalogue template ("%%" is none), as their letters.
std::string conversionsOf(unsigned number) {
  std::string out;
  if (nlLock() != 0) return "lock";
  const nlsMsg* m = GetMsg(number);
  const std::string t = m ? std::string(m->text, m->textLen) : "";
  nlUnlock();
  if (!m) return "missing";
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '%') continue;
    if (i + 1 < t.size() && t[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = t.find_first_of("cdeEfgGinopsuxX", i + 1);
    if (j == std::string::npos) return out + "?";
    out += t[j];
    i = j;
  }
  return out;
}

TEST_F(CatalogTest, AgentVmEventsShowTheirTextInserts) {
  for (const AgentEventRow& r : kAgentVmEvents) {
    SCOPED_TRACE("message " + std::to_string(r.number));
    EXPECT_EQ(r.sev, nlGetMsgSev(r.number));
    const std::string conv = conversionsOf(r.number);
    EXPECT_LE(conv.size(), 3u) << conv;
    EXPECT_EQ(std::string(conv.size(), 's'), conv);
    EXPECT_LE(r.inserts.size(), conv.size());
    // The agent always passes three inserts, the unused ones empty.
    std::string a[3];
    for (size_t i = 0; i < r.inserts.size() && i < 3; ++i) a[i] = r.inserts[i];
    char* text = nullptr;
    nlsprintf(&text, r.number, a[0].c_str(), a[1].c_str(), a[2].c_str());
    const std::string s = text ? text : "";
    if (text) zorFree(text, __FILE__, __LINE__);
    ASSERT_FALSE(s.empty());
    for (const std::string& want : r.shown) EXPECT_NE(std::string::npos, s.find(want)) << s;
  }
}

}  // namespace
