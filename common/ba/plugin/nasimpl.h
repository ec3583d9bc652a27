// What the NAS operation object's files share: the plug-in's entry points and the fixed
// text fields.
#pragma once

#include <cstddef>
#include <cstdio>

#include "common/ba/plugin/nas.h"
#include "common/ut/svc/plugin.h"

// The entry point in slot index of the object's plug-in.
template <typename F>
F nasSlot(nasObject_t* obj, int index) {
  return reinterpret_cast<F>(obj->piObj->functions.slot[index]);
}

// src (null as "") into a fixed field, cut to it.
template <size_t N>
void nasCopyText(char (&dst)[N], const char* src) {
  std::snprintf(dst, N, "%s", src ? src : "");
}
