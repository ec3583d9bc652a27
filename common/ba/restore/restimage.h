// The restore engine's image steps.
#pragma once

struct RestoreSpec_t;

// Restores the request's image (its chosen image, else the source's active one)
// through the image object: 0, or the object's code (124 answers 266).
int DoImageRestore(void* restoreObj, RestoreSpec_t* req);
// Puts the images the delete request names on the restore list: 0, 2 when none is
// left after the date filters, or the code of the image object or of rpAdd.
int DoImageDelete(void* restoreObj, RestoreSpec_t* req);
// Nothing to finish after image restores: 0.
int FinishImageRestore(void* restoreObj);
