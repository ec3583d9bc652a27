// The order in which the vendors' identifications are tried.
#include "scanner/probe/cpusurvey_ident.h"

bool identifyProcessor(const PlatformInfo& platform, PhysicalProcessor& package, int index) {
  if (identifyLegacyProcessor(platform, package)) return true;
  if (identifyIntelProcessor(platform, package)) return true;
  return identifyAmdProcessor(platform, package, index);
}
