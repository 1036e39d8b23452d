#version 330 core
// Composite: display colour plus bloom with the console look's grain, for a
// screen with no warp, no scanlines and an edge too sharp to reach a pixel
// centre (the in-game look). Every pixel takes its own texel of the display
// colour, which lies where the colour texture is drawn.
in vec2 vUV;

uniform sampler2D uColorTexture;
uniform sampler2D uBloomTexture;
uniform int uLayersMax;
uniform int uLayersMin;
uniform vec2 uResolution;
uniform float uBloomScale;
uniform float uConsoleIntensity;
uniform float uConsoleTime;
uniform ivec2 uOrigin;

layout(location = 0) out vec4 outColor;

// The blurred levels uLayersMin .. uLayersMax - 1, all of them added into
// the first before the composite (each sampled at its texels' centres).
vec3 bloom(vec2 uv)
{
    vec3 sum = vec3(0.0);
    if (uLayersMin < uLayersMax) sum = textureLod(uBloomTexture, uv, float(uLayersMin)).rgb;
    return sum * uBloomScale;
}

float grain(vec2 uv)
{
    vec2 cell = floor(uv * uResolution) + vec2(uConsoleTime * 100000.0);
    return fract(sin(dot(cell, vec2(12.9898, 78.233))) * 43758.5453);
}

void main()
{
    vec3 c = texelFetch(uColorTexture, ivec2(gl_FragCoord.xy) - uOrigin, 0).rgb + bloom(vUV);
    float flicker = 1.0 - 0.1 * uConsoleIntensity * grain(vUV);
    outColor = vec4(c * flicker, 1.0);
}
