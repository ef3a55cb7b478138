/*
 * Draws a frame's list with one shader program and one vertex buffer. Draw first turns the items
 * into plain triangles in window pixels, gathering neighbours with equal texture, mode and clip
 * into batches; then it uploads glyphs and vertices and issues one draw call per batch. The
 * current clip is shared state that Draw sets before each item and Append reads. The OpenGL
 * context must be current from construction to destruction, since both make GL calls.
 */
#include "engine/render/GlRenderer.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL_image.h>

#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "engine/Debug.h"
#include "engine/render/GlTexture.h"
#include "engine/render/Shaders.h"

namespace engine::render {
namespace {

// Sent to the shader as uMode, so these numbers must agree with its source.
enum Mode { SpriteMode = 0, TextMode = 1, RoundedMode = 2 };

unsigned Compile(GLenum kind, const char* source) {
    unsigned shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    int ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        throw std::runtime_error(std::string("a shader does not compile: ") + log);
    }
    return shader;
}

}  // namespace

GlRenderer::GlRenderer(FontFace& font) : font_(font), atlas_(font) {
    unsigned vs = Compile(GL_VERTEX_SHADER, shaders::Vertex), fs = Compile(GL_FRAGMENT_SHADER, shaders::Fragment);
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    // Attached shaders are only marked for deletion here; GL frees them when the program is
    // deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    int ok = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (!ok) throw std::runtime_error("the user-interface shader program does not link");
    viewportUniform_ = glGetUniformLocation(program_, "uViewport");
    modeUniform_ = glGetUniformLocation(program_, "uMode");

    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Locations 0 and 1 take position and colour, 2 to 5 the four uv channels. They must match the
    // shader's inputs, and the offsets follow Vertex.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, color)));
    for (int i = 0; i < 4; ++i)
        glVertexAttribPointer(2 + i, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(offsetof(Vertex, uv) + i * sizeof(float) * 4));
    for (int i = 0; i < 6; ++i) glEnableVertexAttribArray(i);
    // One white pixel lets fills without an image, such as selections and carets, use the same
    // textured path as sprites.
    const uint32_t white = 0xFFFFFFFF;
    white_ = CreateTexture(1, 1, &white);
}

GlRenderer::~GlRenderer() {
    // A file that failed to load maps to white_, so that name can be deleted here and again below;
    // GL ignores names that no longer exist.
    for (auto& [file, texture] : textures_) glDeleteTextures(1, &texture);
    glDeleteTextures(1, &white_);
    glDeleteBuffers(1, &vbo_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteProgram(program_);
}

// Cached by file path, failures included: a missing image is drawn white and its warning is logged
// once, not every frame.
unsigned GlRenderer::SpriteTexture(const std::shared_ptr<Sprite>& sprite) {
    if (!sprite || sprite->file.empty()) return white_;
    auto it = textures_.find(sprite->file.string());
    if (it != textures_.end()) return it->second;
    unsigned texture = white_;
    if (SDL_Surface* loaded = IMG_Load(sprite->file.c_str())) {
        if (SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0)) {
            // Rows may be padded, and GL counts the row length in pixels, hence the pitch in bytes
            // over 4. It goes back to 0 so that later uploads use their own width.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
            texture = CreateTexture(rgba->w, rgba->h, rgba->pixels);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            SDL_FreeSurface(rgba);
        }
        SDL_FreeSurface(loaded);
    } else {
        Debug::LogWarning("cannot load the sprite " + sprite->file.string() + ": " + IMG_GetError());
    }
    return textures_[sprite->file.string()] = texture;
}

void GlRenderer::Append(std::vector<Vertex> vertices, unsigned texture, int mode) {
    // Only the last batch can be extended, which keeps the painting order: textures A, A, B, A
    // make three batches, because merging the last A into the first would put it beneath B.
    const Batch* last = batches_.empty() ? nullptr : &batches_.back();
    if (last && last->texture == texture && last->mode == mode && last->clip == clip_) {
        batches_.back().count += vertices.size();
    } else {
        batches_.push_back({texture, mode, clip_, vertices_.size(), vertices.size()});
    }
    vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
}

void GlRenderer::AddMesh(const DrawItem& item) {
    const auto& shader = item.material ? item.material->GetShader() : nullptr;
    int mode = shader && shader->Name() == Shader::RoundedImageName ? RoundedMode : SpriteMode;
    // Indices are expanded into whole vertices, since batches are drawn without an index buffer: a
    // rect's 4 vertices and 6 indices become 6 vertices.
    std::vector<Vertex> out;
    out.reserve(item.mesh.indices.size());
    for (uint32_t index : item.mesh.indices) {
        if (index >= item.mesh.vertices.size()) continue;
        const UIVertex& v = item.mesh.vertices[index];
        out.push_back({v.position.x, v.position.y, {v.color.r, v.color.g, v.color.b, v.color.a},
                       {{v.uv0.x, v.uv0.y, v.uv0.z, v.uv0.w}, {v.uv1.x, v.uv1.y, v.uv1.z, v.uv1.w},
                        {v.uv2.x, v.uv2.y, v.uv2.z, v.uv2.w}, {v.uv3.x, v.uv3.y, v.uv3.z, v.uv3.w}}});
    }
    Append(std::move(out), SpriteTexture(item.sprite), mode);
}

void GlRenderer::AddQuad(Rect r, Rect uv, Color c, unsigned texture, int mode) {
    auto corner = [&](float fx, float fy) {
        return Vertex{r.x + fx * r.width, r.y + fy * r.height, {c.r, c.g, c.b, c.a}, {{uv.x + fx * uv.width, uv.y + fy * uv.height, 0, 0}}};
    };
    Append({corner(0, 0), corner(1, 0), corner(1, 1), corner(1, 1), corner(0, 1), corner(0, 0)}, texture, mode);
}

void GlRenderer::AddText(const TextRun& run) {
    // Glyph bitmaps are measured in drawn pixels and placed in window pixels: at scale 1.5, one 21
    // pixels wide covers 14 units.
    const float toUnits = 1 / font_.PixelScale();
    const int pixelSize = font_.PixelSize(run.fontSize);
    const Color selection{0.24f, 0.55f, 0.99f, 0.45f * run.color.a};
    // Added before the glyphs so it lies behind them. Its alpha follows the text's, so both fade
    // together.
    for (const Rect& r : run.selection) AddQuad(r, {}, selection, white_, SpriteMode);
    for (const PlacedGlyph& placed : run.glyphs) {
        const Glyph& g = atlas_.Get(placed.codePoint, pixelSize);
        // Skipping it moves nothing, as each glyph's position already comes from the layout.
        if (g.width == 0) continue;
        // Atlas coordinates in pixels: the shader divides by the atlas's size, which may grow
        // while this frame is put together.
        AddQuad({placed.x + g.left * toUnits, placed.y, g.width * toUnits, g.height * toUnits},
                {static_cast<float>(g.x), static_cast<float>(g.y), static_cast<float>(g.width), static_cast<float>(g.height)},
                run.color, atlas_.Texture(), TextMode);
    }
    // Drawn last, over the glyphs, and at least one window pixel wide so that a zero width still
    // shows.
    if (const auto& c = run.caret) AddQuad({c->x, c->y, std::max(1.0f, c->width), c->height}, {}, run.color, white_, SpriteMode);
}

void GlRenderer::Draw(const DrawList& list, int windowWidth, int windowHeight, float pixelScale, Color clear) {
    vertices_.clear();
    batches_.clear();
    for (const DrawItem& item : list.items) {
        clip_ = item.clip;
        if (item.isText) AddText(item.text);
        else AddMesh(item);
    }
    // Must follow the loop above, which asks the atlas for this frame's glyphs, and precede the
    // draw calls that sample it.
    atlas_.Upload();
    // The viewport is in drawable pixels, while uViewport below stays in window pixels like the
    // vertices: 800 by 600 at scale 1.5 gives a viewport of 1200 by 900.
    glViewport(0, 0, static_cast<int>(std::lround(windowWidth * pixelScale)), static_cast<int>(std::lround(windowHeight * pixelScale)));
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    // Alpha has its own factors so an opaque target stays opaque: source 0.5 over 1 gives 0.5 +
    // 0.5 = 1, where the colour factors would give 0.25 + 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program_);
    glUniform2f(viewportUniform_, static_cast<float>(windowWidth), static_cast<float>(windowHeight));
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, vertices_.size() * sizeof(Vertex), vertices_.data(), GL_STREAM_DRAW);
    glActiveTexture(GL_TEXTURE0);
    for (const Batch& batch : batches_) {
        if (batch.clip == Unclipped) {
            glDisable(GL_SCISSOR_TEST);
        } else {  // in drawable pixels, from the bottom
            const Rect& k = batch.clip;
            auto pixels = [pixelScale](float units) { return static_cast<int>(std::lround(units * pixelScale)); };
            glEnable(GL_SCISSOR_TEST);
            // GL measures the scissor box from the bottom left: in a window 600 high, a clip
            // ending at 150 starts 450 up, or 675 pixels at scale 1.5.
            glScissor(pixels(k.x), pixels(windowHeight - k.YMax()), pixels(k.width), pixels(k.height));
        }
        glBindTexture(GL_TEXTURE_2D, batch.texture);
        glUniform1i(modeUniform_, batch.mode);
        glDrawArrays(GL_TRIANGLES, static_cast<int>(batch.first), static_cast<int>(batch.count));
    }
    // The scissor test also limits glClear, so left on it would keep the next frame from clearing
    // the whole window.
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace engine::render
