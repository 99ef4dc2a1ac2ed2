// The bodies of the network backend's API functions, declared from the API table: each
// function's body is defined as `short body::name(core::Handle& r, ...)` (or with the handle
// number for the OWN frame), and a definition that does not match its row does not compile.
#pragma once
#include "core/handle.h"
#include "telma.h"

#define TELMA_BODY_FIRST_STD core::Handle&
#define TELMA_BODY_FIRST_SOCK1 core::Handle&
#define TELMA_BODY_FIRST_BARE core::Handle&
#define TELMA_BODY_FIRST_CACHED core::Handle&
#define TELMA_BODY_FIRST_OWN unsigned short
#define TELMA_ROW(name, exp, frame, labels, params, types, args) \
    TELMA_BUILT_##frame(short name(TELMA_BODY_FIRST_##frame TELMA_STRIP types);)
namespace body {
#include "telma_rows.h"
}  // namespace body
