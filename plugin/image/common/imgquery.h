// The local image query (type 4): the volumes of this machine from the device tables,
// walked by the control object's local cursor under the table lock; and the items of the
// disk query.
#pragma once

#include <cstdint>

#include "common/diskmap/diskmap.h"
#include "common/ut/piimage.h"
#include "plugin/image/common/imgctrl.h"
#include "plugin/image/common/imgentry.h"

enum : int32_t { IMG_QUERY_LOCAL = 4 };

// A new device-table object with its file-system and logical-volume tables built: 0,
// 4169 when the object or a table cannot be allocated (*devObj null when the object
// could not), else the build's code (*devObj kept, with what was built).
int16_t psBuildfsDevObj(fsDevObj** devObj);
// Builds the device tables on the handle's first local query (4169 without memory, else
// the tables' code), rebuilds them on later ones (0 whatever the rebuild reports).
int16_t psPrepQLocal(CtrlObject* ctrl);
// The next logical volume without a file system: its device name and size, 4123; 4122
// after the last, when the cursor starts again; 4103 when the table lock fails.
int16_t psGetLocalLV(int32_t queryType, CtrlObject* ctrl, piImgGetQueryRespOut* out);
// The next entry of the file-system table: its file-system name and its device's size,
// 4123; 4129 after the last, when the cursor starts again; 4103 when the lock fails.
int16_t psGetLocalFS(int32_t queryType, CtrlObject* ctrl, piImgGetQueryRespOut* out);
// The disk query's items of disks, pushed at the front so they run in reverse order: 0, or
// 4102 when an item cannot be allocated (every item made before is freed, *head null).
int16_t imgMakeDiskItems(const DmDiskList* disks, piImgDiskItem** head);
// Frees a chain of disk items.
void imgFreeDiskItems(piImgDiskItem* head);
