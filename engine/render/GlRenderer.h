#pragma once
// Draws a frame's list with OpenGL 3.3 core: one vertex buffer per frame, one draw call per
// run of items that share texture, shader and clip (the scissor test). Texts come laid out;
// their glyphs are drawn from the glyph atlas. Needs a current context.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/draw/DrawList.h"
#include "engine/render/GlyphAtlas.h"

namespace engine::render {

class GlRenderer {
public:
    // Throws std::runtime_error when the shaders do not build.
    explicit GlRenderer(FontFace& font);
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // The list is in window units; pixelScale maps them to drawable pixels (HiDPI). Glyphs are
    // drawn at the font's pixel scale, the one the texts were laid out with.
    void Draw(const DrawList& list, int windowWidth, int windowHeight, float pixelScale, Color clear);

private:
    struct Vertex {
        float x, y;
        float color[4];
        float uv[4][4];
    };
    struct Batch {
        unsigned texture;
        int mode;
        Rect clip;
        std::size_t first, count;
    };

    unsigned SpriteTexture(const std::shared_ptr<Sprite>& sprite);
    void AddMesh(const DrawItem& item);
    void AddText(const TextRun& run);
    void AddQuad(Rect rect, Rect uv, Color color, unsigned texture, int mode);
    void Append(std::vector<Vertex> vertices, unsigned texture, int mode);

    unsigned program_ = 0, vao_ = 0, vbo_ = 0, white_ = 0;
    int viewportUniform_ = -1, modeUniform_ = -1;
    FontFace& font_;
    GlyphAtlas atlas_;
    std::map<std::string, unsigned> textures_;
    std::vector<Vertex> vertices_;
    std::vector<Batch> batches_;
    Rect clip_ = Unclipped;  // of the item being added
};

}  // namespace engine::render
