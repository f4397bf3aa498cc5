/* Preloaded into the programs run under the sanitizers: shared libraries are never unloaded,
   so a leak inside a system library (the GL driver, loaded and unloaded with each window) is
   reported with that library's name, which scripts/sanitizer-suppressions.txt matches. Without
   it such a leak would come from "<unknown module>" and could not be told from one of ours. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
