#pragma once
// The GLSL programs of the window backend. One program serves every batch; uMode picks what a
// batch is: 0 sprites (texture x colour), 1 text (the glyph atlas's coverage x colour; uv0 in
// atlas pixels), 2 rounded images (sprite x colour x the rounded shape carried in uv1..uv3).
// Clipping is the scissor test's (per batch).
namespace engine::render::shaders {

inline constexpr const char* Vertex = R"(#version 330 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec4 aUv0;
layout(location = 3) in vec4 aUv1;
layout(location = 4) in vec4 aUv2;
layout(location = 5) in vec4 aUv3;
uniform vec2 uViewport;
out vec4 vColor;
out vec4 vUv0;
out vec4 vUv1;
out vec4 vUv2;
out vec4 vUv3;
void main() {
    vec2 ndc = aPosition / uViewport * 2.0 - 1.0;
    gl_Position = vec4(ndc.x, -ndc.y, 0.0, 1.0);
    vColor = aColor;
    vUv0 = aUv0;
    vUv1 = aUv1;
    vUv2 = aUv2;
    vUv3 = aUv3;
}
)";

// Rounded images: uv1.xy is the quad's size (the shape grown by the falloff f), uv2 holds the
// four corner radii as fractions of the shorter side, packed two per channel
// (floor(p*65534)/65535 + floor(q*65534)/65535^2), uv3.x the border as a fraction of half the
// shorter side (1: filled), uv3.y the pixel size 1/f (infinite: a hard edge).
inline constexpr const char* Fragment = R"(#version 330 core
in vec4 vColor;
in vec4 vUv0;
in vec4 vUv1;
in vec4 vUv2;
in vec4 vUv3;
uniform sampler2D uTexture;
uniform int uMode;
out vec4 fragColor;

vec2 unpackPair(float pair) {
    float scaled = pair * 65535.0;
    float first = floor(scaled);
    return vec2(first / 65534.0, (scaled - first) * 65535.0 / 65534.0);
}

// Coverage of a signed distance (negative inside) with the edge's pixel size.
float coverage(float d, float pixelSize, bool hard) {
    return hard ? step(d, 0.0) : clamp(0.5 - d * pixelSize, 0.0, 1.0);
}

float roundedShape() {
    vec2 size = vUv1.xy;
    float pixelSize = vUv3.y;
    bool hard = pixelSize > 1.0e6;
    float falloff = hard || pixelSize <= 0.0 ? 0.0 : 1.0 / pixelSize;
    vec2 shape = max(size - vec2(falloff), vec2(0.0));
    float m = min(shape.x, shape.y);
    vec2 top = unpackPair(vUv2.x);     // top-left, top-right
    vec2 bottom = unpackPair(vUv2.y);  // bottom-right, bottom-left
    vec2 p = (vUv0.xy - 0.5) * size;   // from the centre, y downwards
    float r = p.x < 0.0 ? (p.y < 0.0 ? top.x : bottom.y) : (p.y < 0.0 ? top.y : bottom.x);
    r = min(r * m, m * 0.5 + 0.0001);
    vec2 q = abs(p) - shape * 0.5 + vec2(r);
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    float outer = coverage(d, pixelSize, hard);
    if (vUv3.x >= 1.0) return outer;
    float border = vUv3.x * m * 0.5;
    return outer * (1.0 - coverage(d + border, pixelSize, hard));
}

void main() {
    if (uMode == 1) {
        float coverage = texture(uTexture, vUv0.xy / vec2(textureSize(uTexture, 0))).r;
        fragColor = vec4(vColor.rgb, vColor.a * coverage);
        return;
    }
    vec4 texel = texture(uTexture, vUv0.xy);
    if (uMode == 2) {
        fragColor = texel * vColor;
        fragColor.a *= roundedShape();
    } else {
        fragColor = texel * vColor;
    }
}
)";

}  // namespace engine::render::shaders
