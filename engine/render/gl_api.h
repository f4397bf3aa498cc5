// The OpenGL API the GL back end is written against: OpenGL 3.3 core through libepoxy on
// desktops, OpenGL ES 3.0 (WebGL 2) headers in the browser. The back end keeps to the subset
// the two share.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif
