#include "demo_parts.h"
#include "telma.h"

void demo_state(unsigned short h) { (void)h; }
