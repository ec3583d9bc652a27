// The inventory dictionary: the 19 groups this library collects, their attribute tables,
// key tables and enumerations.  Rows keep the order the look-ups and printers walk.
#include "scanner/hardware/KelDefs.h"

// The value is KEL_END_ID, so a table cannot give a text to the value 0xFFFFFFFF itself: a walk
// stops there. The null text matters too, because a row such as {0, ""} is a real match with an
// empty text, while the end row has no text at all.
#define KEL_END_ENUM {0xFFFFFFFFUL, nullptr}
// One initializer for each of the five kelAttribDef members: id, name, type, length, enums. Only
// the first word marks the end. The type 0 is no KEL_ code, since those start at 1, so the end row
// cannot pass for an attribute. A member added to kelAttribDef has to be added here and in every
// attribute row.
#define KEL_END_ATTR {0xFFFFFFFFUL, nullptr, 0, 0, nullptr}

// Rows of a table before its end row.
template <class T, unsigned N>
constexpr unsigned KelRows(const T (&)[N]) {
  // N is deduced from the array itself, so a pointer to a table does not compile here. The last
  // row is subtracted whatever it holds: PROCESSOR_INTERFACE_ENUM_DEF has 19 entries and gives 18.
  // The result is a compile-time constant, which is what lets the assertions below use it at no
  // run-time cost.
  return N - 1;
}

// ---- enumerations

const kelEnumDef PROCESSOR_INTERFACE_ENUM_DEF[] = {
    {0, ""},
    {1, "Other"},
    {2, "Unknown"},
    {3, "Daughterboard"},
    {4, "ZIF Socket"},
    {5, "Replaceable Piggyback"},
    {6, "None"},
    {7, "LIF Socket"},
    {8, "Slot 1"},
    {9, "Slot 2"},
    {10, "370-pin socket"},
    {11, "Slot A"},
    {12, "Slot M"},
    {13, "Socket 423"},
    {14, "Socket A (Socket 462)"},
    {15, "Socket 478"},
    {16, "Socket 754"},
    {17, "Socket 940"},
    KEL_END_ENUM,
};
// The values run from 0 to 17, hence 18 rows and not 17. Leaving out the end row would make the
// count 17 and stop the build, as would adding a row without raising the number. The assertion
// looks at the count only; values and their order are up to whoever edits the table.
static_assert(KelRows(PROCESSOR_INTERFACE_ENUM_DEF) == 18, "PROCESSOR_INTERFACE_ENUM_DEF rows");

// A const object at namespace scope is private to its source file unless an extern declaration
// comes first. The one in KelDefs.h makes this table visible to the linker, so a new table that
// other files use needs its extern line there as well.
const kelEnumDef OS_TYPE_ENUM_DEF[] = {
    {1, "Unknown"},
    {2, "Other"},
    {3, "MACOS"},
    {4, "ATTUNIX"},
    {5, "DGUX"},
    {6, "DECNT"},
    {7, "Digital Unix"},
    {8, "OpenVMS"},
    {9, "HPUX"},
    {10, "AIX"},
    {11, "MVS"},
    {12, "OS400"},
    {13, "OS/2"},
    {14, "JavaVM"},
    {15, "MSDOS"},
    {16, "WIN3x"},
    {17, "WIN95"},
    {18, "WIN98"},
    {19, "WINNT"},
    {20, "WINCE"},
    {21, "NCR3000"},
    {22, "NetWare"},
    {23, "OSF"},
    {24, "DC/OS"},
    {25, "Reliant UNIX"},
    {26, "SCO UnixWare"},
    {27, "SCO OpenServer"},
    {28, "Sequent"},
    {29, "IRIX"},
    {30, "Solaris"},
    {31, "SunOS"},
    {32, "U6000"},
    {33, "ASERIES"},
    {34, "TandemNSK"},
    {35, "TandemNT"},
    {36, "BS2000"},
    {37, "LINUX"},
    {38, "Lynx"},
    {39, "XENIX"},
    {40, "VM/ESA"},
    {41, "Interactive UNIX"},
    {42, "BSDUNIX"},
    {43, "FreeBSD"},
    {44, "NetBSD"},
    {45, "GNU Hurd"},
    {46, "OS9"},
    {47, "MACH Kernel"},
    {48, "Inferno"},
    {49, "QNX"},
    {50, "EPOC"},
    {51, "IxWorks"},
    {52, "VxWorks"},
    {53, "MiNT"},
    {54, "BeOS"},
    {55, "HP MPE"},
    {56, "NextStep"},
    {57, "PalmPilot"},
    {58, "Rhapsody"},
    {59, "Windows 2000"},
    {60, "Dedicated"},
    {61, "OS/390"},
    {62, "VSE"},
    {63, "TPF"},
    {64, "Windows Millenium"},
    {65, "Windows XP"},
    {66, "Windows 2003"},
    {67, "Linux PPC"},
    {68, "Windows Vista"},
    {69, "Windows Longhorn"},
    {70, "Windows 2008"},
    {71, "Windows 2008 R2"},
    {72, "Windows 7"},
    KEL_END_ENUM,
};
// The values are 1 to 72 without a gap, so value v sits at index v - 1: 10, "AIX", is at index 9.
// There is no row 0, so a zero OS type has no text, and an unknown system is the value 1.
static_assert(KelRows(OS_TYPE_ENUM_DEF) == 72, "OS_TYPE_ENUM_DEF rows");

// Value 68 has no row: 67 is followed directly by 69. Look-ups have to compare the value of each
// row, because indexing by value - 1 would work up to 67 and then go wrong, with 69 at index 67
// and 70 at index 68.
const kelEnumDef STORAGE_TYPE_ENUM_DEF[] = {
    {1, "Unknown"},
    {2, "Other"},
    {3, "Tape Cartridge"},
    {4, "QIC Cartridge"},
    {5, "AIT Cartridge"},
    {6, "DTF Cartridge"},
    {7, "DAT Cartridge"},
    {8, "8mm Tape Cartridge"},
    {9, "19mm Tape Cartridge"},
    {10, "DLT Cartridge"},
    {11, "Half-Inch Magnetic Tape Cartridge"},
    {12, "Cartridge Disk"},
    {13, "Removable Hard Disk Cartridge"},
    {14, "Removable Floppy Cartridge"},
    {15, "Removable Disk Cartridge"},
    {16, "Winchester Removable Disk"},
    {17, "CD-ROM"},
    {18, "CD-ROM/XA"},
    {19, "CD-I"},
    {20, "CD Recordable"},
    {21, "WORM"},
    {22, "Magneto-Optical"},
    {23, "DVD"},
    {24, "DVD-RW+"},
    {25, "DVD-RAM"},
    {26, "DVD-ROM"},
    {27, "DVD-Video"},
    {28, "Limited-Play DVD"},
    {29, "Floppy/Diskette"},
    {30, "Hard Disk"},
    {31, "Memory Card"},
    {32, "Hard Copy"},
    {33, "Miniature Removable Disk"},
    {34, "CD-RW"},
    {35, "CD-DA"},
    {36, "CD+"},
    {37, "DVD Recordable"},
    {38, "DVD-RW"},
    {39, "DVD-Audio"},
    {40, "DVD-5"},
    {41, "DVD-9"},
    {42, "DVD-10"},
    {43, "DVD-18"},
    {44, "Magneto-Optical Rewriteable"},
    {45, "Magneto-Optical Write Once"},
    {46, "Magneto-Optical Rewriteable (LIMDOW)"},
    {47, "Phase Change Write Once"},
    {48, "Phase Change Rewriteable"},
    {49, "Phase Change Dual Rewriteable"},
    {50, "Ablative Write Once"},
    {51, "Near Field Recording"},
    {52, "MiniQic"},
    {53, "Minicartridge Tape"},
    {54, "8mm Metal Particle"},
    {55, "8mm Advanced Metal Evaporate"},
    {56, "NCTP"},
    {57, "LTO Ultrium"},
    {58, "LTO Accelis"},
    {59, "9 Track Tape"},
    {60, "18 Track Tape"},
    {61, "36 Track Tape"},
    {62, "Half-Inch Tape Cartridge"},
    {63, "Half-Inch Tape Cartridge (Mid-Point Load)"},
    {64, "D2 Tape"},
    {65, "Tape - DST Small"},
    {66, "Tape - DST Medium"},
    {67, "Tape - DST Large"},
    {69, "Direct Access Storage Device"},
    {70, "Virtual Disc"},
    KEL_END_ENUM,
};
// 67 rows for 1 to 67 plus those for 69 and 70 make 69. The count is one less than the highest
// value, 70, because of the gap at 68, so the highest value cannot be used as the row count.
static_assert(KelRows(STORAGE_TYPE_ENUM_DEF) == 69, "STORAGE_TYPE_ENUM_DEF rows");

// The numbers run against C truth values: 0 reads "Yes" and 1 reads "No". A flag stored unchanged
// would print as its opposite, and a value left at zero reads as enabled. The value for a state
// that could not be determined is 3.
const kelEnumDef STORAGE_SECURITY_ENABLED_ENUM_DEF[] = {
    {0, "Yes"},
    {1, "No"},
    {2, "Unsupported"},
    {3, "Unknown"},
    KEL_END_ENUM,
};
// Zero is a real value here, so the four rows cover 0 to 3, and 4 is the first value without a
// text.
static_assert(KelRows(STORAGE_SECURITY_ENABLED_ENUM_DEF) == 4, "STORAGE_SECURITY_ENABLED_ENUM_DEF rows");

// Time Zone Seconds is an unsigned attribute and cannot hold a negative number, so the sign
// travels separately as one of these values. An offset of -18000 seconds becomes 18000 in
// attribute 2 and 2, "-", in attribute 3.
const kelEnumDef REGIONAL_TZ_PLUS_MINUS[] = {
    {1, "+"},
    {2, "-"},
    KEL_END_ENUM,
};
// Zero has no row, so an unset sign yields a null text rather than "+" by default. Code that
// prints the text has to allow for that.
static_assert(KelRows(REGIONAL_TZ_PLUS_MINUS) == 2, "REGIONAL_TZ_PLUS_MINUS rows");

// True is 1 and false is 2, not 0. A C flag of 0 stored directly has no row and therefore no text;
// it has to be mapped to 2 to read "F".
const kelEnumDef REGIONAL_TZ_DAYLIGHT[] = {
    {1, "T"},
    {2, "F"},
    KEL_END_ENUM,
};
// Same numbering from 1 as the sign table: both attributes of the Regional group treat 0 as a
// value without a text.
static_assert(KelRows(REGIONAL_TZ_DAYLIGHT) == 2, "REGIONAL_TZ_DAYLIGHT rows");

// These values belong to the Type attribute of a partition and do not mix with the Media Type
// values of the next table. "Remote Drive" is 2 here and 4 there, and 2 read through the other
// table would give "Removable Disk".
const kelEnumDef PART_TYPE_ENUM_DEF[] = {
    {0, "Unknown"},
    {1, "Logical Drive"},
    {2, "Remote Drive"},
    {3, "Logical Volume"},
    KEL_END_ENUM,
};
// Zero is the "Unknown" row, so a zero-initialized type still has a text, unlike the tables that
// start at 1.
static_assert(KelRows(PART_TYPE_ENUM_DEF) == 4, "PART_TYPE_ENUM_DEF rows");

// The table starts at 0 without gaps, so value and index agree: 3, "Local Disk", is the fourth
// row. The look-up still compares values and does not depend on this.
const kelEnumDef PART_MEDIA_TYPE_ENUM_DEF[] = {
    {0, "Unknown"},
    {1, "No Root Directory"},
    {2, "Removable Disk"},
    {3, "Local Disk"},
    {4, "Remote Drive"},
    {5, "CD-ROM"},
    {6, "RAM Disk"},
    KEL_END_ENUM,
};
// Seven rows for 0 to 6. A value of 7 or more has no text, as no catch-all row exists; an
// undetermined medium has to be stored as 0.
static_assert(KelRows(PART_MEDIA_TYPE_ENUM_DEF) == 7, "PART_MEDIA_TYPE_ENUM_DEF rows");

// Rows are neither contiguous nor sorted: 12 and 13 are absent, 285 stands between 258 and 259,
// and 282 between 260 and 261. A binary search or an index by value would miss rows; only a walk
// over all of them works. The values from 256 up do not fit one byte, so the attribute has to stay
// a KEL_ULONG.
const kelEnumDef FILE_SYSTEM_TYPE_ENUM_DEF[] = {
    {0, "Empty"},
    {1, "DOS 12-bit FAT"},
    {2, "XENIX root"},
    {3, "XENIX usr"},
    {4, "DOS 16-bit FAT"},
    {5, "DOS extended"},
    {6, "DOS 16-bit FAT (>32MB)"},
    {7, "HPFS | NTFS"},
    {8, "AIX | QNX"},
    {9, "AIX bootable | QNX secondary"},
    {10, "Boot manager"},
    {11, "32-bit FAT"},
    {14, "16-bit FAT (LBA)"},
    {15, "DOS extended (LBA)"},
    {16, "OPUS"},
    {17, "Hidden DOS 12-bit FAT"},
    {18, "Configuration | diagnostics"},
    {20, "Hidden DOS 16-bit FAT"},
    {22, "Hidden DOS 16-bit FAT (>32MB)"},
    {23, "Hidden HPFS | NTFS"},
    {27, "Hidden 32-bit FAT"},
    {28, "Hidden 32-bit FAT (LBA)"},
    {33, "Reserved"},
    {53, "JFS on OS/2"},
    {55, "Reserved"},
    {60, "Recovery partition"},
    {64, "Venix 80286"},
    {65, "PReP boot | Minix"},
    {66, "Secure file system | old swap"},
    {80, "Disk manager (read-only)"},
    {81, "Disk manager (read-write)"},
    {82, "CP/M | System V/AT"},
    {83, "Disk manager (auxiliary)"},
    {84, "Disk manager (drive overlay)"},
    {85, "Drive overlay"},
    {86, "DOS 16-bit FAT (vendor)"},
    {97, "Disk overlay"},
    {99, "Unix System V | Hurd"},
    {100, "NetWare 286"},
    {101, "NetWare 386"},
    {103, "NetWare"},
    {117, "PC/IX"},
    {119, "M2FS | M2CS"},
    {120, "Boot loader file system"},
    {128, "Minix (old)"},
    {129, "Minix | early Linux"},
    {130, "Linux Swap | Prime"},
    {131, "Linux native | Apple"},
    {132, "Hidden C: drive | hibernation"},
    {135, "NTFS volume set"},
    {147, "Amoeba"},
    {148, "Amoeba bad block table"},
    {165, "BSD/386 | FreeBSD"},
    {183, "BSDI file system"},
    {184, "BSDI swap"},
    {199, "Boot sector (199)"},
    {216, "CP/M-86"},
    {219, "CP/M | Concurrent DOS | CTOS"},
    {225, "Disk overlay 12-bit FAT extended"},
    {227, "DOS read-only"},
    {228, "Disk overlay 16-bit FAT extended"},
    {239, "EFI system"},
    {240, "Linux | PA-RISC boot"},
    {241, "Disk overlay (241)"},
    {242, "DOS secondary"},
    {244, "Disk overlay large partition"},
    {254, "LANstep | initial microcode load"},
    {255, "Bad Block Tables"},
    {256, "High performance file system"},
    {257, "Protable file system"},
    {258, "journaled file system"},
    {285, "enhanced journaled file system"},
    {259, "extet-based file system"},
    {260, "network file system"},
    {282, "samba file system"},
    {261, "Andrew file system"},
    {262, "ufs"},
    {263, "a free Andrew file system implementation"},
    {264, "CD-ROM file system"},
    {265, "DOS formatted file system"},
    {266, "Loopback virtual file system"},
    {267, "tmpfs file system"},
    {268, "cached file system"},
    {269, "high sierra file system"},
    {270, "network file system, Version 2"},
    {271, "network file system, Version 3"},
    {272, "Memory File System - RAM disk"},
    {273, "PC File System"},
    {274, "System V File System"},
    {275, "Distributed File System"},
    {276, "Extent File System"},
    {277, "Advanced File System - AdvFS"},
    {278, "Device File System"},
    {279, "DCE Episode File System"},
    {280, "Reiser File System"},
    {281, "submount file system"},
    {283, "Aggregate file system"},
    {284, "Automount file system"},
    {286, "parallel cluster file system"},
    {287, "Multiversion File System"},
    {288, "ZFS"},
    {289, "Oracle Cluster File System"},
    {290, "Root File System"},
    {291, "Storage Management file system"},
    {65535, "UNKNOWN"},
    KEL_END_ENUM,
};
// 68 rows lie in 0 to 255, 36 cover 256 to 291 without a gap, and 65535 is the "UNKNOWN" row,
// together 105. Unknown is 65535 and not 0, which reads "Empty". Texts are not unique, since 33
// and 55 are both "Reserved", so a text cannot be turned back into its value.
static_assert(KelRows(FILE_SYSTEM_TYPE_ENUM_DEF) == 105, "FILE_SYSTEM_TYPE_ENUM_DEF rows");

// Value 18 has no row, so 19, "Loopback Adapter", is at index 17 and not 18. An adapter that
// cannot be classified uses 1 or 2; 0 has no text.
const kelEnumDef ADAPTER_TYPE_ENUM_DEF[] = {
    {1, "Unknown"},
    {2, "Other"},
    {3, "Ethernet Adapter"},
    {4, "Token Ring Adapter"},
    {5, "Fibre Channel Adapter"},
    {6, "Serial Line IP"},
    {7, "Channel Attachment Adapter"},
    {8, "Channel to channel interface"},
    {9, "Inter-System Link Adapter"},
    {10, "PPP Adapter"},
    {11, "CSMA CD Adapter"},
    {12, "Token Passing Bus Adapter"},
    {13, "Metro Net Adapter"},
    {14, "ISO HDLC Adapter"},
    {15, "Character Syncronous Adapter"},
    {16, "Channel to Channel Adapter"},
    {17, "FDDI Adapter"},
    {19, "Loopback Adapter"},
    KEL_END_ENUM,
};
// 17 rows for 1 to 17 and one for 19. The count equals the missing value 18 only by coincidence
// and does not mean that 18 has a text.
static_assert(KelRows(ADAPTER_TYPE_ENUM_DEF) == 18, "ADAPTER_TYPE_ENUM_DEF rows");

// ---- attribute and key tables

// Group 1 "ComponentID".
const kelAttribDef COMPONENTID_ATTRS_DEF[] = {
    {1, "Manufacturer", KEL_STRING, 64, nullptr},
    {2, "Product", KEL_STRING, 128, nullptr},
    {3, "Version", KEL_STRING, 64, nullptr},
    {4, "Serial Number", KEL_STRING, 64, nullptr},
    {5, "Installation", KEL_STRING, 64, nullptr},
    {6, "Verify", KEL_STRING, 64, nullptr},
    {7, "Type", KEL_STRING, 32, nullptr},
    {8, "Model Class", KEL_STRING, 64, nullptr},
    {9, "UUID", KEL_STRING, 64, nullptr},
    {10, "Plant", KEL_STRING, 64, nullptr},
    {11, "Sequence Code", KEL_STRING, 64, nullptr},
    {12, "Model", KEL_STRING, 64, nullptr},
    {13, "HW Serial", KEL_STRING, 128, nullptr},
    {14, "Platform", KEL_STRING, 128, nullptr},
    KEL_END_ATTR,
};
// All 14 attributes are strings, and the fourth column limits their characters without the
// terminating zero. A full 64-character value has count 65, takes 65 * 4 + 4 = 264 bytes as a
// kelString and 276 bytes with the 12-byte record header. The group has no key table, so its row
// in GROUPS_DEF holds null and 0.
static_assert(KelRows(COMPONENTID_ATTRS_DEF) == 14, "COMPONENTID_ATTRS_DEF rows");

// Group 2 "Processor".
const kelAttribDef PROCESSOR_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "ID", KEL_STRING, 32, nullptr},
    {3, "Family", KEL_STRING, 32, nullptr},
    {4, "MaxClockSpeed", KEL_ULONG, 0, nullptr},
    {5, "CurrentClockSpeed", KEL_ULONG, 0, nullptr},
    {6, "ExternalClockSpeed", KEL_ULONG, 0, nullptr},
    {7, "Manufacturer", KEL_STRING, 128, nullptr},
    {8, "Serial Number", KEL_STRING, 64, nullptr},
    {9, "Interface", KEL_STRING, 32, PROCESSOR_INTERFACE_ENUM_DEF},
    {10, "Chip Family", KEL_ULONG, 0, nullptr},
    {11, "Chip Model", KEL_ULONG, 0, nullptr},
    {12, "Chip Stepping", KEL_ULONG, 0, nullptr},
    {13, "Chip Features", KEL_ULONG, 0, nullptr},
    {14, "Floating Point Unit Present", KEL_STRING, 1, nullptr},
    {15, "Virtual Mode Extensions", KEL_STRING, 1, nullptr},
    {16, "Debug Extension Present", KEL_STRING, 1, nullptr},
    {17, "Page Size Extensions", KEL_STRING, 1, nullptr},
    {18, "Time Stamp Counter", KEL_STRING, 1, nullptr},
    {19, "Model Specific Registers", KEL_STRING, 1, nullptr},
    {20, "Physical Address Extensions", KEL_STRING, 1, nullptr},
    {21, "Machine Check Exceptions", KEL_STRING, 1, nullptr},
    {22, "CMPXCHG8B Instruction Support", KEL_STRING, 1, nullptr},
    {23, "On chip APIC", KEL_STRING, 1, nullptr},
    {24, "Fast System Call", KEL_STRING, 1, nullptr},
    {25, "Memory Type Range Registers", KEL_STRING, 1, nullptr},
    {26, "Page Global Enable", KEL_STRING, 1, nullptr},
    {27, "Machine Check Architecture", KEL_STRING, 1, nullptr},
    {28, "Conditional Move Instruction", KEL_STRING, 1, nullptr},
    {29, "Page Attribute Table", KEL_STRING, 1, nullptr},
    {30, "36-bit Page Size Extension", KEL_STRING, 1, nullptr},
    {31, "Process Serial Number Enabled", KEL_STRING, 1, nullptr},
    {32, "MMX(tm) Techonlogy", KEL_STRING, 1, nullptr},
    {33, "Fast Floating Point Save/Restore", KEL_STRING, 1, nullptr},
    {34, "Streaming SIMD Extensions", KEL_STRING, 1, nullptr},
    {35, "AMD 3DNow!(tm) Technology", KEL_STRING, 1, nullptr},
    {36, "Board", KEL_ULONG, 0, nullptr},
    {37, "CPU Number", KEL_ULONG, 0, nullptr},
    {38, "Module", KEL_ULONG, 0, nullptr},
    {39, "Ecache MB", KEL_STRING, 16, nullptr},
    {40, "CPU Impl", KEL_STRING, 16, nullptr},
    {41, "CPU Mask", KEL_STRING, 16, nullptr},
    {42, "CPU Enabled", KEL_STRING, 1, nullptr},
    {43, "Physical Package Count", KEL_ULONG, 0, nullptr},
    {44, "CorePerPackage Count", KEL_ULONG, 0, nullptr},
    {45, "LogicalProcPerCore Count", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};
// Attributes 14 to 35 and 42 are one-character strings, not numbers: count 2, 12 bytes of text
// value, a 24-byte record. Interface is the only attribute in the dictionary that has an
// enumeration and is a KEL_STRING; the others with an enumeration are KEL_ULONG.
static_assert(KelRows(PROCESSOR_ATTRS_DEF) == 45, "PROCESSOR_ATTRS_DEF rows");
// These are attribute ids, here Index and ID, and not positions in the attribute table. A key
// table has no end row; its length is the keyCount in the group row, 2 for this one, so the array
// and that number have to change together.
const unsigned long PROCESSOR_KEYS_DEF[] = {1, 2};

// Group 3 "Memory".
const kelAttribDef MEMORY_ATTRS_DEF[] = {
    {1, "Total Physical", KEL_ULONG, 0, nullptr},
    {2, "Free Physical", KEL_ULONG, 0, nullptr},
    {3, "Total Virtual", KEL_ULONG, 0, nullptr},
    {4, "Free Virtual", KEL_ULONG, 0, nullptr},
    {5, "Total Page", KEL_ULONG, 0, nullptr},
    {6, "Free Page", KEL_ULONG, 0, nullptr},
    {7, "Page Size", KEL_ULONG, 0, nullptr},
    {8, "Max Memory MB", KEL_ULONG, 0, nullptr},
    {9, "Num Slots Supported", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};
// Each value is a KEL_ULONG, so a record is 12 + 4 = 16 bytes and nothing above 4294967295 can be
// represented. A collector has to scale larger amounts to a coarser unit before storing them.
static_assert(KelRows(MEMORY_ATTRS_DEF) == 9, "MEMORY_ATTRS_DEF rows");

// Group 4 "Operating System".
const kelAttribDef OPER_SYS_ATTRS_DEF[] = {
    {1, "Name", KEL_STRING, 128, nullptr},
    {2, "Type", KEL_ULONG, 0, OS_TYPE_ENUM_DEF},
    {3, "Major Version", KEL_ULONG, 0, nullptr},
    {4, "Minor Version", KEL_ULONG, 0, nullptr},
    {5, "Sub Version", KEL_STRING, 64, nullptr},
    {6, "Install Date", KEL_DATETIME, 0, nullptr},
    {7, "Registered Organization", KEL_STRING, 255, nullptr},
    {8, "Registered Owner", KEL_STRING, 255, nullptr},
    {9, "Product ID", KEL_STRING, 64, nullptr},
    {10, "OS Arch", KEL_STRING, 24, nullptr},
    {11, "OS Kernel Mode", KEL_STRING, 24, nullptr},
    {12, "Description String", KEL_STRING, 255, nullptr},
    {13, "OS Language Version", KEL_STRING, 64, nullptr},
    {14, "OS Locale ID", KEL_STRING, 64, nullptr},
    {15, "OS Messages Locale", KEL_STRING, 64, nullptr},
    {16, "Last Boot Up Time", KEL_DATETIME, 0, nullptr},
    {17, "Current User Locale ID", KEL_STRING, 64, nullptr},
    {18, "OS Name", KEL_STRING, 64, nullptr},
    {19, "OS Version", KEL_STRING, 64, nullptr},
    {20, "ServicePack Version Major", KEL_ULONG, 0, nullptr},
    {21, "ServicePack Version Minor", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};
// The two KEL_DATETIME attributes, 6 and 16, have length 0 because their size is fixed: 12 + 26 =
// 38 bytes a record, which is not a multiple of 4. Code that packs records one after another
// cannot assume the next one is aligned. A full 255-character text makes a record of 12 + 4 + 256
// * 4 = 1040 bytes.
static_assert(KelRows(OPER_SYS_ATTRS_DEF) == 21, "OPER_SYS_ATTRS_DEF rows");

// Group 5 "Storage".
const kelAttribDef STORAGE_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "ID", KEL_STRING, 32, nullptr},
    {3, "Type", KEL_ULONG, 0, STORAGE_TYPE_ENUM_DEF},
    {4, "Model", KEL_STRING, 255, nullptr},
    {5, "Manufacturer", KEL_STRING, 128, nullptr},
    {6, "Serial Number", KEL_STRING, 64, nullptr},
    {7, "Cylinders", KEL_ULONG, 0, nullptr},
    {8, "Sectors", KEL_ULONG, 0, nullptr},
    {9, "Heads", KEL_ULONG, 0, nullptr},
    {10, "Total Size", KEL_ULONG, 0, nullptr},
    {11, "Security Enabled", KEL_ULONG, 0, STORAGE_SECURITY_ENABLED_ENUM_DEF},
    KEL_END_ATTR,
};
// Total Size is a 4-byte KEL_ULONG, whereas the sizes of the Partition group are 8-byte
// KEL_ULONGLONG values. The two cannot be copied into each other without checking type and range.
static_assert(KelRows(STORAGE_ATTRS_DEF) == 11, "STORAGE_ATTRS_DEF rows");
// Index and ID together identify a device, in that order. Renumbering either attribute means
// changing the id here too, as nothing but the number links the two tables.
const unsigned long STORAGE_KEYS_DEF[] = {1, 2};

// Group 6 "IP Address".
const kelAttribDef IP_ADDR_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Address", KEL_STRING, 40, nullptr},
    {9, "DHCP Enabled", KEL_STRING, 1, nullptr},
    {3, "Hostname", KEL_STRING, 64, nullptr},
    {4, "Domain", KEL_STRING, 64, nullptr},
    {5, "Subnet", KEL_STRING, 40, nullptr},
    {6, "Gateway", KEL_STRING, 40, nullptr},
    {7, "Primary DNS", KEL_STRING, 40, nullptr},
    {8, "Secondary DNS", KEL_STRING, 40, nullptr},
    {10, "Permanent Mac Address", KEL_STRING, 64, nullptr},
    {11, "IPV6Address", KEL_STRING, 64, nullptr},
    KEL_END_ATTR,
};
// Id 9 stands third, before id 3, so position does not follow from id: 8 is at index 8, but 10 is
// at index 9. Anything that walks the table meets DHCP Enabled directly after Address. Sorting the
// rows by id would change that order.
static_assert(KelRows(IP_ADDR_ATTRS_DEF) == 11, "IP_ADDR_ATTRS_DEF rows");
// Address alone is the key. Index is an ordinary attribute here, unlike in the Processor and
// Storage groups, so two records with the same address share one key even when their indexes
// differ.
const unsigned long IP_ADDRESS_KEYS_DEF[] = {2};

// Group 51 "IPv6 Address".
const kelAttribDef IPV6_ADDR_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Address", KEL_STRING, 40, nullptr},
    {3, "Hostname", KEL_STRING, 64, nullptr},
    {4, "Domain", KEL_STRING, 64, nullptr},
    {5, "Subnet", KEL_STRING, 40, nullptr},
    {6, "Gateway", KEL_STRING, 40, nullptr},
    {7, "Primary DNS", KEL_STRING, 40, nullptr},
    {8, "Secondary DNS", KEL_STRING, 40, nullptr},
    {9, "Permanent Mac Address", KEL_STRING, 64, nullptr},
    {10, "Scope", KEL_STRING, 24, nullptr},
    {11, "Adapter Name", KEL_STRING, 128, nullptr},
    KEL_END_ATTR,
};
// Ids 1 to 8 match the IP Address group in name, type and length, but 9 to 11 do not: 9 is
// Permanent Mac Address here and DHCP Enabled there. Code shared by both groups has to branch from
// id 9 on. An address written out in full, eight groups of four hex digits with seven colons, has
// 39 characters and fits the limit of 40.
static_assert(KelRows(IPV6_ADDR_ATTRS_DEF) == 11, "IPV6_ADDR_ATTRS_DEF rows");
// The id 2 is the same as in the IPv4 key table, but the arrays are separate because each group
// row points to its own, and one key can change without the other.
const unsigned long IPV6_ADDRESS_KEYS_DEF[] = {2};

// Group 10 "Keyboard".
const kelAttribDef KEYBOARD_ATTRS_DEF[] = {
    {1, "Type", KEL_STRING, 255, nullptr},
    {2, "Sub Type", KEL_STRING, 64, nullptr},
    {3, "Code Page", KEL_STRING, 64, nullptr},
    {4, "Number of Function Keys", KEL_ULONG, 0, nullptr},
    {5, "Characters per Second", KEL_ULONG, 0, nullptr},
    {6, "Repeat Delay", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};
// Length is 0 for the three numeric attributes, as the column applies to KEL_STRING only. A reader
// has to check the type first and not take 0 for an empty text.
static_assert(KelRows(KEYBOARD_ATTRS_DEF) == 6, "KEYBOARD_ATTRS_DEF rows");

// Group 15 "Regional".
const kelAttribDef REGIONAL_ATTRS_DEF[] = {
    {1, "Local", KEL_STRING, 32, nullptr},
    {2, "Time Zone Seconds", KEL_ULONG, 0, nullptr},
    {3, "Time Zone Plus Minus", KEL_ULONG, 0, REGIONAL_TZ_PLUS_MINUS},
    {4, "Daylight", KEL_ULONG, 0, REGIONAL_TZ_DAYLIGHT},
    {5, "Time Zone Name", KEL_STRING, 64, nullptr},
    {6, "Time Zone Daylight Name", KEL_STRING, 64, nullptr},
    KEL_END_ATTR,
};
// Attributes 2 and 3 form one signed offset and are only meaningful together: the seconds hold the
// magnitude and the sign comes from REGIONAL_TZ_PLUS_MINUS. Only 3 and 4 have enumerations.
static_assert(KelRows(REGIONAL_ATTRS_DEF) == 6, "REGIONAL_ATTRS_DEF rows");

// Group 19 "UNIX System Params".
const kelAttribDef UNIX_PAR_ATTRS_DEF[] = {
    {1, "Boot Time", KEL_DATETIME, 0, nullptr},
    {2, "Run Level", KEL_ULONG, 0, nullptr},
    {3, "Hostname", KEL_STRING, 255, nullptr},
    {4, "Computer Alias", KEL_STRING, 32, nullptr},
    KEL_END_ATTR,
};
// Hostname allows 255 characters here but 64 in the two IP groups. A 100-character name fits this
// group and exceeds the limit there, so the values of the groups need not be equal for the same
// host.
static_assert(KelRows(UNIX_PAR_ATTRS_DEF) == 4, "UNIX_PAR_ATTRS_DEF rows");

// Group 20 "Scan Info".
const kelAttribDef SCAN_INFO_ATTRS_DEF[] = {
    {1, "Manufacturer", KEL_STRING, 64, nullptr},
    {2, "Major Version", KEL_ULONG, 0, nullptr},
    {3, "Minor Version", KEL_ULONG, 0, nullptr},
    {7, "Maintenance Version", KEL_ULONG, 0, nullptr},
    {9, "Patch Level", KEL_ULONG, 0, nullptr},
    {4, "Scan Date", KEL_DATETIME, 0, nullptr},
    {5, "Build", KEL_STRING, 64, nullptr},
    {6, "Uptime", KEL_ULONG, 0, nullptr},
    {8, "MobilityFlag", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};
// Ids 7 and 9 stand between 3 and 4, which puts the four version numbers next to each other:
// major, minor, maintenance, patch level. The ids in row order are 1, 2, 3, 7, 9, 4, 5, 6, 8, so a
// new attribute takes the next free id, 10, wherever its row is put.
static_assert(KelRows(SCAN_INFO_ATTRS_DEF) == 9, "SCAN_INFO_ATTRS_DEF rows");

// Group 27 "Partition".
const kelAttribDef PART_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Type", KEL_ULONG, 0, PART_TYPE_ENUM_DEF},
    {3, "Media Type", KEL_ULONG, 0, PART_MEDIA_TYPE_ENUM_DEF},
    {4, "Device Name", KEL_STRING, 64, nullptr},
    {5, "Physical Size", KEL_ULONGLONG, 0, nullptr},
    {6, "FS Type", KEL_ULONG, 0, FILE_SYSTEM_TYPE_ENUM_DEF},
    {7, "FS Access Point", KEL_STRING, 255, nullptr},
    {8, "FS Mount Point", KEL_STRING, 255, nullptr},
    {9, "FS Total Size", KEL_ULONGLONG, 0, nullptr},
    {10, "FS Free Size", KEL_ULONGLONG, 0, nullptr},
    {11, "Server Hostname", KEL_STRING, 255, nullptr},
    {12, "Server Path", KEL_STRING, 255, nullptr},
    KEL_END_ATTR,
};
// The three KEL_ULONGLONG sizes make records of 12 + 8 = 20 bytes. Their value starts at byte 12,
// which is no multiple of 8, and the record is only 4-byte aligned, so code on a platform with
// stricter rules copies the value out instead of reading it through a pointer.
static_assert(KelRows(PART_ATTRS_DEF) == 12, "PART_ATTRS_DEF rows");
// The key has three parts: Index, FS Access Point and FS Mount Point. Two of them are strings of
// up to 255 characters, so a buffer for a composed key has to be sized for 510 characters plus the
// index.
const unsigned long PARTITION_KEYS_DEF[] = {1, 7, 8};

// Group 7 "Network Adapter".
const kelAttribDef NET_ADPTR_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "ID", KEL_STRING, 32, nullptr},
    {3, "Permanent Address", KEL_STRING, 64, nullptr},
    {4, "Current Address", KEL_STRING, 64, nullptr},
    {5, "Type", KEL_ULONG, 0, ADAPTER_TYPE_ENUM_DEF},
    {6, "Model", KEL_STRING, 255, nullptr},
    {7, "Manufacturer", KEL_STRING, 128, nullptr},
    {8, "Install Date", KEL_DATETIME, 0, nullptr},
    {9, "Connector Type", KEL_STRING, 128, nullptr},
    {10, "Physical Type", KEL_STRING, 64, nullptr},
    {11, "EtherChannel devices", KEL_STRING, 128, nullptr},
    {12, "Driver Path", KEL_STRING, 255, nullptr},
    {13, "Driver Version", KEL_STRING, 255, nullptr},
    {14, "Driver Name", KEL_STRING, 255, nullptr},
    {15, "Driver Manufacturer", KEL_STRING, 255, nullptr},
    KEL_END_ATTR,
};
// Permanent Address and Current Address are separate attributes, so a change of the current one
// leaves the other as it was. Neither is part of the key.
static_assert(KelRows(NET_ADPTR_ATTRS_DEF) == 15, "NET_ADPTR_ATTRS_DEF rows");
// ID is the only key, a string of at most 32 characters. Longer adapter names that agree in their
// first 32 would become equal if cut to that limit.
const unsigned long NETWORK_ADAPTER_KEYS_DEF[] = {2};

// Group 29 "PCI Device".
const kelAttribDef PCI_DEVICE_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Name", KEL_STRING, 180, nullptr},
    {3, "Revision", KEL_STRING, 4, nullptr},
    KEL_END_ATTR,
};
// Revision holds at most 4 characters and is a string, so its record is at most 12 + 4 + 5 * 4 =
// 36 bytes.
static_assert(KelRows(PCI_DEVICE_ATTRS_DEF) == 3, "PCI_DEVICE_ATTRS_DEF rows");
// Name alone would not tell two identical cards apart; Index, the first key part, does.
const unsigned long PCI_DEVICE_KEYS_DEF[] = {1, 2};

// Group 44 "PhysicalProcessor".
const kelAttribDef PHYS_PROC_ATTRS_DEF[] = {
    {1, "Id", KEL_STRING, 64, nullptr},
    {4, "Manufacturer", KEL_STRING, 64, nullptr},
    {5, "Family", KEL_STRING, 64, nullptr},
    {6, "Type", KEL_STRING, 64, nullptr},
    {2, "Core Per Package Count", KEL_ULONG, 0, nullptr},
    {3, "Logical Proc Per Core", KEL_ULONG, 0, nullptr},
    {7, "CpuFreq", KEL_ULONG, 0, nullptr},
    {8, "L2 Cache Size", KEL_ULONG, 0, nullptr},
    {9, "L3 Cache Size", KEL_ULONG, 0, nullptr},
    {10, "Brandname", KEL_STRING, 128, nullptr},
    {11, "Signature", KEL_STRING, 128, nullptr},
    {12, "Is64BitSupported", KEL_STRING, 1, nullptr},
    {13, "Active Processor Count", KEL_ULONG, 0, nullptr},
    {14, "Active Core Count", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};
// Ids 4, 5 and 6 come before 2 and 3, and from id 7 on the position is id - 1 again. A test that
// tries only the first or last rows would not show an index error. The counts are KEL_ULONG here,
// while the similar counts of the Lpar group are KEL_FLOAT.
static_assert(KelRows(PHYS_PROC_ATTRS_DEF) == 14, "PHYS_PROC_ATTRS_DEF rows");
// The key is the string Id. This group has no Index attribute, so a collector has to supply an Id
// that differs for each processor.
const unsigned long PHYS_PROC_KEYS_DEF[] = {1};

// Group 34 "Lpar".
const kelAttribDef LPAR_ATTRS_DEF[] = {
    {2, "Lpar ID", KEL_STRING, 32, nullptr},
    {3, "SharedPool ID", KEL_STRING, 16, nullptr},
    {4, "Node Capacity", KEL_FLOAT, 0, nullptr},
    {8, "Node Capacity In Cores", KEL_FLOAT, 0, nullptr},
    {5, "Lpar Capacity", KEL_FLOAT, 0, nullptr},
    {9, "Lpar Capacity In Cores", KEL_FLOAT, 0, nullptr},
    {6, "SharedPool Capacity", KEL_FLOAT, 0, nullptr},
    {10, "SharedPool Capacity In Cores", KEL_FLOAT, 0, nullptr},
    {12, "Physical SharedPool Capacity", KEL_FLOAT, 0, nullptr},
    {13, "Physical SharedPool Capacity In Cores", KEL_FLOAT, 0, nullptr},
    {11, "Lpar Online VP Count", KEL_FLOAT, 0, nullptr},
    {24, "Lpar Online Processor Count", KEL_FLOAT, 0, nullptr},
    {25, "Lpar Online Core Count", KEL_FLOAT, 0, nullptr},
    {26, "Lpar Online Package Count", KEL_FLOAT, 0, nullptr},
    {7, "Serial Number", KEL_STRING, 64, nullptr},
    {14, "Lpar Is Shared Type", KEL_STRING, 1, nullptr},
    {15, "Lpar Is Capped", KEL_STRING, 1, nullptr},
    {16, "Lpar Entitlement", KEL_FLOAT, 0, nullptr},
    {17, "Lpar Min VP Count", KEL_FLOAT, 0, nullptr},
    {18, "Lpar Max VP Count", KEL_FLOAT, 0, nullptr},
    {19, "Lpar Min Capacity", KEL_FLOAT, 0, nullptr},
    {20, "Lpar Max Capacity", KEL_FLOAT, 0, nullptr},
    {21, "Lpar Idle Capacity Weight", KEL_FLOAT, 0, nullptr},
    {22, "Smt Is Enabled", KEL_STRING, 1, nullptr},
    {23, "Node Active Processors Count", KEL_FLOAT, 0, nullptr},
    {27, "Node Active Core Count", KEL_FLOAT, 0, nullptr},
    {28, "Node Active Package Count", KEL_FLOAT, 0, nullptr},
    {29, "Node Total Processors Count", KEL_FLOAT, 0, nullptr},
    {30, "Node Total Core Count", KEL_FLOAT, 0, nullptr},
    {31, "Node Total Package Count", KEL_FLOAT, 0, nullptr},
    {32, "Lpar Type", KEL_STRING, 100, nullptr},
    {33, "Processor Set Name", KEL_STRING, 32, nullptr},
    {34, "Processor Feature Code", KEL_STRING, 32, nullptr},
    {35, "Processor Core Count", KEL_FLOAT, 0, nullptr},
    {36, "LdomIsPresent", KEL_STRING, 1, nullptr},
    {37, "LdomIsControl", KEL_STRING, 1, nullptr},
    KEL_END_ATTR,
};
// Ids 2 to 37 each occur once, in mixed order, and 1 is not used: looking up attribute 1 gives
// null. Counts are KEL_FLOAT like the capacities, which allows fractions such as 0.5, and
// PrintKelFloat writes a count of 4 as 4.000000. Whole numbers are exact in a float up to
// 16777216.
static_assert(KelRows(LPAR_ATTRS_DEF) == 36, "LPAR_ATTRS_DEF rows");

// Group 46 "CpuMeter".
const kelAttribDef CPU_METER_ATTRS_DEF[] = {
    {1, "IdleTime", KEL_ULONG, 0, nullptr},
    {2, "UserTime", KEL_ULONG, 0, nullptr},
    {3, "WaitTime", KEL_ULONG, 0, nullptr},
    {4, "SysTime", KEL_ULONG, 0, nullptr},
    {5, "SystemUpTime", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};
// The times are 4-byte unsigned values, so a larger total wraps or has to be scaled before it is
// stored. The difference of two readings taken as unsigned long stays correct across one wrap.
static_assert(KelRows(CPU_METER_ATTRS_DEF) == 5, "CPU_METER_ATTRS_DEF rows");

// Group 47 "UnixCpuMeter".
const kelAttribDef CPU_UNIX_METER_ATTRS_DEF[] = {
    {1, "LoadAvg1", KEL_FLOAT, 0, nullptr},
    {2, "LoadAvg5", KEL_FLOAT, 0, nullptr},
    {3, "LoadAvg15", KEL_FLOAT, 0, nullptr},
    KEL_END_ATTR,
};
// The number in a name is not the id: LoadAvg5 is attribute 2 and LoadAvg15 is attribute 3.
// Looking up id 5 or 15 finds nothing.
static_assert(KelRows(CPU_UNIX_METER_ATTRS_DEF) == 3, "CPU_UNIX_METER_ATTRS_DEF rows");

// Group 49 "VirtualMachine".
const kelAttribDef VIRTUAL_MACHINE_ATTRS_DEF[] = {
    {1, "Name", KEL_STRING, 128, nullptr},
    {2, "Number", KEL_ULONG, 0, nullptr},
    {3, "VirtualMachineID", KEL_STRING, 48, nullptr},
    {4, "OSType", KEL_STRING, 24, nullptr},
    {5, "VirtualCPUs", KEL_ULONG, 0, nullptr},
    {6, "Entitlement", KEL_FLOAT, 0, nullptr},
    {7, "MaxEntitlement", KEL_FLOAT, 0, nullptr},
    {8, "ReservedMemoryMB", KEL_ULONG, 0, nullptr},
    {9, "TotalMemoryMB", KEL_ULONG, 0, nullptr},
    {10, "State", KEL_STRING, 16, nullptr},
    {11, "Startup", KEL_STRING, 16, nullptr},
    {12, "CpuPercentage", KEL_STRING, 16, nullptr},
    {13, "Type", KEL_STRING, 16, nullptr},
    {14, "MountPoint", KEL_STRING, 16, nullptr},
    {15, "CpusConfigured", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};
// CpuPercentage is a string of up to 16 characters although it names a number, so it has to be
// formatted when stored and parsed when compared. The entitlements next to it are KEL_FLOAT.
static_assert(KelRows(VIRTUAL_MACHINE_ATTRS_DEF) == 15, "VIRTUAL_MACHINE_ATTRS_DEF rows");
// VirtualMachineID is the key, not Name or Number, so a machine that is renamed keeps its key.
const unsigned long VIRTUAL_MACHINE_KEYS_DEF[] = {3};

// ---- the group table

const kelGroupDef GROUPS_DEF[] = {
    {1, "ComponentID", COMPONENTID_ATTRS_DEF, nullptr, 0, 1, 0},
    {2, "Processor", PROCESSOR_ATTRS_DEF, PROCESSOR_KEYS_DEF, 2, 1, 0},
    {3, "Memory", MEMORY_ATTRS_DEF, nullptr, 0, 1, 0},
    {4, "Operating System", OPER_SYS_ATTRS_DEF, nullptr, 0, 1, 0},
    {5, "Storage", STORAGE_ATTRS_DEF, STORAGE_KEYS_DEF, 2, 1, 0},
    {6, "IP Address", IP_ADDR_ATTRS_DEF, IP_ADDRESS_KEYS_DEF, 1, 1, 0},
    {51, "IPv6 Address", IPV6_ADDR_ATTRS_DEF, IPV6_ADDRESS_KEYS_DEF, 1, 1, 0},
    {10, "Keyboard", KEYBOARD_ATTRS_DEF, nullptr, 0, 1, 0},
    {15, "Regional", REGIONAL_ATTRS_DEF, nullptr, 0, 1, 0},
    {19, "UNIX System Params", UNIX_PAR_ATTRS_DEF, nullptr, 0, 1, 0},
    {20, "Scan Info", SCAN_INFO_ATTRS_DEF, nullptr, 0, 1, 0},
    {27, "Partition", PART_ATTRS_DEF, PARTITION_KEYS_DEF, 3, 1, 0},
    {7, "Network Adapter", NET_ADPTR_ATTRS_DEF, NETWORK_ADAPTER_KEYS_DEF, 1, 1, 0},
    {29, "PCI Device", PCI_DEVICE_ATTRS_DEF, PCI_DEVICE_KEYS_DEF, 2, 1, 0},
    {44, "PhysicalProcessor", PHYS_PROC_ATTRS_DEF, PHYS_PROC_KEYS_DEF, 1, 1, 0},
    {34, "Lpar", LPAR_ATTRS_DEF, nullptr, 0, 1, 0},
    {46, "CpuMeter", CPU_METER_ATTRS_DEF, nullptr, 0, 1, 0},
    {47, "UnixCpuMeter", CPU_UNIX_METER_ATTRS_DEF, nullptr, 0, 1, 0},
    {49, "VirtualMachine", VIRTUAL_MACHINE_ATTRS_DEF, VIRTUAL_MACHINE_KEYS_DEF, 1, 1, 0},
    {0xFFFFFFFFUL, nullptr, nullptr, nullptr, 0, 0, 0},
};
// Each KEL_GROUP_ constant has one row, and the rows are not in id order: 51 follows 6, and 7
// follows 27. An id without a row, such as 8, gets the name "Unknown". A new group needs its
// constant, its tables, a row before the end row with the right keyCount, and this number raised
// to 20.
static_assert(KelRows(GROUPS_DEF) == 19, "19 groups and the end row");
