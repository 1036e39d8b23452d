#version 330 core
// Coloured debug lines.
layout(location = 0) in vec4 aPosition;
layout(location = 2) in vec4 aColor;

uniform mat4 uCameraProjection;
uniform mat4 uCameraView;

out vec4 vColor;

void main()
{
    vColor = aColor;
    gl_Position = uCameraProjection * uCameraView * aPosition;
}
