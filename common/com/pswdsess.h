// The password file's operations over a session (pswdsess.cpp).
#pragma once

class Sess_o;

int pswdFGetPassword(Sess_o* sess);
int pswdFCleanUp(Sess_o* sess);
int pswdFSetOtherPswd(Sess_o* sess, char* entity, char* user, char* password, char type);
int pswdFGetOtherPswd(Sess_o* sess, char* entity, char* user, char* password, char type);
