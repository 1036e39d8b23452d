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

// The scene at texel p. Red and blue are sampled uAbberationOffset (in
// texture units) to either side: the shift runs along the row, so each
// such sample is the blend of two neighbouring texels of that row.
vec3 sceneAt(ivec2 p)
{
    ivec2 last = textureSize(uFrameTexture, 0) - ivec2(1);
    p = min(p, last);
    vec3 c = texelFetch(uFrameTexture, p, 0).rgb;
    if (uAbberationOffset != 0.0) {
        float s = uAbberationOffset * float(last.x + 1);
        float k = floor(s);
        int i = p.x + int(k);
        c.r = mix(texelFetch(uFrameTexture, ivec2(clamp(i, 0, last.x), p.y), 0).r,
                  texelFetch(uFrameTexture, ivec2(clamp(i + 1, 0, last.x), p.y), 0).r, s - k);
        k = floor(-s);
        i = p.x + int(k);
        c.b = mix(texelFetch(uFrameTexture, ivec2(clamp(i, 0, last.x), p.y), 0).b,
                  texelFetch(uFrameTexture, ivec2(clamp(i + 1, 0, last.x), p.y), 0).b, -s - k);
    }
    return c;
}

void main()
{
    vec3 c = grade(sceneAt(ivec2(gl_FragCoord.xy)));
    outColor = vec4(max((c - vec3(uMin)) / max(uMax - uMin, 1e-5), vec3(0.0)), 1.0);
    outBright = vec4(max(c - vec3(uBloomMin), vec3(0.0)), 1.0);
}
