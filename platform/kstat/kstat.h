// Kernel statistics: named records of the kernel, each a module, an instance and a name,
// chained from the handle that kstat_open returns.  This host has no such interface; the
// records are made from the host's sysfs and /proc/cpuinfo when the handle is opened:
//
//   unix:0:system_misc  "ncpus" (configured processors)
//   chip:P:chipP        "chip_id", "logical_cpus", "chip_nrunning"   one per package P
//   cpu_info:N:cpu_infoN "chip_id", "core_id", "clock_MHz", "vendor_id", "brand",
//                       "state"                                      one per processor N
//   cpu_stat:N:cpu_statN a raw 380-byte record per "cpuN" line of /proc/stat whose
//                       32-bit counters at bytes 8, 12, 16 and 20 are the ticks idle,
//                       user (with nice), kernel (system, irq, softirq) and wait (iowait)
//
// Linux numbers cores within a package; here core identifiers are unique in the system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define KSTAT_STRLEN 31

// Data types of a named value.
#define KSTAT_DATA_CHAR 0
#define KSTAT_DATA_INT32 1
#define KSTAT_DATA_UINT32 2
#define KSTAT_DATA_INT64 3
#define KSTAT_DATA_UINT64 4
#define KSTAT_DATA_STRING 9

// Kind of a record's data: raw bytes, or an array of named values.
#define KSTAT_TYPE_RAW 0
#define KSTAT_TYPE_NAMED 1

// The size of a raw "cpu_stat" record and where its four tick counters start.
#define KSTAT_CPU_STAT_SIZE 380
#define KSTAT_CPU_STAT_TICKS 8

// One named value.  A string value points at len bytes that end with a NUL (len counts
// it); a string without data has a null pointer and len 0.
struct kstat_named_t {
  char name[KSTAT_STRLEN];
  unsigned char data_type;
  union {
    char c[16];
    int32_t i32;
    uint32_t ui32;
    int64_t i64;
    uint64_t ui64;
    struct {
      union {
        char* ptr;
        uint64_t pad;
      } addr;
      uint32_t len;
    } str;
  } value;
};

// One record.  ks_data holds ks_ndata named values (a raw record: ks_data_size bytes) once
// kstat_read succeeded.
struct kstat_t {
  char ks_module[KSTAT_STRLEN];
  int ks_instance;
  char ks_name[KSTAT_STRLEN];
  unsigned char ks_type;
  kstat_t* ks_next;
  void* ks_data;
  unsigned ks_ndata;
  unsigned ks_data_size;
};

// The handle: the chain of every record.
struct kstat_ctl_t {
  kstat_t* kc_chain;
};

// A new handle over the records of the host as it is now; null with errno set when the
// host's processor folders cannot be read.
kstat_ctl_t* kstat_open();

// Releases the handle and its records; 0.
int kstat_close(kstat_ctl_t* kc);

// The first record of the chain with that module, instance and name; a null module or
// name and an instance of -1 match any.  Null with errno ENOENT when there is none.
kstat_t* kstat_lookup(kstat_ctl_t* kc, const char* module, int instance, const char* name);

// Makes the record's named values (or raw bytes) available in ks_data (and copies them to
// buf when buf is not null; buf must hold ks_ndata values or ks_data_size bytes); 0, or -1 with errno EINVAL for a record
// that is not in the handle's chain.
int kstat_read(kstat_ctl_t* kc, kstat_t* ksp, void* buf);

// The four tick counters (idle, user, kernel, wait) of each "cpuN" line of a /proc/stat
// text, by processor number; lines without four numbers are left out.
struct CpuTicks {
  int cpu;
  uint32_t ticks[4];
};
std::vector<CpuTicks> cpuTicksFromProcStat(const std::string& text);
