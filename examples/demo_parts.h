/* Each area of the demo prints what it reads from the controller. */
#ifndef DEMO_PARTS_H
#define DEMO_PARTS_H
void demo_state(unsigned short h);
void demo_ident(unsigned short h);
void demo_ncdata(unsigned short h);
void demo_history(unsigned short h);
void demo_programs(unsigned short h);
void demo_programs_mgmt(unsigned short h);
void demo_folders(unsigned short h);
void demo_pmc(unsigned short h);
void demo_tools(unsigned short h);
#endif
