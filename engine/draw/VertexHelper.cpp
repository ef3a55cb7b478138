/*
 * Appends a rectangle to the mesh as four vertices and two triangles sharing a diagonal.
 */
#include "engine/draw/VertexHelper.h"

namespace engine {

void VertexHelper::AddRect(Rect rect, Color color, Rect uv) {
    // Taken before the corners are added: with 8 vertices present, the triangles are 8, 9, 10 and
    // 10, 11, 8.
    auto start = static_cast<uint32_t>(mesh_.vertices.size());
    auto corner = [&](float fx, float fy) {
        UIVertex v;
        v.position = {rect.x + fx * rect.width, rect.y + fy * rect.height, 0};
        v.color = color;
        v.uv0 = {uv.x + fx * uv.width, uv.y + fy * uv.height, 0, 0};
        mesh_.vertices.push_back(v);
    };
    corner(0, 0);  // top-left
    corner(1, 0);  // top-right
    corner(1, 1);  // bottom-right
    corner(0, 1);  // bottom-left
    AddTriangle(start, start + 1, start + 2);
    AddTriangle(start + 2, start + 3, start);
}

}  // namespace engine
