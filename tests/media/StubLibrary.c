/* A single exported C function that always returns 42. */
int tarvex_stub_function(void) { return 42; }
