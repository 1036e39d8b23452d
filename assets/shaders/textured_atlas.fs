#version 330 core
// The engine adds the atlas's page samplers and atlasTexel(uv, layer) after
// the #version line.
in vec4 vColor;
in vec2 vUV;
flat in uint vLayer;

layout(location = 0) out vec4 outColor;

void main()
{
    outColor = atlasTexel(vUV, vLayer) * vColor;
}
