// Declarations of the API functions that no library exports, from the API table: the
// backend's own code and the tests call them by name.
#pragma once
#include "telma.h"

extern "C" {
#define TELMA_ROW(name, exp, frame, labels, params, types, args) \
    TELMA_HIDDEN_##exp(TELMA_API short TELMA_CALL name params;)
#include "telma_rows.h"
}
