#pragma once
// The vertices a graphic draws, and the helper its mesh population fills.
#include <cstdint>
#include <vector>

#include "engine/UiMath.h"

namespace engine {

struct UIVertex {
    Vector3 position;
    Color color;
    Vector4 uv0, uv1, uv2, uv3;
    friend bool operator==(const UIVertex&, const UIVertex&) = default;
};

struct Mesh {
    std::vector<UIVertex> vertices;
    std::vector<uint32_t> indices;  // triangles, three per triangle
    friend bool operator==(const Mesh&, const Mesh&) = default;
};

class VertexHelper {
public:
    void Clear() { mesh_ = {}; }
    int CurrentVertCount() const { return static_cast<int>(mesh_.vertices.size()); }
    int CurrentIndexCount() const { return static_cast<int>(mesh_.indices.size()); }
    void AddVert(const UIVertex& vertex) { mesh_.vertices.push_back(vertex); }
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c) { mesh_.indices.insert(mesh_.indices.end(), {a, b, c}); }
    // Two triangles over a rect, uv0 from (0,0) at its top-left to (1,1) at its bottom-right.
    void AddRect(Rect rect, Color color, Rect uv = {0, 0, 1, 1});
    // Throws std::out_of_range for an index past the end.
    void PopulateUIVertex(UIVertex& vertex, int index) const { vertex = mesh_.vertices.at(index); }
    void SetUIVertex(const UIVertex& vertex, int index) { mesh_.vertices.at(index) = vertex; }
    void FillMesh(Mesh& mesh) const { mesh = mesh_; }

private:
    Mesh mesh_;
};

}  // namespace engine
