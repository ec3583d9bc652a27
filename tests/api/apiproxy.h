/* The proxy rows of the C test program (apiproxy.c). */
#ifndef APIPROXY_H
#define APIPROXY_H

/* apiprog proxy PASSWORDFILE SERVER DOMAIN CLASS PORT ROW [CODE]: 0 when every check
   held, else 1 (2 for bad arguments). */
int proxyRows(const char* password, char** args, int n);

#endif
