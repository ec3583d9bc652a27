// The older Intel catalogue, keyed by signature, frequency text, bus, cache and feature
// flags.
//
// Rows: the marketing name, the frequency as the brand string writes it (or as "%dMHz"
// where the processor has no brand string), the flags (INTEL_DUAL 1, INTEL_DISABLE 2,
// INTEL_EM64T 4, INTEL_ESS 8, INTEL_HTT 16; 0 matches any in the looser stages), the
// front-side bus in MHz as listed (0 when not), the L2 cache in KB, the signature
// (family, model, stepping; 0 never matches), the family and type texts, and the core and
// thread counts (-1 when not given).  Typed from the vendor's published processor data.
#include "scanner/probe/cpusurvey_ident.h"

const IntelTableRow intelTable[] = {
    {"Dual-Core Intel Xeon Processor 5000 Sequence 5050", "3GHz", 0, 667, 4096, 0xf64, "Dual-Core Xeon DP", "5050", -1, -1},
    {"Dual-Core Intel Xeon Processor 5000 Sequence 5060", "3.20GHz", 0, 1066, 4096, 0xf64, "Dual-Core Xeon DP", "5060", -1, -1},
    {"Dual-Core Intel Xeon Processor 5130", "2GHz", 15, 1333, 4096, 0x6f6, "Dual-Core Xeon DP", "5130", -1, -1},
    {"Dual-Core Intel Xeon Processor 5160", "3GHz", 15, 1333, 4096, 0x6f6, "Dual-Core Xeon DP", "5160", -1, -1},
    {"Quad-Core Intel Xeon Processor E5345", "2.33GHz", 14, 1333, 8192, 0x6f7, "Xeon", "E5345", 4, 4},
    {"Intel Celeron D Processor 310", "2.13GHz", 0, 533, 256, 0xf41, "Celeron D", "310", -1, -1},
    {"Intel Celeron D Processor 330", "2.66GHz", 0, 533, 256, 0xf33, "Celeron D", "330", -1, -1},
    {"Intel Celeron D Processor 346", "3.06GHz", 2, 533, 256, 0xf34, "Celeron D", "346", -1, -1},
    {"Intel Core2 Quad Processor Q6600", "2.40GHz", 14, 1066, 8192, 0x6f7, "Core2 QUAD", "Q6600", 4, 4},
    {"Intel Core2 Quad Processor Q6600", "2.40GHz", 30, 1066, 8192, 0x6fb, "Core2 QUAD", "Q6600", 4, 4},
    {"Intel Core2 Extreme Processor QX6700", "2.66GHz", 14, 1066, 8192, 0x6f7, "Core2 Extreme", "QX6700", 4, 4},
    {"Intel Core2 Extreme Processor X6800", "2.93GHz", 15, 1066, 4096, 0x6f6, "Core2 Extreme", "X6800", -1, -1},
    {"Intel Core2 Duo Processor E6300", "1.86GHz", 15, 1066, 2048, 0x6f2, "Core2 Duo", "E6300", -1, -1},
    {"Intel Core2 Duo Processor E6600", "2.40GHz", 15, 1066, 4096, 0x6f6, "Core2 Duo", "E6600", -1, -1},
    {"Intel Core2 Duo Processor E4300", "1.80GHz", 15, 800, 2048, 0x6fd, "Core2 Duo", "E4300", -1, -1},
    {"Intel Core2 Duo Processor E8400", "3GHz", 15, 1333, 6144, 0x67a, "Core2 Duo", "E8400", -1, -1},
    {"Intel Core2 Duo Processor T7200", "2GHz", 15, 667, 4096, 0x6f6, "Core2 Duo", "T7200", -1, -1},
    {"Intel Core2 Quad Processor Q9550", "2.83GHz", 14, 1333, 12288, 0x67a, "Core2 QUAD", "Q9550", -1, -1},
    {"Intel Core Duo Processor T2400", "1.83GHz", 9, 667, 2048, 0x6e8, "Core Duo", "T2400", -1, -1},
    {"Intel Core Solo Processor T1300", "1.66GHz", 8, 667, 2048, 0x6e8, "Core Solo", "T1300", -1, -1},
    {"Intel Pentium 4 Processor 2.40 GHz", "2.40GHz", 0, 533, 512, 0xf27, "Pentium 4", "2.40GHZ", -1, -1},
    {"Intel Pentium 4 Processor 2.80 GHz", "2.80GHz", 16, 800, 512, 0xf29, "Pentium 4", "2.80GHZ", -1, -1},
    {"Intel Pentium 4 Processor 3.00 GHz", "3.00GHz", 16, 800, 512, 0xf29, "Pentium 4", "3.00GHZ", -1, -1},
    {"Intel Pentium 4 Processor 3.20 GHz", "3.20GHz", 16, 800, 512, 0xf29, "Pentium 4", "3.20GHZ", -1, -1},
    {"Intel Pentium 4 Processor 540", "3.20GHz", 16, 800, 1024, 0xf33, "Pentium 4", "540", -1, -1},
    {"Intel Pentium 4 Processor 630", "3GHz", 22, 800, 2048, 0xf43, "Pentium 4", "630", -1, -1},
    {"Intel Pentium 4 Processor Extreme Edition 3.73 GHz", "3.73GHz", 22, 1066, 2048, 0xf43, "Pentium 4 EE", "3.73GHZ", -1, -1},
    {"Mobile Intel Pentium 4 Processor - M 2.00 GHz", "2.00GHz", 8, 400, 512, 0xf27, "Pentium 4 M", "2GHZ", -1, -1},
    {"Intel Pentium D Processor 820", "2.80GHz", 7, 800, 2048, 0xf47, "Pentium D", "820", -1, -1},
    {"Intel Pentium D Processor 940", "3.20GHz", 15, 800, 4096, 0xf64, "Pentium D", "940", -1, -1},
    {"Intel Pentium Processor Extreme Edition 965", "3.73GHz", 31, 1066, 4096, 0xf65, "Pentium EE", "965", -1, -1},
    {"Intel Pentium M Processor 1.60 GHz", "1.60GHz", 8, 400, 1024, 0x695, "Pentium M", "1.60GHZ", -1, -1},
    {"Intel Pentium M Processor 740", "1.73GHz", 10, 533, 2048, 0x6d8, "Pentium M", "740", -1, -1},
    {"Intel Celeron M Processor 420", "1.60GHz", 2, 533, 1024, 0x6ec, "Celeron M", "420", -1, -1},
    {"Intel Celeron Processor 1.70 GHz", "1.70GHz", 0, 400, 128, 0xf13, "Celeron", "1.70GHZ", -1, -1},
    {"Intel Celeron Processor 2.40 GHz", "2.40GHz", 0, 400, 128, 0xf27, "Celeron", "2.40GHZ", -1, -1},
    {"Intel Celeron Processor 1000 MHz", "1000MHz", 0, 100, 256, 0x68a, "Celeron", "1000MHZ", -1, -1},
    {"Intel Xeon Processor 2.80 GHz", "2.80GHz", 16, 533, 512, 0xf27, "Xeon", "2.80GHZ", -1, -1},
    {"Intel Xeon Processor 3.06 GHz", "3.06GHz", 16, 533, 512, 0xf29, "Xeon", "3.06GHZ", -1, -1},
    {"Intel Xeon Processor MP 3.00 GHz", "3.00GHz", 16, 400, 512, 0xf26, "Xeon MP", "3GHZ", -1, -1},
    {"Intel Pentium III Processor 1000 MHz", "1000MHz", 0, 133, 256, 0x68a, "Pentium III", "1000MHZ", -1, -1},
    {"Intel Pentium III Processor 866 MHz", "866MHz", 0, 133, 256, 0x686, "Pentium III", "866MHZ", -1, -1},
    {"Mobile Intel Pentium III Processors 866 MHz", "866MHz", 8, 133, 512, 0x6b1, "Pentium III M", "866MHZ", -1, -1},
    {"Intel Pentium III Xeon Processor 700 MHz", "700MHz", 0, 100, 1024, 0x6a1, "Pentium III Xeon", "700MHZ", -1, -1},
    {"Intel Pentium II Processor 400 MHz", "400MHz", 0, 100, 512, 0x652, "Pentium II", "400MHZ", -1, -1},
    {"Intel Pentium II Xeon Processor 450 MHz", "450MHz", 0, 100, 512, 0x652, "Pentium II Xeon", "450MHZ", -1, -1},
    {"Intel Pentium Pro Processor 200 MHz", "200MHz", 0, 66, 256, 0x617, "Pentium Pro", "200MHZ", -1, -1},
    {"Intel Pentium Processor with MMX Technology 233 MHz", "233MHz", 0, 66, 0, 0x543, "Pentium", "233MHZ", -1, -1},
    {"Intel Itanium 2 Processor 1.60 GHz", "1.60GHz", 0, 400, 256, 0, "Itanium 2", "1.60GHZ", -1, -1},
    {nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr, -1, -1},
};
