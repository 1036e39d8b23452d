#version 330 core
// Masked sprites: the batch vertex plus the sprite renderer's extra stream.
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aColor;
layout(location = 5) in uint aLayer;
layout(location = 6) in vec2 aMaskUV;        // mask texel in the atlas
layout(location = 7) in vec2 aMaskPosition;  // position in the mask's unit square
layout(location = 8) in uint aMaskLayer;     // mask atlas layer

uniform mat4 uCameraProjection;
uniform mat4 uCameraView;

out vec4 vColor;
out vec2 vUV;
out vec2 vMaskUV;
out vec2 vMaskPosition;
flat out uint vLayer;
flat out uint vMaskLayer;

void main()
{
    vColor = aColor;
    vUV = aUV;
    vLayer = aLayer;
    vMaskUV = aMaskUV;
    vMaskPosition = aMaskPosition;
    vMaskLayer = aMaskLayer;
    gl_Position = uCameraProjection * uCameraView * aPosition;
}
