/* A library that defines one symbol and reaches another through its dependency. */
int dl_dep_only(void);
int dl_probe_own(void) { return dl_dep_only() + 1; }
