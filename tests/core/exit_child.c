/* Leaves the process with a network handle open, the way the arguments say:
 *   exit_child LIBRARY HOST PORT TIMEOUT MODE
 * MODE "return": returns from main; "thread": a second thread opens the handle and calls
 * exit(); "unload": unloads the library, then returns. The library is loaded at run time so
 * that "unload" really unloads it. Exit status 0, or 2 when the library or the open failed. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef short (*OpenFn)(const char*, unsigned short, long, unsigned short*);

static OpenFn g_open;
static const char* g_host;
static unsigned short g_port;
static long g_timeout;

static int openOne(void) {
    unsigned short h = 0;
    short rc = g_open(g_host, g_port, g_timeout, &h);
    if (rc != 0) fprintf(stderr, "open: %d\n", rc);
    return rc == 0;
}

static void* openAndExit(void* unused) {
    (void)unused;
    exit(openOne() ? 0 : 2);
    return NULL;
}

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    g_open = (OpenFn)dlsym(lib, "cnc_allclibhndl3");
    if (g_open == NULL) return 2;
    g_host = argv[2];
    g_port = (unsigned short)atoi(argv[3]);
    g_timeout = atol(argv[4]);
    if (strcmp(argv[5], "thread") == 0) {
        pthread_t t;
        if (pthread_create(&t, NULL, openAndExit, NULL) != 0) return 2;
        pthread_join(t, NULL);
        return 2; /* not reached: the thread ends the process */
    }
    if (!openOne()) return 2;
    if (strcmp(argv[5], "unload") == 0) dlclose(lib);
    return 0;
}
