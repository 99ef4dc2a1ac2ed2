/* Returns 41, which dl_probe_own in the dependent library raises to 42. */
int dl_dep_only(void) { return 41; }
