// The management-class override record the option store keeps for ARCHMC, BACKMC,
// DIRMC, the archive directory class and the virtual-machine override.
#pragma once

struct S_mclass;

// A management-class override: the option's class name (the store's text) and the
// class it names in the current policy set.
struct overRideMC {
  const char* name;
  S_mclass* mcP;
};
