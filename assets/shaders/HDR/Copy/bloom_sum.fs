#version 330 core
// The sum of uCount levels of the bloom chain, from its base level down,
// each sampled at this pixel: what the composite would read of them.
in vec2 vUV;

uniform sampler2D uSourceTexture;
uniform int uCount;

layout(location = 0) out vec4 outColor;

void main()
{
    vec3 sum = vec3(0.0);
    for (int k = 0; k < uCount; ++k) sum += textureLod(uSourceTexture, vUV, float(k)).rgb;
    outColor = vec4(sum, 1.0);
}
