#version 330 core
// Images from the atlas texture array, tinted by the vertex colour.
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
layout(location = 5) in uint aLayer;

uniform mat4 uCameraProjection;
uniform mat4 uCameraView;

out vec4 vColor;
out vec2 vUV;
flat out uint vLayer;

void main()
{
    vColor = aColor;
    vUV = aUV;
    vLayer = aLayer;
    gl_Position = uCameraProjection * uCameraView * aPosition;
}
