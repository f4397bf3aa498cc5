// The name of the renderer behind the current GL context, for choosing the quality tier.
// Browsers report "WebKit WebGL" for every GPU; where they tell the real one (the
// WEBGL_debug_renderer_info extension) that name is taken, so a software rasteriser such as
// SwiftShader is recognised there too.
#include <string>

#include "engine/render/gl_api.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/html5.h>
#endif

namespace engine {

std::string glRendererName() {
#ifdef __EMSCRIPTEN__
  char name[256] = {};
  EM_ASM(
      {
        // Before the game's own context exists, a scratch canvas asks the same GPU.
        var gl = (typeof GLctx !== 'undefined' && GLctx) || document.createElement('canvas').getContext('webgl2');
        var text = "";
        if (gl) {
          var info = gl.getExtension('WEBGL_debug_renderer_info');
          text = String((info && gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) || gl.getParameter(gl.RENDERER) || "");
        }
        stringToUTF8(text, $0, $1);
      },
      name, int(sizeof name));
  if (name[0]) return name;
#endif
#ifdef __EMSCRIPTEN__
  if (!emscripten_webgl_get_current_context()) return "";
#endif
  const GLubyte* s = glGetString(GL_RENDERER);
  return s ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace engine
