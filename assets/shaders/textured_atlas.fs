#version 330 core
in vec4 vColor;
in vec2 vUV;
flat in uint vLayer;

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
    outColor = texture(uDiffuseTexture, vec3(atlasUV(vUV), float(vLayer))) * vColor;
}
