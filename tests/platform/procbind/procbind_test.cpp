// Processor binding, state, sets and counts over Linux affinity.
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "platform/hostroot/hostroot.h"
#include "platform/procbind/procbind.h"
#include "scanner/probe/support/fixture.h"

namespace {

// Binds the process to processors and asks for their state, sets and counts, first against the
// real machine and then against a simulated one. affinity() asks the kernel directly, so it is an
// independent check on what processor_bind() did, or did not do while simulating. Binding,
// simulation and root all outlive a test, and the fixture puts them back in TearDown.
std::vector<int> affinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  std::vector<int> cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) cpus.push_back(i);
  return cpus;
}

class ProcBind : public ::testing::Test {
 protected:
  void TearDown() override {
    // Simulation ends first, so that the unbinding on the next line acts on the real process.
    procbindSimulate(nullptr);
    processor_bind(P_PID, P_MYID, PBIND_NONE, nullptr);
    hostroot::setRoot(nullptr);
  }
};

TEST_F(ProcBind, BindsTheProcessToEachAllowedProcessor) {
  std::vector<int> start = affinity();
  ASSERT_FALSE(start.empty());
  // A value no call here returns, so the check below shows that the query really wrote to old.
  processorid_t old = -9;
  ASSERT_EQ(processor_bind(P_PID, P_MYID, PBIND_QUERY, &old), 0);
  // A process allowed on just one processor counts as bound to it. With more than one the answer
  // is PBIND_NONE.
  EXPECT_EQ(old, start.size() == 1 ? start[0] : PBIND_NONE);
  for (int cpu : start) {
    ASSERT_EQ(processor_bind(P_PID, P_MYID, cpu, nullptr), 0) << cpu;
    EXPECT_EQ(affinity(), std::vector<int>{cpu});
    EXPECT_EQ(sched_getcpu(), cpu);
    EXPECT_EQ(procbindCurrent(), cpu);
  }
  ASSERT_EQ(processor_bind(P_PID, static_cast<id_t>(getpid()), start.front(), &old), 0);
  // The loop above ended on the last allowed processor, so that is the previous binding, and
  // naming the process by its own id must find it just as P_MYID does.
  EXPECT_EQ(old, start.back());
  // Unbinding gives back the set the process started with.
  ASSERT_EQ(processor_bind(P_PID, P_MYID, PBIND_NONE, &old), 0);
  EXPECT_EQ(old, start.front());
  EXPECT_EQ(affinity(), start);
}

TEST_F(ProcBind, RefusedBindings) {
  errno = 0;
  EXPECT_EQ(processor_bind(P_PID, P_MYID, 100000, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  // An id other than the caller's own gives ESRCH, where an unknown processor gives EINVAL.
  EXPECT_EQ(processor_bind(P_PID, static_cast<id_t>(getpid() + 1), 0, nullptr), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(processor_bind(P_PGID, P_MYID, 0, nullptr), -1);
}

TEST_F(ProcBind, StateOfProcessors) {
  EXPECT_EQ(p_online(0, P_STATUS), P_ONLINE);
  errno = 0;
  EXPECT_EQ(p_online(100000, P_STATUS), -1);
  EXPECT_EQ(errno, EINVAL);
  // Only the status query is accepted; a request to change the state is refused.
  EXPECT_EQ(p_online(0, P_OFFLINE), -1);

  probetest::TempDir dir;
  // Processor 0 has no online file and counts as online, 1 is marked offline, and 3 does not
  // exist.
  probetest::writeMachine(dir.path(), {{0, -1}, {1, 0}, {2, 1}});
  hostroot::setRoot(dir.path().c_str());
  EXPECT_EQ(p_online(0, P_STATUS), P_ONLINE);
  EXPECT_EQ(p_online(1, P_STATUS), P_OFFLINE);
  EXPECT_EQ(p_online(2, P_STATUS), P_ONLINE);
  EXPECT_EQ(p_online(3, P_STATUS), -1);
}

TEST_F(ProcBind, RealCountsAndSet) {
  EXPECT_EQ(processorCount(_SC_NPROCESSORS_CONF), sysconf(_SC_NPROCESSORS_CONF));
  // Online processors of the process's set: what nproc counts.
  EXPECT_EQ(processorCount(_SC_NPROCESSORS_ONLN), static_cast<long>(affinity().size()));
  // Names other than the two processor counts give the plain sysconf() answer.
  EXPECT_EQ(processorCount(_SC_PAGESIZE), sysconf(_SC_PAGESIZE));
  unsigned n = 0;
  ASSERT_EQ(pset_info(PS_MYID, nullptr, &n, nullptr), 0);
  EXPECT_EQ(n, affinity().size());
}

TEST_F(ProcBind, SimulatedFixtureMachine) {
  std::vector<int> before = affinity();
  probetest::TempDir dir;
  probetest::writeMachine(dir.path(), {{0, -1}, {1}, {2, 0}, {3}, {4}});
  hostroot::setRoot(dir.path().c_str());
  // Processor 4 is online in the fixture but left out here, which separates "outside the set" from
  // "offline" in the checks below.
  std::vector<int> set = {0, 1, 2, 3};
  procbindSimulate(&set);
  EXPECT_EQ(procbindCurrent(), 0);
  EXPECT_EQ(processorCount(_SC_NPROCESSORS_CONF), 5);
  EXPECT_EQ(processorCount(_SC_NPROCESSORS_ONLN), 3);  // 0, 1, 3: 2 is offline, 4 outside the set
  processorid_t old = -9;
  ASSERT_EQ(processor_bind(P_PID, P_MYID, 3, &old), 0);
  EXPECT_EQ(old, PBIND_NONE);
  EXPECT_EQ(procbindCurrent(), 3);
  errno = 0;
  EXPECT_EQ(processor_bind(P_PID, P_MYID, 2, &old), -1);  // offline
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(processor_bind(P_PID, P_MYID, 4, &old), -1);  // outside the set
  // A refused binding leaves the earlier one in place.
  EXPECT_EQ(procbindCurrent(), 3);
  ASSERT_EQ(processor_bind(P_PID, P_MYID, PBIND_NONE, &old), 0);
  EXPECT_EQ(old, 3);
  // The real affinity was never touched.
  EXPECT_EQ(affinity(), before);

  psetid_t pset = 0;
  ASSERT_EQ(pset_bind(PS_QUERY, P_PID, P_MYID, &pset), 0);
  EXPECT_EQ(pset, PS_ACTIVE);  // processor 4 is online but outside the set
  processorid_t list[2];
  // Going in, room is the space in list; coming out, it is the size of the set. All 4 members are
  // counted, the offline one too, while only the first 2 are written.
  unsigned room = 2;
  int type = 0;
  ASSERT_EQ(pset_info(PS_ACTIVE, &type, &room, list), 0);
  EXPECT_EQ(room, 4u);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 1);
  EXPECT_EQ(type, PS_PRIVATE);
  EXPECT_EQ(pset_info(7, nullptr, &room, list), -1);
  EXPECT_EQ(pset_bind(3, P_PID, P_MYID, &pset), -1);

  // The set now takes in every processor of the fixture, so the process no longer counts as
  // confined and the query gives PS_NONE.
  std::vector<int> all = {0, 1, 2, 3, 4};
  procbindSimulate(&all);
  ASSERT_EQ(pset_bind(PS_QUERY, P_ZONEID, P_MYID, &pset), 0);
  EXPECT_EQ(pset, PS_NONE);
}

}  // namespace
