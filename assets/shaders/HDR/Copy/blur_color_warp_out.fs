#version 330 core
// Composite: display colour plus bloom on a warped screen, with scanlines.
in vec2 vUV;

uniform sampler2D uColorTexture;
uniform sampler2D uBloomTexture;
uniform int uLayersMax;
uniform int uLayersMin;
uniform vec2 uResolution;
uniform float uBloomScale;
uniform vec2 uScanlineController;
uniform float uTime;
uniform float uWarpScale;
uniform float uEdgeSharpness;

layout(location = 0) out vec4 outColor;

// The blurred levels uLayersMin .. uLayersMax - 1, all of them added into
// the first before the composite (each sampled at its texels' centres).
vec3 bloom(vec2 uv)
{
    vec3 sum = vec3(0.0);
    if (uLayersMin < uLayersMax) sum = textureLod(uBloomTexture, uv, float(uLayersMin)).rgb;
    return sum * uBloomScale;
}

// Scanlines every uScanlineController.x pixels of a 1080-line screen,
// rolling with the clock; uScanlineController.y is how clean the picture
// stays: 1 shows none, lower values darken the lines more.
float scanline(vec2 uv, float time)
{
    float lines = uResolution.y / max(uScanlineController.x, 0.001);
    float wave = 0.5 + 0.5 * sin((uv.y * lines + time * lines) * 3.14159265);
    return 1.0 - 0.08 * (1.0 - clamp(uScanlineController.y, 0.0, 1.0)) * wave;
}

// Barrel warp of the screen, and a soft dark edge around it.
vec2 warp(vec2 uv)
{
    vec2 c = uv * 2.0 - 1.0;
    c *= 1.0 + uWarpScale * 0.25 * dot(c.yx, c.yx);
    return c * 0.5 + 0.5;
}
float edge(vec2 uv)
{
    vec2 d = min(uv, vec2(1.0) - uv);
    return clamp(min(d.x, d.y) / uEdgeSharpness, 0.0, 1.0);
}

void main()
{
    vec2 uv = warp(vUV);
    vec3 c = texture(uColorTexture, uv).rgb + bloom(uv);
    outColor = vec4(c * scanline(uv, uTime) * edge(uv), 1.0);
}
