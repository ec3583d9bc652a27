// QUERY GROUP, QUERY and SHOW VSS, and TEST VSS.
#pragma once

class Sess_o;

// QUERY GROUP of the first operand: 0, 1 the session check failed, 3030 a server
// without groups, -1 after its message.  With lineCount (a caller's listing) the
// not-found messages are left out.
int QueryGroups(int* lineCount);
// QUERY and SHOW VSS: this platform has no volume shadow copies; 0 after saying so.
int QueryVSS(Sess_o* sess, int noSessionCheck, void* selection, int show, void* mode, int detail);
// TEST VSS: the menu and one choice; 0, or 131 for the group test this client lacks.
int vssTestDriver(Sess_o* sess);
// Removes every control character of text in place.
void RemoveCntrlCharacter(char* text);
