// The detailed-problem logger "ccg_pdlogger": stamps each event with product, origin,
// process and thread data and its message identifier before passing it on.
#pragma once

#include "scanner/logging/kivo/src/CCgTypes.h"

struct CCgPDLoggerVars {
  char* organization;
  char* product;
  char* component;
  char* client;
  char* server;
  char* serverFormat;
  char* productInstance;
  CCgObject* identifierFormatter;
};

void* CCgPDLoggerFAllocVars();
void CCgPDLoggerFFreeVars(void* vars);
void CCgPDLoggerFCfgChange(CCgObject* logger, const char* property);
void CCgPDLoggerFLog(CCgObject* logger, CCgEvent* event);
