#version 330 core
// Shared by the shadow-map warp and the light output (unwarp) passes.
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;

uniform mat4 uCameraProjection;
uniform mat4 uCameraView;

out vec4 vColor;
out vec2 vUV;

void main()
{
    vColor = aColor;
    vUV = aUV;
    gl_Position = uCameraProjection * uCameraView * aPosition;
}
