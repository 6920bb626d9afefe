/* A plug-in module with a dependency beside it: which copy of the dependency the loader took. */
__declspec(dllimport) const char* plix_dep_origin(void);
__declspec(dllexport) const char* plix_probe_origin(void) { return plix_dep_origin(); }
