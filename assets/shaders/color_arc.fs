#version 330 core
// Arcs and circles: a fan of triangles from the centre. The uv carries the
// transformed xy of the vertex; the fan edges already follow the arc, so the
// colour is written as it is.
in vec4 vColor;
in vec2 vUV;

layout(location = 0) out vec4 outColor;

void main()
{
    outColor = vColor;
}
