// The tables of the groups this library has no collector for: their attribute tables, key
// tables and enumerations, exported beside the dictionary.  No group row refers to them.
#include "scanner/hardware/KelDefs.h"

// Closes an enumeration table. A consumer that holds only the pointer cannot know the length, so
// the end is a value with 32 bits set and a null label. Zero could not be the mark, because
// SERVICE_START_MODE_ENUM_DEF and USER_ACCOUNT_TYPE_ENUM_DEF use 0 as a real value.
#define KEL_END_ENUM {0xFFFFFFFFUL, nullptr}
// The same mark widened to the five columns of an attribute table. New rows go above it, and no
// attribute may take 0xFFFFFFFF as its id, or a scan would stop there.
#define KEL_END_ATTR {0xFFFFFFFFUL, nullptr, 0, 0, nullptr}

// ---- enumerations

const kelEnumDef PROCESSOR_FAMILY_ENUM_DEF[] = {
    {1, "Other"},
    {2, "Unknown"},
    {3, "8086"},
    {4, "80286"},
    {5, "80386"},
    {6, "80486"},
    {7, "8087"},
    {8, "80287"},
    {9, "80387"},
    {10, "80487"},
    {11, "Pentium"},
    {12, "Pentium Pro"},
    {13, "Pentium II"},
    {14, "Pentium with MMX"},
    {15, "Celeron"},
    {16, "Pentium II Xeon"},
    {17, "Pentium III"},
    {18, "M1 Family"},
    {19, "M2 Family"},
    {20, "Celeron M"},
    {21, "Pentium 4 HT"},
    {24, "K5 Family"},
    {25, "K6 Family"},
    {26, "K6-2"},
    {27, "K6-3"},
    {28, "Athlon"},
    {29, "AMD2900 Family"},
    {30, "K6-2+"},
    {31, "Power PC Family"},
    {32, "Power PC 601"},
    {33, "Power PC 603"},
    {34, "Power PC 603+"},
    {35, "Power PC 604"},
    {36, "Power PC 620"},
    {37, "Power PC X704"},
    {38, "Power PC 750"},
    {40, "Core Duo"},
    {41, "Core Duo Mobile"},
    {42, "Core Solo Mobile"},
    {43, "Atom"},
    {48, "Alpha Family"},
    {64, "MIPS Family"},
    {80, "SPARC Family"},
    {81, "SuperSPARC"},
    {82, "microSPARC II"},
    {83, "microSPARC IIep"},
    {84, "UltraSPARC"},
    {85, "UltraSPARC II"},
    {86, "UltraSPARC IIi"},
    {87, "UltraSPARC III"},
    {88, "UltraSPARC IIIi"},
    {96, "68040 Family"},
    {97, "68xxx"},
    {98, "68000"},
    {99, "68010"},
    {100, "68020"},
    {101, "68030"},
    {112, "Hobbit Family"},
    {120, "Crusoe TM5000 Family"},
    {121, "Crusoe TM3000 Family"},
    {122, "Efficeon TM8000 Family"},
    {128, "Weitek"},
    {130, "Itanium"},
    {131, "Athlon 64"},
    {132, "Opteron"},
    {133, "Sempron"},
    {134, "Turion 64 Mobile"},
    {135, "Dual-Core Opteron"},
    {136, "Athlon 64 X2 Dual-Core"},
    {137, "Turion 64 X2 Mobile"},
    {138, "Quad-Core Opteron"},
    {139, "Third-Generation Opteron"},
    {144, "PA-RISC Family"},
    {160, "V30 Family"},
    {176, "Pentium III Xeon"},
    {177, "Pentium III with SpeedStep"},
    {178, "Pentium 4"},
    {179, "Xeon"},
    {180, "AS400 Family"},
    {181, "Xeon MP"},
    {182, "Athlon XP"},
    {183, "Athlon MP"},
    {184, "Itanium 2"},
    {185, "Pentium M"},
    {186, "Celeron D"},
    {187, "Pentium D"},
    {188, "Pentium Extreme Edition"},
    {189, "Core Solo"},
    {191, "Core 2 Duo"},
    {192, "Core 2 Solo"},
    {193, "Core 2 Extreme"},
    {194, "Core 2 Quad"},
    {195, "Core 2 Extreme Mobile"},
    {196, "Core 2 Duo Mobile"},
    {197, "Core 2 Solo Mobile"},
    {198, "Core i7"},
    {199, "Dual-Core Celeron"},
    {200, "IBM390 Family"},
    {201, "G4"},
    {202, "G5"},
    {203, "ESA/390 G6"},
    {204, "z/Architecture base"},
    {205, "Core i5"},
    {206, "Core i3"},
    {210, "C7-M"},
    {211, "C7-D"},
    {212, "C7"},
    {213, "Eden"},
    {214, "Multi-Core Xeon"},
    {215, "Dual-Core Xeon 3xxx"},
    {216, "Quad-Core Xeon 3xxx"},
    {218, "Dual-Core Xeon 5xxx"},
    {219, "Quad-Core Xeon 5xxx"},
    {221, "Dual-Core Xeon 7xxx"},
    {222, "Quad-Core Xeon 7xxx"},
    {223, "Multi-Core Xeon 7xxx"},
    {250, "i860"},
    {251, "i960"},
    {254, "Processor Family 2"},
    {260, "SH-3"},
    {261, "SH-4"},
    {280, "ARM"},
    {281, "StrongARM"},
    {300, "6x86"},
    {301, "MediaGX"},
    {302, "MII"},
    {320, "WinChip"},
    {350, "DSP"},
    {500, "Video Processor"},
    KEL_END_ENUM,
};

// The attribute tables further down store the address of an enumeration in their last column, so
// the enumerations have to be defined first. The numbers are values, not positions: 9, Laptop,
// sits at array index 8, and in the processor table the gap after 21 puts 24 at index 21. A lookup
// must therefore compare values.
const kelEnumDef ENCLOSURE_TYPE_ENUM_DEF[] = {
    {1, "Other"},
    {2, "Unknown"},
    {3, "Desktop"},
    {4, "Low Profile Desktop"},
    {5, "Pizza Box"},
    {6, "Mini Tower"},
    {7, "Tower"},
    {8, "Portable"},
    {9, "Laptop"},
    {10, "Notebook"},
    {11, "Hand Held"},
    {12, "Docking Station"},
    {13, "All in One"},
    {14, "Sub Notebook"},
    {15, "Space-saving"},
    {16, "Lunch Box"},
    {17, "Main Server Chassis"},
    {18, "Expansion Chassis"},
    {19, "SubChassis"},
    {20, "Bus Expansion Chassis"},
    {21, "Peripheral Chassis"},
    {22, "RAID Chassis"},
    {23, "Rack Mount Chassis"},
    {24, "Sealed-case PC"},
    {25, "Multi-system chassis"},
    {26, "Compact PCI"},
    {27, "Advanced TCA"},
    {28, "Blade"},
    {29, "Blade Enclosure"},
    KEL_END_ENUM,
};

// A const array at namespace scope is private to its source file in C++ unless an extern
// declaration comes first, so a table added here needs such a declaration before other files can
// link to it.
const kelEnumDef PRINTER_STATUS_ENUM_DEF[] = {
    {1, "Other"},
    {2, "Unknown"},
    {3, "Idle"},
    {4, "Printing"},
    {5, "Warmup"},
    {6, "Stopped Printing"},
    {7, "Offline"},
    KEL_END_ENUM,
};

const kelEnumDef POINTING_DEVICE_TYPE_ENUM_DEF[] = {
    {1, "Other"},
    {2, "Unknown"},
    {3, "Mouse"},
    {4, "Track Ball"},
    {5, "Track Point"},
    {6, "Glide Point"},
    {7, "Touch Pad"},
    {8, "Touch Screen"},
    {9, "Optical Sensor"},
    KEL_END_ENUM,
};

// The numbers match the start types of the Windows service API, so they can be carried over
// unchanged. Zero is a valid mode: a field left zeroed reads as Boot, not as unknown.
const kelEnumDef SERVICE_START_MODE_ENUM_DEF[] = {
    {0, "Boot"},
    {1, "System"},
    {2, "Automatic"},
    {3, "Manual"},
    {4, "Disabled"},
    KEL_END_ENUM,
};

// These also match the Windows service states. Value 1 means Stopped, so the habit of the hardware
// enumerations, where 1 is Other and 2 is Unknown, does not apply.
const kelEnumDef SERVICE_STATE_ENUM_DEF[] = {
    {1, "Stopped"},
    {2, "Start Pending"},
    {3, "Stop Pending"},
    {4, "Running"},
    {5, "Continue Pending"},
    {6, "Pause Pending"},
    {7, "Paused"},
    KEL_END_ENUM,
};

// Values 1 to 15 are covered without a gap. A value of 0 or above 15 has no label, so code that
// looks up a name must allow for finding none.
const kelEnumDef MEMORY_FORM_FACTOR_ENUM_DEF[] = {
    {1, "Other"},
    {2, "Unknown"},
    {3, "SIMM"},
    {4, "SIP"},
    {5, "Chip"},
    {6, "DIP"},
    {7, "ZIP"},
    {8, "Proprietary Card"},
    {9, "DIMM"},
    {10, "TSOP"},
    {11, "Row of chips"},
    {12, "RIMM"},
    {13, "SODIMM"},
    {14, "SRIMM"},
    {15, "FB-DIMM"},
    KEL_END_ENUM,
};

// Renumbering an entry changes the meaning of values already exported under it: 6 reads as
// Lithium-ion and 8 as Lithium Polymer. A new kind needs an unused number and a place above the
// end mark.
const kelEnumDef BATTERY_CHEMISTRY_ENUM_DEF[] = {
    {1, "Other"},
    {2, "Unknown"},
    {3, "Lead Acid"},
    {4, "Nickel Cadmium"},
    {5, "Nickel metal hydride"},
    {6, "Lithium-ion"},
    {7, "Zinc air"},
    {8, "Lithium Polymer"},
    KEL_END_ENUM,
};

// Unknown is 0 here, not 2 as in the hardware enumerations, so a zeroed field reads as Unknown and
// a 2 reads as Domain.
const kelEnumDef USER_ACCOUNT_TYPE_ENUM_DEF[] = {
    {0, "Unknown"},
    {1, "Local"},
    {2, "Domain"},
    {3, "System"},
    KEL_END_ENUM,
};

// Covers the kind of cache only. Level and associativity are separate attributes of
// CACHE_MEMORY_ATTRS_DEF and have no enumeration.
const kelEnumDef CACHE_TYPE_ENUM_DEF[] = {
    {1, "Other"},
    {2, "Unknown"},
    {3, "Instruction"},
    {4, "Data"},
    {5, "Unified"},
    KEL_END_ENUM,
};

// ---- attribute and key tables

const kelAttribDef MONITOR_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Name", KEL_STRING, 128, nullptr},
    {3, "Manufacturer", KEL_STRING, 128, nullptr},
    {4, "Model", KEL_STRING, 64, nullptr},
    {5, "Serial Number", KEL_STRING, 64, nullptr},
    {6, "Screen Height", KEL_ULONG, 0, nullptr},
    {7, "Screen Width", KEL_ULONG, 0, nullptr},
    {8, "Manufacture Year", KEL_ULONG, 0, nullptr},
    {9, "Manufacture Week", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};
// Key entries are attribute ids, not positions: 1 names Index, which sits at position 0 of the
// table above. Key arrays have no end mark, so the count must come from the array itself, as
// sizeof the array over sizeof one element, or be passed along with the pointer.
const unsigned long MONITOR_KEYS_DEF[] = {1};

// The columns are id, label, type, size and enumeration. Only strings state a size; numbers and
// date-times have 0 there, because their width follows from the type.
const kelAttribDef MODEM_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Name", KEL_STRING, 128, nullptr},
    {3, "Manufacturer", KEL_STRING, 128, nullptr},
    {4, "Attached To", KEL_STRING, 64, nullptr},
    {5, "Max Baud Rate", KEL_ULONG, 0, nullptr},
    {6, "Device Type", KEL_STRING, 64, nullptr},
    KEL_END_ATTR,
};
// Two modems of one model can share name and manufacturer, so the index is what keeps their rows
// apart.
const unsigned long MODEM_KEYS_DEF[] = {1};

// Vendor ID and Product ID are text, while the bus and port are numbers. Comparing ids is thus a
// string comparison, in which 0a1b and 0A1B differ.
const kelAttribDef USB_DEVICE_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Name", KEL_STRING, 128, nullptr},
    {3, "Manufacturer", KEL_STRING, 128, nullptr},
    {4, "Vendor ID", KEL_STRING, 8, nullptr},
    {5, "Product ID", KEL_STRING, 8, nullptr},
    {6, "Serial Number", KEL_STRING, 64, nullptr},
    {7, "Device Class", KEL_STRING, 64, nullptr},
    {8, "Bus Number", KEL_ULONG, 0, nullptr},
    {9, "Port Number", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};
// A three-part key: Index, Vendor ID and Product ID. The compiler does not tie these numbers to
// the table, so renumbering an attribute above means changing them here too, or the key silently
// names another column.
const unsigned long USB_DEVICE_KEYS_DEF[] = {1, 4, 5};

// Status goes through its enumeration, so a stored 4 reads as Printing. Is Default is a flag kept
// as a string of size 1, not as a number.
const kelAttribDef PRINTER_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Name", KEL_STRING, 255, nullptr},
    {3, "Driver Name", KEL_STRING, 255, nullptr},
    {4, "Port Name", KEL_STRING, 255, nullptr},
    {5, "Status", KEL_ULONG, 0, PRINTER_STATUS_ENUM_DEF},
    {6, "Location", KEL_STRING, 255, nullptr},
    {7, "Share Name", KEL_STRING, 255, nullptr},
    {8, "Is Default", KEL_STRING, 1, nullptr},
    KEL_END_ATTR,
};
// The key is Name, not Index, so a printer keeps its key when the order of enumeration changes but
// gets a new one when it is renamed.
const unsigned long PRINTER_KEYS_DEF[] = {2};

// Horizontal comes before vertical here, so a mode of 1920 by 1080 puts 1920 in attribute 5 and
// 1080 in attribute 6. MONITOR_ATTRS_DEF lists height before width, so the order cannot be carried
// from one table to the other.
const kelAttribDef VIDEO_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Name", KEL_STRING, 255, nullptr},
    {3, "Chip Type", KEL_STRING, 128, nullptr},
    {4, "Memory Size", KEL_ULONG, 0, nullptr},
    {5, "Horizontal Resolution", KEL_ULONG, 0, nullptr},
    {6, "Vertical Resolution", KEL_ULONG, 0, nullptr},
    {7, "Bits Per Pixel", KEL_ULONG, 0, nullptr},
    {8, "Refresh Rate", KEL_ULONG, 0, nullptr},
    {9, "Driver Version", KEL_STRING, 64, nullptr},
    KEL_END_ATTR,
};
const unsigned long VIDEO_KEYS_DEF[] = {1};

// Type has labels, with 3 reading as Mouse, but Interface has a null last column and reaches the
// consumer as a bare number.
const kelAttribDef POINTING_DEVICE_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Name", KEL_STRING, 128, nullptr},
    {3, "Manufacturer", KEL_STRING, 128, nullptr},
    {4, "Type", KEL_ULONG, 0, POINTING_DEVICE_TYPE_ENUM_DEF},
    {5, "Interface", KEL_ULONG, 0, nullptr},
    {6, "Number of Buttons", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};
const unsigned long POINTING_DEVICE_KEYS_DEF[] = {1};

// There is no Index attribute and no key array beside it. Nothing here tells two rows apart, so
// the layout suits a group with a single row.
const kelAttribDef SMBIOS_ATTRS_DEF[] = {
    {1, "Vendor", KEL_STRING, 64, nullptr},
    {2, "Version", KEL_STRING, 64, nullptr},
    {3, "Release Date", KEL_STRING, 32, nullptr},
    {4, "ROM Size", KEL_ULONG, 0, nullptr},
    {5, "SMBIOS Version", KEL_STRING, 16, nullptr},
    {6, "System Manufacturer", KEL_STRING, 64, nullptr},
    {7, "System Product", KEL_STRING, 64, nullptr},
    {8, "System Serial Number", KEL_STRING, 64, nullptr},
    {9, "System UUID", KEL_STRING, 64, nullptr},
    KEL_END_ATTR,
};

// Lock Present is a KEL_ULONG, unlike the one-character flags Is Default and Disabled, so flags
// cannot be read in one way across the groups.
const kelAttribDef ENCLOSURE_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Manufacturer", KEL_STRING, 64, nullptr},
    {3, "Type", KEL_ULONG, 0, ENCLOSURE_TYPE_ENUM_DEF},
    {4, "Version", KEL_STRING, 64, nullptr},
    {5, "Serial Number", KEL_STRING, 64, nullptr},
    {6, "Asset Tag", KEL_STRING, 64, nullptr},
    {7, "Lock Present", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};
const unsigned long ENCLOSURE_KEYS_DEF[] = {1};

const kelAttribDef SERIAL_PORT_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Name", KEL_STRING, 64, nullptr},
    {3, "Device Name", KEL_STRING, 64, nullptr},
    {4, "Max Baud Rate", KEL_ULONG, 0, nullptr},
    {5, "IRQ", KEL_ULONG, 0, nullptr},
    {6, "IO Address", KEL_STRING, 16, nullptr},
    KEL_END_ATTR,
};
// Id 2 is Name. The index stays an ordinary attribute, so a port keeps its key when others are
// added or removed before it.
const unsigned long SERIAL_PORT_KEYS_DEF[] = {2};

// Attribute ids have meaning only within their own table: IRQ is 4 here but 5 for serial ports,
// which have a baud rate in between.
const kelAttribDef PARALLEL_PORT_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Name", KEL_STRING, 64, nullptr},
    {3, "Device Name", KEL_STRING, 64, nullptr},
    {4, "IRQ", KEL_ULONG, 0, nullptr},
    {5, "IO Address", KEL_STRING, 16, nullptr},
    {6, "Mode", KEL_STRING, 32, nullptr},
    KEL_END_ATTR,
};
const unsigned long PARALLEL_PORT_KEYS_DEF[] = {2};

// State is free text here, while a service's State is a number with an enumeration; the shared
// label does not imply a shared type.
const kelAttribDef CLUSTER_ATTRS_DEF[] = {
    {1, "Name", KEL_STRING, 128, nullptr},
    {2, "Type", KEL_STRING, 64, nullptr},
    {3, "Version", KEL_STRING, 64, nullptr},
    {4, "Node Count", KEL_ULONG, 0, nullptr},
    {5, "State", KEL_STRING, 32, nullptr},
    KEL_END_ATTR,
};
// The same {1} as in the device tables, but here id 1 is the cluster's name, so the key is a
// string.
const unsigned long CLUSTER_KEYS_DEF[] = {1};

// Cluster Name has the type and size of attribute 1 in CLUSTER_ATTRS_DEF, so a node row can be
// matched to its cluster; change the two together. An IPv6 address written in full takes 39
// characters, 8 groups of 4 digits and 7 colons, which fits the size of 40.
const kelAttribDef CLUSTER_NODE_ATTRS_DEF[] = {
    {1, "Cluster Name", KEL_STRING, 128, nullptr},
    {2, "Node Name", KEL_STRING, 128, nullptr},
    {3, "Node Id", KEL_ULONG, 0, nullptr},
    {4, "State", KEL_STRING, 32, nullptr},
    {5, "Address", KEL_STRING, 40, nullptr},
    KEL_END_ATTR,
};
// A node name need only be unique within its cluster, so both parts are needed: node1 in cluster A
// and node1 in cluster B are two keys.
const unsigned long CLUSTER_NODE_KEYS_DEF[] = {1, 2};

// Install Date has size 0 although it is stored as characters, because a KEL_DATETIME value has a
// fixed length. Size is a KEL_ULONGLONG, so it is not bound by the four-byte limit of KEL_ULONG.
const kelAttribDef INSTALLED_PACKAGE_ATTRS_DEF[] = {
    {1, "Name", KEL_STRING, 255, nullptr},
    {2, "Version", KEL_STRING, 64, nullptr},
    {3, "Vendor", KEL_STRING, 255, nullptr},
    {4, "Description", KEL_STRING, 255, nullptr},
    {5, "Install Date", KEL_DATETIME, 0, nullptr},
    {6, "Install Path", KEL_STRING, 255, nullptr},
    {7, "Architecture", KEL_STRING, 24, nullptr},
    {8, "Size", KEL_ULONGLONG, 0, nullptr},
    KEL_END_ATTR,
};
// With the version in the key, two versions of one package installed side by side remain two rows.
const unsigned long INSTALLED_PACKAGE_KEYS_DEF[] = {1, 2};

// Obsoletes and Requires are single strings, so several patch ids have to share 255 characters. At
// the 64 declared for Id, three full-length ids take 192 and fit, while four would need 256 even
// without separators.
const kelAttribDef PATCH_ATTRS_DEF[] = {
    {1, "Id", KEL_STRING, 64, nullptr},
    {2, "Description", KEL_STRING, 255, nullptr},
    {3, "Install Date", KEL_DATETIME, 0, nullptr},
    {4, "Installed By", KEL_STRING, 64, nullptr},
    {5, "Obsoletes", KEL_STRING, 255, nullptr},
    {6, "Requires", KEL_STRING, 255, nullptr},
    KEL_END_ATTR,
};
const unsigned long PATCH_KEYS_DEF[] = {1};

const kelAttribDef USER_ACCOUNT_ATTRS_DEF[] = {
    {1, "Name", KEL_STRING, 64, nullptr},
    {2, "User Id", KEL_ULONG, 0, nullptr},
    {3, "Group Id", KEL_ULONG, 0, nullptr},
    {4, "Full Name", KEL_STRING, 255, nullptr},
    {5, "Home Directory", KEL_STRING, 255, nullptr},
    {6, "Shell", KEL_STRING, 255, nullptr},
    {7, "Account Type", KEL_ULONG, 0, USER_ACCOUNT_TYPE_ENUM_DEF},
    {8, "Disabled", KEL_STRING, 1, nullptr},
    {9, "Last Login", KEL_DATETIME, 0, nullptr},
    KEL_END_ATTR,
};
// On Unix several accounts can share one user id, so the name identifies the row and User Id does
// not.
const unsigned long USER_ACCOUNT_KEYS_DEF[] = {1};

// Start Mode and State are independent and use different enumerations. A row with 2 and 1 is a
// service set to Automatic that is Stopped at present.
const kelAttribDef SERVICE_ATTRS_DEF[] = {
    {1, "Name", KEL_STRING, 128, nullptr},
    {2, "Display Name", KEL_STRING, 255, nullptr},
    {3, "Path", KEL_STRING, 255, nullptr},
    {4, "Start Mode", KEL_ULONG, 0, SERVICE_START_MODE_ENUM_DEF},
    {5, "State", KEL_ULONG, 0, SERVICE_STATE_ENUM_DEF},
    {6, "Account", KEL_STRING, 64, nullptr},
    {7, "Process Id", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};
const unsigned long SERVICE_KEYS_DEF[] = {1};

// PART_MEDIA_TYPE_ENUM_DEF is not defined among the enumerations above; its declaration comes with
// the include. The sizes are KEL_ULONGLONG because a four-byte KEL_ULONG ends at 4294967295, which
// a 500 GB drive counted in bytes far exceeds.
const kelAttribDef LOGICAL_DRIVE_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Name", KEL_STRING, 64, nullptr},
    {3, "Type", KEL_ULONG, 0, PART_MEDIA_TYPE_ENUM_DEF},
    {4, "File System", KEL_STRING, 32, nullptr},
    {5, "Total Size", KEL_ULONGLONG, 0, nullptr},
    {6, "Free Size", KEL_ULONGLONG, 0, nullptr},
    {7, "Volume Name", KEL_STRING, 64, nullptr},
    {8, "Volume Serial", KEL_STRING, 32, nullptr},
    KEL_END_ATTR,
};
const unsigned long LOGICAL_DRIVE_KEYS_DEF[] = {2};

const kelAttribDef SOUND_DEVICE_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Name", KEL_STRING, 128, nullptr},
    {3, "Manufacturer", KEL_STRING, 128, nullptr},
    {4, "Driver Name", KEL_STRING, 255, nullptr},
    KEL_END_ATTR,
};
const unsigned long SOUND_DEVICE_KEYS_DEF[] = {1};

// The labels fix the units, so a 16 GB module is 16384 in Size MB. Form Factor 9 reads as DIMM,
// while Memory Type has no enumeration and stays a plain number.
const kelAttribDef MEMORY_MODULE_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Location", KEL_STRING, 64, nullptr},
    {3, "Size MB", KEL_ULONG, 0, nullptr},
    {4, "Form Factor", KEL_ULONG, 0, MEMORY_FORM_FACTOR_ENUM_DEF},
    {5, "Memory Type", KEL_ULONG, 0, nullptr},
    {6, "Speed MHz", KEL_ULONG, 0, nullptr},
    {7, "Manufacturer", KEL_STRING, 64, nullptr},
    {8, "Serial Number", KEL_STRING, 64, nullptr},
    {9, "Part Number", KEL_STRING, 64, nullptr},
    KEL_END_ATTR,
};
const unsigned long MEMORY_MODULE_KEYS_DEF[] = {1};

// Slot Type, Data Bus Width, Current Usage and Slot Length have no enumeration, so a consumer gets
// their numbers without labels.
const kelAttribDef SYSTEM_SLOT_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Designation", KEL_STRING, 64, nullptr},
    {3, "Slot Type", KEL_ULONG, 0, nullptr},
    {4, "Data Bus Width", KEL_ULONG, 0, nullptr},
    {5, "Current Usage", KEL_ULONG, 0, nullptr},
    {6, "Slot Length", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};
const unsigned long SYSTEM_SLOT_KEYS_DEF[] = {1};

// The first four attributes agree in id, type and size with the sound device and IDE controller
// tables. Max Data Width stands after them, which keeps those shared ids aligned.
const kelAttribDef SCSI_CONTROLLER_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Name", KEL_STRING, 128, nullptr},
    {3, "Manufacturer", KEL_STRING, 128, nullptr},
    {4, "Driver Name", KEL_STRING, 255, nullptr},
    {5, "Max Data Width", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};
const unsigned long SCSI_CONTROLLER_KEYS_DEF[] = {1};

const kelAttribDef IDE_CONTROLLER_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Name", KEL_STRING, 128, nullptr},
    {3, "Manufacturer", KEL_STRING, 128, nullptr},
    {4, "Driver Name", KEL_STRING, 255, nullptr},
    KEL_END_ATTR,
};

// Capacity and voltage name no unit in their labels, unlike the MB and KB of the memory tables, so
// whoever fills and whoever reads them must agree on one.
const kelAttribDef BATTERY_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Name", KEL_STRING, 64, nullptr},
    {3, "Manufacturer", KEL_STRING, 64, nullptr},
    {4, "Chemistry", KEL_ULONG, 0, BATTERY_CHEMISTRY_ENUM_DEF},
    {5, "Design Capacity", KEL_ULONG, 0, nullptr},
    {6, "Design Voltage", KEL_ULONG, 0, nullptr},
    {7, "Status", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};

// Like the SMBIOS table this has neither index nor key array, so it describes one board per table.
const kelAttribDef SYSTEM_BOARD_ATTRS_DEF[] = {
    {1, "Manufacturer", KEL_STRING, 64, nullptr},
    {2, "Product", KEL_STRING, 64, nullptr},
    {3, "Version", KEL_STRING, 64, nullptr},
    {4, "Serial Number", KEL_STRING, 64, nullptr},
    {5, "Asset Tag", KEL_STRING, 64, nullptr},
    KEL_END_ATTR,
};

// Both sizes are in KB, so an 8 MB cache is 8192. Cache Type 5 reads as Unified.
const kelAttribDef CACHE_MEMORY_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Designation", KEL_STRING, 64, nullptr},
    {3, "Level", KEL_ULONG, 0, nullptr},
    {4, "Installed Size KB", KEL_ULONG, 0, nullptr},
    {5, "Maximum Size KB", KEL_ULONG, 0, nullptr},
    {6, "Associativity", KEL_ULONG, 0, nullptr},
    {7, "Cache Type", KEL_ULONG, 0, CACHE_TYPE_ENUM_DEF},
    KEL_END_ATTR,
};

const kelAttribDef USB_CONTROLLER_ATTRS_DEF[] = {
    {1, "Index", KEL_ULONG, 0, nullptr},
    {2, "Name", KEL_STRING, 128, nullptr},
    {3, "Manufacturer", KEL_STRING, 128, nullptr},
    {4, "Protocol", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};

// Members is one string of size 255 for the whole group, not a row per member. Group Id is
// attribute 2 here and attribute 3 in the user account table, with the same type in both.
const kelAttribDef USER_GROUP_ATTRS_DEF[] = {
    {1, "Name", KEL_STRING, 64, nullptr},
    {2, "Group Id", KEL_ULONG, 0, nullptr},
    {3, "Members", KEL_STRING, 255, nullptr},
    KEL_END_ATTR,
};

const kelAttribDef SHARED_FOLDER_ATTRS_DEF[] = {
    {1, "Name", KEL_STRING, 128, nullptr},
    {2, "Path", KEL_STRING, 255, nullptr},
    {3, "Description", KEL_STRING, 255, nullptr},
    {4, "Type", KEL_ULONG, 0, nullptr},
    KEL_END_ATTR,
};

// Text columns only, with no index. Entries of the same name can be told apart only by comparing
// Command, Location and User as well.
const kelAttribDef STARTUP_PROGRAM_ATTRS_DEF[] = {
    {1, "Name", KEL_STRING, 128, nullptr},
    {2, "Command", KEL_STRING, 255, nullptr},
    {3, "Location", KEL_STRING, 255, nullptr},
    {4, "User", KEL_STRING, 64, nullptr},
    KEL_END_ATTR,
};
