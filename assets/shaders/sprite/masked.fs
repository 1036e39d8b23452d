#version 330 core
// The sprite's texel tinted by its colour, visible only where the mask covers.
in vec4 vColor;
in vec2 vUV;
in vec2 vMaskUV;
in vec2 vMaskPosition;
flat in uint vLayer;
flat in uint vMaskLayer;

uniform sampler2DArray uDiffuseTexture;

// The array stores only the top rows of its size x size layers: scale v by
// width / stored rows to address them (v * width first: exact for a
// power-of-two width, so that only the division by the stored rows rounds).
vec2 atlasUV(vec2 uv)
{
    ivec3 stored = textureSize(uDiffuseTexture, 0);
    return vec2(uv.x, uv.y * float(stored.x) / float(stored.y));
}

layout(location = 0) out vec4 outColor;

void main()
{
    if (vMaskPosition.x < 0.0 || vMaskPosition.x > 1.0 || vMaskPosition.y < 0.0 || vMaskPosition.y > 1.0)
        discard;
    float mask = texture(uDiffuseTexture, vec3(atlasUV(vMaskUV), float(vMaskLayer))).a;
    vec4 color = texture(uDiffuseTexture, vec3(atlasUV(vUV), float(vLayer))) * vColor;
    color.a *= mask;
    if (color.a <= 0.0)
        discard;
    outColor = color;
}
