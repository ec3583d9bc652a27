// Restore lists of system-state requests: their objects are kept on the server as groups
// (a leader per writer component, sub-groups below it, and a group holding the XML
// description "\VSS_METADATA"), so the lists are filled from group queries.
#pragma once

#include <cstdint>

struct LinkedList_t;
struct RestorePrivObject_t;
struct piImgGetQueryRespOut;
struct RestoreSpec_t;

// One writer component of a request's component list.
struct vssComponent_t {
  char* name;
  uint64_t leaderIds[5];    // by the request's backup destination byte
  int32_t restoreFlags;
  uint8_t noticeWhenEmpty;  // print 1997 when the component has no objects
  int32_t noSubGroups;
  LinkedList_t* subGroups;  // vssComponent_t holding only leaderIds[backupDest]
  LinkedList_t* subObjects;  // made by the list building, in the request's pool
};

// Each 0, 2 when there is nothing to restore, or the failing call's code.
int rpBuildVssXmlFileList(void* restoreObj, RestoreSpec_t* req);
int rpBuildVssComponentFileList(void* restoreObj, RestoreSpec_t* req, LinkedList_t* components);
int rpBuildVssFileList(void* restoreObj, RestoreSpec_t* req, LinkedList_t* components);
// The image query response of a writer image from its components' groups (the last
// member read stands): 0, 2 without components, or a query code.
int GetVSSImageInfo(void* restoreObj, RestoreSpec_t* req, LinkedList_t* components, piImgGetQueryRespOut* resp);
// True when the request's source is a file space of the client's own file-system writer
// (its images and snapshots stand for whole volumes).
bool rpIsFsWriterSource(const RestoreSpec_t* req);
// The request's name unchanged: 0, or 102 when the work buffer cannot be had.
int GetRealLocalFS(RestoreSpec_t* req, char* name);
