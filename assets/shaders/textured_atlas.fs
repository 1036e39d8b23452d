#version 330 core
in vec4 vColor;
in vec2 vUV;
flat in uint vLayer;

uniform sampler2DArray uDiffuseTexture;

layout(location = 0) out vec4 outColor;

void main()
{
    outColor = texture(uDiffuseTexture, vec3(vUV, float(vLayer))) * vColor;
}
