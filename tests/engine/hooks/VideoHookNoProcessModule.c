/* A frame hook module for the tests that lacks the Process entry point. */
int Configure(void** context, int argc, char* argv[]) {
  (void)argc;
  (void)argv;
  *context = 0;
  return 0;
}
