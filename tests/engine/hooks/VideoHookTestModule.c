/* A frame hook module for the tests: paints the top-left 16 x 16 pixels of
 * the first plane with a value (default 255). Arguments: [value|"fail"]
 * [file written on Release]. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct Picture {
  uint8_t* data[4];
  int linesize[4];
};

struct Context {
  int value;
  char* releaseFile;
};

int Configure(void** context, int argc, char* argv[]) {
  struct Context* c = calloc(1, sizeof *c);
  if (c == NULL) return 1;
  c->value = 255;
  if (argc > 1) {
    if (strcmp(argv[1], "fail") == 0) {
      free(c);
      return 1;
    }
    c->value = atoi(argv[1]);
  }
  if (argc > 2) c->releaseFile = strdup(argv[2]);
  *context = c;
  return 0;
}

void Process(void* context, struct Picture* picture, int pixelFormat, int width, int height,
             int64_t pts) {
  struct Context* c = context;
  (void)pixelFormat;
  (void)pts;
  for (int y = 0; y < 16 && y < height; ++y)
    memset(picture->data[0] + y * picture->linesize[0], c->value, width < 16 ? width : 16);
}

void Release(void* context) {
  struct Context* c = context;
  if (c->releaseFile != NULL) {
    FILE* file = fopen(c->releaseFile, "w");
    if (file != NULL) {
      fputs("released\n", file);
      fclose(file);
    }
    free(c->releaseFile);
  }
  free(c);
}
