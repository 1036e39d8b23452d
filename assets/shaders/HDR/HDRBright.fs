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

// The scene at the full-size texel centred on `centre`, sampled as the
// manual tone mapping samples it: red and blue uAbberationOffset (in
// texture units) to either side.
vec3 sceneAt(vec2 centre)
{
    vec2 uv = centre / vec2(textureSize(uFrameTexture, 0));
    vec3 c = texture(uFrameTexture, uv).rgb;
    if (uAbberationOffset != 0.0) {
        vec2 shift = vec2(uAbberationOffset, 0.0);
        c.r = texture(uFrameTexture, uv + shift).r;
        c.b = texture(uFrameTexture, uv - shift).b;
    }
    return c;
}

void main()
{
    vec2 corner = floor(gl_FragCoord.xy) * 2.0 + vec2(0.5);
    vec3 sum = bright(sceneAt(corner)) + bright(sceneAt(corner + vec2(1.0, 0.0))) +
               bright(sceneAt(corner + vec2(0.0, 1.0))) + bright(sceneAt(corner + vec2(1.0, 1.0)));
    outBright = vec4(sum * 0.25, 1.0);
}
