#version 330 core
// Exposure tone mapping 1 - exp(-c * uExposure), then the gamma uGamma
// (1 / gamma). Output 1 receives the part brighter than uBloomMin.
in vec2 vUV;

uniform sampler2D uFrameTexture;
uniform float uGamma;
uniform float uExposure;
uniform float uAmbient;
uniform float uBloomMin;
uniform vec4 uColorMod;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outBright;

vec3 grade(vec3 c)
{
    c *= uColorMod.rgb;
    float grey = dot(c, vec3(0.2126, 0.7152, 0.0722));
    return max(mix(vec3(grey), c, uColorMod.a) + vec3(uAmbient), vec3(0.0));
}

void main()
{
    vec3 c = grade(texture(uFrameTexture, vUV).rgb);
    vec3 mapped = vec3(1.0) - exp(-c * uExposure);
    outColor = vec4(pow(mapped, vec3(uGamma)), 1.0);
    outBright = vec4(max(c - vec3(uBloomMin), vec3(0.0)), 1.0);
}
