#include "demo_parts.h"
#include "telma.h"

void demo_programs(unsigned short h) { (void)h; }
