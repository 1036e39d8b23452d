#version 330 core
// The bright pass at half size for manual tone mapping, from the display
// colour the tone pass wrote: the colour t of each of the four texels under
// this one is graded again as t * uRange + uMin (where t is 0 the graded
// colour was uMin or below, which uBloomMin >= uMin keeps out of the bloom),
// its part above uBloomMin taken, and the four averaged. The same sum as the
// scene-reading bright pass gives, to within the colour texture's 16-bit
// rounding, for four reads instead of twelve filtered ones.
in vec2 vUV;

uniform sampler2D uColorTexture;
uniform float uMin;
uniform float uRange;
uniform float uBloomMin;

layout(location = 0) out vec4 outBright;

vec3 brightAt(ivec2 p, ivec2 last)
{
    vec3 t = texelFetch(uColorTexture, min(p, last), 0).rgb;
    return max(t * uRange + vec3(uMin - uBloomMin), vec3(0.0));
}

void main()
{
    ivec2 last = textureSize(uColorTexture, 0) - ivec2(1);
    ivec2 corner = ivec2(gl_FragCoord.xy) * 2;
    vec3 sum = brightAt(corner, last) + brightAt(corner + ivec2(1, 0), last) + brightAt(corner + ivec2(0, 1), last) +
               brightAt(corner + ivec2(1, 1), last);
    outBright = vec4(sum * 0.25, 1.0);
}
