// Runs the shared fuzz body on decodeOldOpenReply; define it before the include.
#define FUZZ_OPEN_DECODER decodeOldOpenReply
#include "fuzz_open_reply.inc"
