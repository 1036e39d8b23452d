// Kept in a file of its own: the GLX header brings the X11 macros with it.
#include "engine/debug/oska_gl_current.h"

#include <epoxy/egl.h>
#include <epoxy/glx.h>

namespace oska {

bool hasCurrentGlContext() {
    if (glXGetCurrentContext() != nullptr) return true;
    return eglGetCurrentContext() != EGL_NO_CONTEXT;
}

}  // namespace oska
