#version 330 core
// Manual tone mapping: the range [uMin, uMax] of the graded scene becomes
// [0, 1]. Red and blue are sampled apart by uAbberationOffset. Output 1
// receives the part brighter than uBloomMin.
in vec2 vUV;

uniform sampler2D uFrameTexture;
uniform float uMin;
uniform float uMax;
uniform float uAmbient;
uniform float uBloomMin;
uniform vec4 uColorMod;          // recolour (rgb) and saturation (a)
uniform float uAbberationOffset; // in texture units

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outBright;

vec3 grade(vec3 c)
{
    c *= uColorMod.rgb;
    float grey = dot(c, vec3(0.2126, 0.7152, 0.0722));
    return mix(vec3(grey), c, uColorMod.a) + vec3(uAmbient);
}

void main()
{
    vec2 shift = vec2(uAbberationOffset, 0.0);
    vec3 c;
    c.r = texture(uFrameTexture, vUV + shift).r;
    c.g = texture(uFrameTexture, vUV).g;
    c.b = texture(uFrameTexture, vUV - shift).b;
    c = grade(c);
    outColor = vec4(max((c - vec3(uMin)) / max(uMax - uMin, 1e-5), vec3(0.0)), 1.0);
    outBright = vec4(max(c - vec3(uBloomMin), vec3(0.0)), 1.0);
}
