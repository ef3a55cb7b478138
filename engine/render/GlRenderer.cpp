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
#include "engine/ui/Utf8Text.h"

namespace engine::render {
namespace {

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

// One line of laid-out text: code points and where each starts.
struct Line {
    std::vector<char32_t> text;
    std::vector<int> index;  // code-point index in the whole text
    float width = 0;
};

}  // namespace

GlRenderer::GlRenderer(const std::filesystem::path& font) : atlas_(font) {
    unsigned vs = Compile(GL_VERTEX_SHADER, shaders::Vertex), fs = Compile(GL_FRAGMENT_SHADER, shaders::Fragment);
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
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
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, color)));
    for (int i = 0; i < 4; ++i)
        glVertexAttribPointer(2 + i, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(offsetof(Vertex, uv) + i * sizeof(float) * 4));
    for (int i = 0; i < 6; ++i) glEnableVertexAttribArray(i);
    const uint32_t white = 0xFFFFFFFF;
    white_ = CreateTexture(1, 1, &white);
}

GlRenderer::~GlRenderer() {
    for (auto& [file, texture] : textures_) glDeleteTextures(1, &texture);
    glDeleteTextures(1, &white_);
    glDeleteBuffers(1, &vbo_);
    glDeleteVertexArrays(1, &vao_);
    glDeleteProgram(program_);
}

unsigned GlRenderer::SpriteTexture(const std::shared_ptr<Sprite>& sprite) {
    if (!sprite || sprite->file.empty()) return white_;
    auto it = textures_.find(sprite->file.string());
    if (it != textures_.end()) return it->second;
    unsigned texture = white_;
    if (SDL_Surface* loaded = IMG_Load(sprite->file.c_str())) {
        if (SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0)) {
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
    if (!batches_.empty() && batches_.back().texture == texture && batches_.back().mode == mode) {
        batches_.back().count += vertices.size();
    } else {
        batches_.push_back({texture, mode, vertices_.size(), vertices.size()});
    }
    vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
}

void GlRenderer::AddMesh(const DrawItem& item) {
    const auto& shader = item.material ? item.material->GetShader() : nullptr;
    int mode = shader && shader->Name() == Shader::RoundedImageName ? RoundedMode : SpriteMode;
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

void GlRenderer::AddText(const TextRun& run, float pixelScale) {
    int pixelSize = std::max(1, static_cast<int>(std::lround(run.fontSize * pixelScale)));
    float toUnits = 1 / pixelScale;
    auto advance = [&](char32_t c) { return atlas_.Get(c, pixelSize).advance * toUnits; };
    // Lay out: explicit line breaks, then word wrapping at spaces within the rect's width.
    std::vector<Line> lines(1);
    std::size_t at = 0;
    int index = 0;
    int lastSpace = -1;  // position in the current line after its last space
    while (at < run.text.size()) {
        char32_t c = Utf8Text::Next(run.text, at);
        Line& line = lines.back();
        if (c == U'\n') {
            lines.emplace_back();
            lastSpace = -1;
            ++index;
            continue;
        }
        line.text.push_back(c);
        line.index.push_back(index++);
        line.width += advance(c);
        if (c == U' ') lastSpace = static_cast<int>(line.text.size());
        if (run.wrap && line.width > run.rect.width && lastSpace > 0 && lastSpace < static_cast<int>(line.text.size())) {
            Line next;
            next.text.assign(line.text.begin() + lastSpace, line.text.end());
            next.index.assign(line.index.begin() + lastSpace, line.index.end());
            line.text.resize(lastSpace);
            line.index.resize(lastSpace);
            line.width = 0;
            for (char32_t k : line.text) line.width += advance(k);
            for (char32_t k : next.text) next.width += advance(k);
            lines.push_back(std::move(next));
            lastSpace = -1;
        }
    }
    float lineHeight = atlas_.LineHeight(pixelSize) * toUnits;
    float blockHeight = lineHeight * lines.size();
    int column = static_cast<int>(run.alignment) % 3, row = static_cast<int>(run.alignment) / 3;
    float y = run.rect.y + (row == 0 ? 0 : row == 1 ? (run.rect.height - blockHeight) / 2 : run.rect.height - blockHeight);
    unsigned texture = atlas_.Texture();
    Color selection{0.24f, 0.55f, 0.99f, 0.45f * run.color.a};
    const Rect whiteTexel{0.5f / GlyphAtlas::Size, 0.5f / GlyphAtlas::Size, 0, 0};
    for (const Line& line : lines) {
        float x = run.rect.x + (column == 0 ? 0 : column == 1 ? (run.rect.width - line.width) / 2 : run.rect.width - line.width);
        x = std::round(x * pixelScale) / pixelScale;
        float lineY = std::round(y * pixelScale) / pixelScale;
        for (std::size_t i = 0; i <= line.text.size(); ++i) {
            int codePoint = i < line.index.size() ? line.index[i] : (line.index.empty() ? index : line.index.back() + 1);
            if (codePoint == run.caret && (i < line.text.size() || &line == &lines.back()))
                AddQuad({x, lineY, std::max(1.0f, toUnits), lineHeight}, whiteTexel, run.color, texture, SpriteMode);
            if (i == line.text.size()) break;
            float w = advance(line.text[i]);
            if (codePoint >= run.selectionStart && codePoint < run.selectionEnd)
                AddQuad({x, lineY, w, lineHeight}, whiteTexel, selection, texture, SpriteMode);
            const Glyph& g = atlas_.Get(line.text[i], pixelSize);
            if (g.width > 0)
                AddQuad({x, lineY, g.width * toUnits, g.height * toUnits}, {g.u0, g.v0, g.u1 - g.u0, g.v1 - g.v0}, run.color,
                        texture, TextMode);
            x += w;
        }
        y += lineHeight;
    }
}

void GlRenderer::Draw(const DrawList& list, int windowWidth, int windowHeight, float pixelScale, Color clear) {
    vertices_.clear();
    batches_.clear();
    for (const DrawItem& item : list.items) {
        if (item.isText) AddText(item.text, pixelScale);
        else AddMesh(item);
    }
    glViewport(0, 0, static_cast<int>(std::lround(windowWidth * pixelScale)), static_cast<int>(std::lround(windowHeight * pixelScale)));
    glClearColor(clear.r, clear.g, clear.b, clear.a);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program_);
    glUniform2f(viewportUniform_, static_cast<float>(windowWidth), static_cast<float>(windowHeight));
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, vertices_.size() * sizeof(Vertex), vertices_.data(), GL_STREAM_DRAW);
    glActiveTexture(GL_TEXTURE0);
    for (const Batch& batch : batches_) {
        glBindTexture(GL_TEXTURE_2D, batch.texture);
        glUniform1i(modeUniform_, batch.mode);
        glDrawArrays(GL_TRIANGLES, static_cast<int>(batch.first), static_cast<int>(batch.count));
    }
}

}  // namespace engine::render
