#version 330 core
// One direction of a separable Gaussian blur of level uLod, along uOffset.
in vec2 vUV;

uniform sampler2D uSourceTexture;
uniform vec2 uOffset;
uniform float uLod;

layout(location = 0) out vec4 outColor;

const float WEIGHTS[5] = float[](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);

void main()
{
    vec3 sum = textureLod(uSourceTexture, vUV, uLod).rgb * WEIGHTS[0];
    for (int i = 1; i < 5; ++i)
    {
        vec2 d = uOffset * float(i);
        sum += textureLod(uSourceTexture, vUV + d, uLod).rgb * WEIGHTS[i];
        sum += textureLod(uSourceTexture, vUV - d, uLod).rgb * WEIGHTS[i];
    }
    outColor = vec4(sum, 1.0);
}
