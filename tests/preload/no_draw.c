/* Test fixture, loaded with LD_PRELOAD: glDrawElements draws nothing. A program that calls it
 * (shardfall's triangles) runs and reports as usual but leaves its scene undrawn, the way a
 * driver that skips work would, for the tests of the picture check. The programs link GL's
 * entry points directly, so the preloaded symbol stands in for the driver's. */
#include <GL/gl.h>

void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    (void)mode;
    (void)count;
    (void)type;
    (void)indices;
}
