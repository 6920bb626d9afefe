/* A dependency of the search-order probe, built twice: beside the probe, and as a copy planted in
   a folder the loader must not search. Each copy tells where it comes from. */
__declspec(dllexport) const char* plix_dep_origin(void) { return PLIX_DEP_ORIGIN; }
