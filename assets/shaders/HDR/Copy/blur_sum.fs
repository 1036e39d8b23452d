#version 330 core
// The vertical blur of the level the composite reads, finished with what is
// added to it: level uLod of uSourceTexture blurred along uDirection as
// blur_copy.fs blurs it, plus (uSharp != 0) uSharpTexture blurred with
// uSharpWeights, plus uCount levels of uBloomTexture from its base level
// down, each sampled at this pixel as the composite would sample it.
in vec2 vUV;

uniform sampler2D uSourceTexture;
uniform sampler2D uSharpTexture;
uniform sampler2D uBloomTexture;
uniform ivec2 uDirection;
uniform int uLod;
uniform float uWeights[6];
uniform float uSharpWeights[4];
uniform int uSharp;
uniform int uCount;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outBlur;  // the vertical blur of level uLod alone

// The texels up to `reach` away from p along uDirection in level lod of
// tex, those i away weighted by w[i]; past the edge is black.
vec3 blur(sampler2D tex, int lod, int reach, float w[6], ivec2 p)
{
    ivec2 size = textureSize(tex, lod);
    ivec2 last = size - ivec2(1);
    int at = p.x * uDirection.x + p.y * uDirection.y;
    int n = size.x * uDirection.x + size.y * uDirection.y;
    vec3 sum = texelFetch(tex, p, lod).rgb * w[0];
    for (int i = 1; i <= reach; ++i) {
        vec3 t = texelFetch(tex, min(p + uDirection * i, last), lod).rgb * float(at + i < n);
        t += texelFetch(tex, max(p - uDirection * i, ivec2(0)), lod).rgb * float(at - i >= 0);
        sum += t * w[i];
    }
    return sum;
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec3 sum = blur(uSourceTexture, uLod, 5, uWeights, p);
    outBlur = vec4(sum, 1.0);
    if (uSharp != 0) {
        float w[6] = float[6](uSharpWeights[0], uSharpWeights[1], uSharpWeights[2], uSharpWeights[3], 0.0, 0.0);
        sum += blur(uSharpTexture, 0, 3, w, p);
    }
    for (int k = 0; k < uCount; ++k) sum += textureLod(uBloomTexture, vUV, float(k)).rgb;
    outColor = vec4(sum, 1.0);
}
