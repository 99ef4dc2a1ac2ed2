#include "demo_parts.h"
#include "telma.h"

void demo_pmc(unsigned short h) { (void)h; }
