#include "demo_parts.h"
#include "telma.h"

void demo_ncdata(unsigned short h) { (void)h; }
