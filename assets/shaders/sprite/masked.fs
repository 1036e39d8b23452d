#version 330 core
// The sprite's texel tinted by its colour, visible only where the mask covers.
// The engine adds the atlas's page samplers and atlasTexel(uv, layer) after
// the #version line.
in vec4 vColor;
in vec2 vUV;
in vec2 vMaskUV;
in vec2 vMaskPosition;
flat in uint vLayer;
flat in uint vMaskLayer;

layout(location = 0) out vec4 outColor;

void main()
{
    if (vMaskPosition.x < 0.0 || vMaskPosition.x > 1.0 || vMaskPosition.y < 0.0 || vMaskPosition.y > 1.0)
        discard;
    float mask = atlasTexel(vMaskUV, vMaskLayer).a;
    vec4 color = atlasTexel(vUV, vLayer) * vColor;
    color.a *= mask;
    if (color.a <= 0.0)
        discard;
    outColor = color;
}
