// The host's user and group names, for the authorisation choices the GUI offers.
#pragma once

#include "common/ut/llist.h"

// Every login name of the user database, in the database's order (duplicates stay); the
// caller releases the list with delete_LinkedList.  Null when the list cannot be made.
LinkedList_t* psGetUserList();
// Every name of the group database, likewise.
LinkedList_t* psGetGroupList();
// The lists' element destructor: releases one name.
void freeTheMem(void* text);

// The walk both lists are made by, over a database's rewind, next-name and close calls;
// next returns null at the end.
LinkedList_t* psNameList(void (*rewind)(), const char* (*next)(), void (*close)());
