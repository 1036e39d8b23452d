#version 330 core
// Warps the occlusion square into a one-texel-high shadow map: every texel
// column stands for one direction across the cone and receives the distance
// (0 at the light origin, 1 at the end of its reach) of the first occluder
// met along that direction.
in vec4 vColor;
in vec2 vUV;

uniform sampler2D uTexture;      // occlusion map, red = occlusion
uniform vec2 uResolution;        // occlusion map size in texels
uniform float uHalfArc;          // half the cone angle, radians
uniform float uY_offset_outer;   // light origin moved out of the square
uniform float uY_offset_inner;   // light origin moved into the square
uniform float uScale;            // warp scale: the square measures 2 x uScale reaches

layout(location = 0) out vec4 outColor;

const float THRESHOLD = 0.5;

void main()
{
    // Direction of this column: -uHalfArc on the left edge, +uHalfArc on the right.
    float angle = (vUV.x * 2.0 - 1.0) * uHalfArc;
    vec2 direction = vec2(sin(angle), cos(angle));
    // The light sits at the centre of the square's v = 0 edge, moved along v
    // by the offsets (the apex of a wide source lies outside the square).
    vec2 origin = vec2(0.5, uY_offset_inner - uY_offset_outer);
    // The cone reaches half the square of a warp scale of 1.
    float reach = 0.5 / max(abs(uScale), 1e-4);
    int steps = int(clamp(uResolution.y, 1.0, 2048.0));
    float distanceFound = 1.0;
    for (int i = 0; i < steps; ++i)
    {
        float d = float(i) / float(steps);
        vec2 p = origin + direction * d * reach;
        if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0)
            continue;
        if (textureLod(uTexture, p, 0.0).r > THRESHOLD)
        {
            distanceFound = d;
            break;
        }
    }
    outColor = vec4(distanceFound, 0.0, 0.0, 1.0);
}
