// The probe's response tree: System, Hypervisor (when one announces itself),
// ProcessorTable with one Processor per package, and Lpar.
#pragma once

#include "scanner/probe/cpusurvey_platform.h"
#include "scanner/probe/vt/vt.h"

// The machine totals of the driver, weighed against the SMBIOS totals.
struct MachineTotals {
  int biosTotalPackages = -1;
  int biosTotalCores = -1;
  int biosTotalProcs = -1;
  int biosActivePackages = -1;
  int biosActiveCores = -1;
  int biosActiveProcs = -1;
};

VtNode* buildSystemNode(const PlatformInfo& info);
VtNode* buildHypervisorNode(const PlatformInfo& info);
VtNode* buildProcessorTableNode(const PlatformInfo& info, const MachineTotals& totals);
VtNode* buildLparNode(const PlatformInfo& info);
// Adds an integer 1 to node for every feature of the leaves that is present.
void addFeatureFlags(VtNode* node, const CpuSurveyInfo& info);
// The Features node of one package's leaves.
VtNode* buildFeaturesNode(const CpuSurveyInfo& info);

// Builds each top-level node, writes it at depth 0 on standard output and frees it.
void writeProbeTree(const PlatformInfo& info, const MachineTotals& totals);
