#version 330 core
// Occlusion map: how much each fragment of an occluding sprite blocks light,
// written into the red channel. The engine adds the atlas's page samplers
// and atlasTexel(uv, layer) after the #version line.
in vec4 vColor;
in vec2 vUV;
flat in uint vLayer;

layout(location = 0) out vec4 outColor;

void main()
{
    float occlusion = atlasTexel(vUV, vLayer).a * vColor.a;
    if (occlusion <= 0.0)
        discard;
    outColor = vec4(clamp(occlusion, 0.0, 1.0), 0.0, 0.0, occlusion);
}
