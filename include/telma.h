/* Public interface of the controller client library: handle functions and records.
   Usable from C and C++. Records are in the host's byte order. */
#ifndef TELMA_H
#define TELMA_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  define TELMA_CALL __stdcall
#  ifdef TELMA_BUILDING
#    define TELMA_API __declspec(dllexport)
#  else
#    define TELMA_API __declspec(dllimport)
#  endif
#else
#  define TELMA_CALL
#  define TELMA_API __attribute__((visibility("default")))
#endif

/* Result codes. */
#define TELMA_OK          0
#define TELMA_EPROTOCOL (-17)  /* malformed reply */
#define TELMA_ESOCKET   (-16)  /* communication failure */
#define TELMA_EDLL      (-15)  /* a backend library cannot be loaded */
#define TELMA_EHANDLE    (-8)  /* invalid handle */
#define TELMA_EFUNC      (-7)  /* function not available for this handle */
#define TELMA_ENODE      (-3)  /* optical-link driver or simulator memory unavailable */
#define TELMA_EBUSY      (-1)
#define TELMA_ENOAVAIL     1
#define TELMA_ELENGTH      2
#define TELMA_ENUMBER      3
#define TELMA_EATTRIB      4
#define TELMA_EDATA        5
#define TELMA_ENOOPT       6
#define TELMA_ETRANSFER   10
#define TELMA_ENOPATH     11

/* Details of the last failure on a handle (cnc_getdtailerr, pmc_getdtailerr). */
typedef struct TelmaDetail {
    short detail1;
    short detail2;
} TelmaDetail;

#ifdef __cplusplus
}
#endif

/* Records of each area, then the API functions, declared from the entry table. */
#include "telma_state.h"
#include "telma_programs.h"
#include "telma_ncdata.h"
#include "telma_pmc.h"
#include "telma_tools.h"
#include "telma_api.h"

#endif /* TELMA_H */
