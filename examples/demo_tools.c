#include "demo_parts.h"
#include "telma.h"

void demo_tools(unsigned short h) { (void)h; }
