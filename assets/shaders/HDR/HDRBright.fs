#version 330 core
// The bright pass at half size: every texel is the mean of the bright parts
// (above uBloomMin) of the four scene texels under it, each graded as the
// tone-mapping shaders grade it, so it holds what a 2 x 2 reduction of the
// full-size bright pass would. uClampGrade keeps the graded colour at 0 or
// above (Reinhard and exposure); uAbberationOffset samples red and blue
// apart as the manual method does (0 for the others).
in vec2 vUV;

uniform sampler2D uFrameTexture;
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
    ivec2 corner = ivec2(gl_FragCoord.xy) * 2;
    vec3 sum = bright(sceneAt(corner)) + bright(sceneAt(corner + ivec2(1, 0))) +
               bright(sceneAt(corner + ivec2(0, 1))) + bright(sceneAt(corner + ivec2(1, 1)));
    outBright = vec4(sum * 0.25, 1.0);
}
