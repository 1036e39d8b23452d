#version 330 core
// The bright pass at half size: every texel is the mean of the bright parts
// (above uBloomMin) of the four scene texels under it, each graded as the
// tone-mapping shaders grade it, so it holds what a 2 x 2 reduction of the
// full-size bright pass would. uClampGrade keeps the graded colour at 0 or
// above (Reinhard and exposure); uAbberationOffset samples red and blue
// apart as the manual method does (0 for the others). uFrameSize is the
// size of the full-size picture.
in vec2 vUV;

uniform sampler2D uFrameTexture;
uniform vec2 uFrameSize;
uniform float uAmbient;
uniform float uBloomMin;
uniform vec4 uColorMod;
uniform float uAbberationOffset;
uniform int uClampGrade;

layout(location = 0) out vec4 outBright;

vec3 bright(vec3 c)
{
    c *= uColorMod.rgb;
    float grey = dot(c, vec3(0.2126, 0.7152, 0.0722));
    c = mix(vec3(grey), c, uColorMod.a) + vec3(uAmbient);
    if (uClampGrade != 0) c = max(c, vec3(0.0));
    return max(c - vec3(uBloomMin), vec3(0.0));
}

// The scene at one full-size texel: the texel itself, red and blue taken
// from either side of it when the aberration moves them.
vec3 sampleAt(ivec2 texel)
{
    vec3 c = texelFetch(uFrameTexture, texel, 0).rgb;
    if (uAbberationOffset != 0.0) {
        vec2 uv = (vec2(texel) + vec2(0.5)) / uFrameSize;
        vec2 shift = vec2(uAbberationOffset, 0.0);
        c.r = texture(uFrameTexture, uv + shift).r;
        c.b = texture(uFrameTexture, uv - shift).b;
    }
    return c;
}

void main()
{
    ivec2 corner = ivec2(gl_FragCoord.xy) * 2;
    vec3 sum = bright(sampleAt(corner)) + bright(sampleAt(corner + ivec2(1, 0))) +
               bright(sampleAt(corner + ivec2(0, 1))) + bright(sampleAt(corner + ivec2(1, 1)));
    outBright = vec4(sum * 0.25, 1.0);
}
