// Binding a process to one processor, the state of a processor, processor sets and the
// processor counts, over Linux CPU affinity and sysfs:
//
// - processor_bind sets the calling thread's affinity to the one processor (the probe is
//   single-threaded); the old binding is the processor that the affinity held when it
//   held exactly one, else PBIND_NONE; PBIND_NONE restores the process's set.
// - The process's processor set is the affinity mask it started with (taken on the first
//   call of this layer): a container's or a cpuset's processors.
// - p_online answers P_STATUS from /sys/devices/system/cpu/cpuN/online.
// - processorCount stands for sysconf(_SC_NPROCESSORS_CONF / _ONLN): the processors the
//   host lists, and the online ones of the process's set.
//
// idtype_t and P_PID are the C library's (<sys/wait.h>); the rest is ours.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <vector>

typedef int processorid_t;
typedef int psetid_t;

#define P_MYID ((id_t)-1)
#define P_ZONEID ((idtype_t)0x100)

// processor_bind: no binding; only report the old one.
#define PBIND_NONE (-1)
#define PBIND_QUERY (-2)

// Processor state (p_online): the request and the answers.
#define P_STATUS 0x10
#define P_ONLINE 0x11
#define P_OFFLINE 0x12
#define P_NOINTR 0x13

// Processor sets: none, the query, the caller's own; PS_ACTIVE is the one set of this
// layer (the process's starting affinity when it is narrower than the online processors).
#define PS_NONE (-1)
#define PS_QUERY (-2)
#define PS_MYID (-3)
#define PS_ACTIVE 1
#define PS_PRIVATE 2

// Binds the calling process (idtype P_PID, id P_MYID or its own id) to processor, or
// with PBIND_NONE undoes the binding, or with PBIND_QUERY changes nothing; the old
// binding goes to *obind when obind is not null.  0, or -1 with errno: EINVAL for a
// processor that does not exist, is offline or lies outside the process's set, ESRCH for
// another process, or the error of the affinity call.
int processor_bind(idtype_t idtype, id_t id, processorid_t processor, processorid_t* obind);

// With P_STATUS: P_ONLINE or P_OFFLINE; -1 with errno EINVAL for a processor the host
// does not have or any other flag (this layer changes no processor's state).
int p_online(processorid_t processor, int flag);

// With PS_QUERY for the calling process or its zone: *opset = PS_ACTIVE when the
// process's set leaves out an online processor, else PS_NONE; 0.  Anything else: -1 with
// errno ENOTSUP.
int pset_bind(psetid_t pset, idtype_t idtype, id_t id, psetid_t* opset);

// The processors of PS_ACTIVE or PS_MYID (the process's set, ascending): their number to
// *numcpus and, when cpulist is not null, the first *numcpus (the capacity on entry) of
// them to cpulist; *type = PS_PRIVATE.  0, or -1 with errno EINVAL for another set.
int pset_info(psetid_t pset, int* type, unsigned* numcpus, processorid_t* cpulist);

// _SC_NPROCESSORS_CONF: the processors the host lists; _SC_NPROCESSORS_ONLN: the online
// processors of the process's set; any other name goes to sysconf.
long processorCount(int name);

// Test seam: with a list, binding only records the processor (which must be in the list
// and online) and the list is the process's set; null returns to the real calls.
void procbindSimulate(const std::vector<int>* set);

// The processor the caller is bound to, or, unbound, the one it runs on now (the first
// of the set when simulated).
int procbindCurrent();
