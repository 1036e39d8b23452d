#version 330 core
// One direction of the bloom's separable Gaussian blur of level uLod, along
// uDirection (one texel): the texels up to five away on either side, those
// i away weighted by uWeights[i]. Output 1 receives the narrower blur of
// the same texels, weighted by uSharpWeights (three away at most). Texels
// past the edge count as black.
in vec2 vUV;

uniform sampler2D uSourceTexture;
uniform ivec2 uDirection;
uniform int uLod;
uniform float uWeights[6];
uniform float uSharpWeights[4];

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outSharp;

void main()
{
    ivec2 size = textureSize(uSourceTexture, uLod);
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 last = size - ivec2(1);
    int at = p.x * uDirection.x + p.y * uDirection.y;
    int n = size.x * uDirection.x + size.y * uDirection.y;
    vec3 c = texelFetch(uSourceTexture, p, uLod).rgb;
    vec3 wide = c * uWeights[0];
    vec3 sharp = c * uSharpWeights[0];
    for (int i = 1; i <= 5; ++i) {
        vec3 t = texelFetch(uSourceTexture, min(p + uDirection * i, last), uLod).rgb * float(at + i < n);
        t += texelFetch(uSourceTexture, max(p - uDirection * i, ivec2(0)), uLod).rgb * float(at - i >= 0);
        wide += t * uWeights[i];
        if (i < 4) sharp += t * uSharpWeights[i];
    }
    outColor = vec4(wide, 1.0);
    outSharp = vec4(sharp, 1.0);
}
