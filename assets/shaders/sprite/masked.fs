#version 330 core
// The sprite's texel tinted by its colour, visible only where the mask covers.
in vec4 vColor;
in vec2 vUV;
in vec2 vMaskUV;
in vec2 vMaskPosition;
flat in uint vLayer;
flat in uint vMaskLayer;

uniform sampler2DArray uDiffuseTexture;

layout(location = 0) out vec4 outColor;

void main()
{
    if (vMaskPosition.x < 0.0 || vMaskPosition.x > 1.0 || vMaskPosition.y < 0.0 || vMaskPosition.y > 1.0)
        discard;
    float mask = texture(uDiffuseTexture, vec3(vMaskUV, float(vMaskLayer))).a;
    vec4 color = texture(uDiffuseTexture, vec3(vUV, float(vLayer))) * vColor;
    color.a *= mask;
    if (color.a <= 0.0)
        discard;
    outColor = color;
}
