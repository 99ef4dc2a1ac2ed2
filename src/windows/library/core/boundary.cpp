// The C definition of every API function the network backend has, made from its table row:
// the row's frame around the function's body.
#include "core/bodies.h"
#include "core/frame.h"
#include "telma_labels.h"

#define TELMA_ROW(name, exp, frame, labels, params, types, args)                                      \
    TELMA_BUILT_##frame(                                                                             \
        static_assert(telma::labelsMatch<unsigned short TELMA_STRIP types>("U" labels), #name);     \
        extern "C" TELMA_API short TELMA_CALL name params {                                          \
            return core::runFrame<core::Frame::frame>(#name, &body::name, h TELMA_STRIP args);       \
        })
#include "telma_rows.h"
