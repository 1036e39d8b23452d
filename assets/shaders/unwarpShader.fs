#version 330 core
// Lights the light square: radial falloff x*x*(3 - 2x) with
// x = clamp(1 - d^uPower, 0, 1), an angular falloff towards the cone edges,
// shadows read from the one-texel-high shadow map with softened edges, and
// the shadowed part weighted by uOccludeFraction.
in vec4 vColor;
in vec2 vUV;

uniform sampler2D uTexture;       // shadow map, red = distance of the first occluder
uniform vec2 uResolution;         // shadow map size
uniform float uPower;
uniform float uHalfArc;
uniform float uAngFalloff;
uniform float uY_offset_outer;
uniform float uY_offset_inner;
uniform vec2 uEdgeBlur;           // (inner, total)
uniform float uOccludeFraction;
uniform float uScale;

layout(location = 0) out vec4 outColor;

void main()
{
    vec2 origin = vec2(0.5, uY_offset_inner - uY_offset_outer);
    vec2 offset = vUV - origin;
    // The cone reaches half the square of a warp scale of 1.
    float reach = 0.5 / max(abs(uScale), 1e-4);
    float d = length(offset) / reach;
    if (d >= 1.0)
        discard;

    float angle = atan(offset.x, offset.y);
    float halfArc = max(uHalfArc, 1e-4);
    if (abs(angle) > halfArc)
        discard;

    float x = clamp(1.0 - pow(d, max(uPower, 1e-4)), 0.0, 1.0);
    float radial = x * x * (3.0 - 2.0 * x);
    // Exponent 0: no falloff towards the cone's edges.
    float towardsEdge = clamp(1.0 - abs(angle) / halfArc, 0.0, 1.0);
    float angular = uAngFalloff > 0.0 ? pow(towardsEdge, uAngFalloff) : 1.0;

    // Shadow test with a few taps across the edge blur.
    float column = angle / (2.0 * halfArc) + 0.5;
    float blur = mix(uEdgeBlur.x, uEdgeBlur.y, d) / max(uResolution.x, 1.0);
    float lit = 0.0;
    for (int i = -2; i <= 2; ++i)
    {
        float occluder = textureLod(uTexture, vec2(column + float(i) * blur, 0.5), 0.0).r;
        lit += step(d, occluder);
    }
    lit /= 5.0;
    float shadow = mix(1.0 - uOccludeFraction, 1.0, lit);

    float intensity = radial * angular * shadow;
    outColor = vec4(vColor.rgb * intensity, vColor.a * intensity);
}
