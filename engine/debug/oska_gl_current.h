#pragma once
// Whether an OpenGL context is current on the calling thread (a GLX context
// from the window, or an EGL context such as the offscreen one of the
// rendering tests). Code that sets up GL objects at start-up asks this first,
// so that the engine can also start without a window.

namespace oska {

bool hasCurrentGlContext();

}  // namespace oska
