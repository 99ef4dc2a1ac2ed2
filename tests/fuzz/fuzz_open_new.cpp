// Runs the shared fuzz body on decodeNewOpenReply; define it before the include.
#define FUZZ_OPEN_DECODER decodeNewOpenReply
#include "fuzz_open_reply.inc"
