#version 330 core
// One direction of a separable Gaussian blur of level uLod, along uOffset:
// nine taps 1.2 texels apart, taken as seven bilinear taps that weigh the
// same texels alike.
in vec2 vUV;

uniform sampler2D uSourceTexture;
uniform vec2 uOffset;
uniform float uLod;

layout(location = 0) out vec4 outColor;

// Taps at 0, +-1.2, +-2.4, +-3.6, +-4.8 texels with weights W0 .. W4 cover
// texels 1 .. 5 on each side as 0.8 W1, 0.2 W1 + 0.6 W2, 0.4 W2 + 0.4 W3,
// 0.6 W3 + 0.2 W4 and 0.8 W4: texels 1-2 and 3-4 share one tap each.
const float W0 = 0.227027;
const float A = 0.8 * 0.1945946;
const float B = 0.2 * 0.1945946 + 0.6 * 0.1216216;
const float C = 0.4 * 0.1216216 + 0.4 * 0.054054;
const float D = 0.6 * 0.054054 + 0.2 * 0.016216;
const float E = 0.8 * 0.016216;

void main()
{
    vec2 texel = uOffset / 1.2;
    vec2 d1 = texel * (1.0 + B / (A + B));
    vec2 d2 = texel * (3.0 + D / (C + D));
    vec2 d3 = texel * 5.0;
    vec3 sum = textureLod(uSourceTexture, vUV, uLod).rgb * W0;
    sum += (textureLod(uSourceTexture, vUV + d1, uLod).rgb + textureLod(uSourceTexture, vUV - d1, uLod).rgb) * (A + B);
    sum += (textureLod(uSourceTexture, vUV + d2, uLod).rgb + textureLod(uSourceTexture, vUV - d2, uLod).rgb) * (C + D);
    sum += (textureLod(uSourceTexture, vUV + d3, uLod).rgb + textureLod(uSourceTexture, vUV - d3, uLod).rgb) * E;
    outColor = vec4(sum, 1.0);
}
