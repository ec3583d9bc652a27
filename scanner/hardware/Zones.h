// Zones, pools and processor sets of the host as the commands zonename, zoneadm and
// poolbind report them.  The set-up runs once per process; zones count as supported only
// when the zone configuration library loads (it does not exist on Linux, so no command
// runs there).
#pragma once

#include <string>
#include <vector>

struct slm_zones_state {
  int zoneId;
  char zoneName[100];
  int supported;
  int isGlobal;
};

// 0; 1 when zones are supported but the zone's name or id could not be read.
int slm_zones_init();
int slm_zones_supported();
int slm_zones_isglobal();
int slm_zones_getzoneid();
int slm_zones_getzonename(char* buffer, int size);
int slm_zones_getzonename_and_id(char* name, int* id, int flags);
// Appends the configured zones; 0 with their count, -1 when none or zoneadm failed.
int slm_zones_list(std::vector<std::string>& zones, unsigned int* count, int flags);
// Field 0 (id), 1 (name), 2 (state) or 3 (path) of the zone's parsable listing.
int slm_zones_getattr(char* zone, unsigned int attr, char* out, unsigned int size, int flags);
// The online processors of the process's processor set.
int slm_zones_getlparcapacity(long* count);
// The name of the process's resource pool.
int slm_zones_getpoolid(char* out, int size);

// Tests: the library whose loading means zones are supported (null: the system's zone
// configuration library), and a set-up that runs again.
void slm_zones_setLibraryForTests(const char* library);
void slm_zones_resetForTests();
