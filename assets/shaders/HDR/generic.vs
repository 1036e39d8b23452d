#version 330 core
// A full-screen quad from six vertex indices, without vertex attributes.
out vec2 vUV;

void main()
{
    uint i = uint(gl_VertexID);
    uint x = ((i + 2u) / 3u) % 2u;
    uint y = 1u - ((i + 1u) / 3u) % 2u;
    vUV = vec2(float(x), float(y));
    gl_Position = vec4(-1.0 + 2.0 * float(x), -1.0 + 2.0 * float(y), 0.0, 1.0);
}
