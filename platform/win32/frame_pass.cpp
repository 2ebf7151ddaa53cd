// The window's usual frame under a menu bar, drawn by one program: the shown frame over
// the client area and the menu bar's kept image above it, two quads with nothing changed
// between them but the texture. A software rasteriser pays for every other kind of pass
// over the window (a scissored clear, a blit, ImGui's own draws) about as much as for a
// quarter of the frame's copy, however small it is, so the clear, the copy and the
// chrome's draw were most of Present's cost. The menu bar's image is made again only when
// what ImGui draws for it changes (a hover, a disabled bar, a resize); both images are
// copied texel for texel.
#include "platform/win32/internal.h"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>
#include <imgui.h>

#include <cstring>
#include <iterator>

namespace {

// A rectangle of the window (uRect: left, bottom, right, top in clip space) showing a
// rectangle of a texture (uSource, in texture coordinates: turned over when its top is lower).
const char* kVertexShader = R"(#version 330 core
uniform vec4 uRect;
uniform vec4 uSource;
out vec2 vCoord;
void main() {
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    gl_Position = vec4(mix(uRect.xy, uRect.zw, corner), 0.0, 1.0);
    vCoord = mix(uSource.xy, uSource.zw, corner);
})";

const char* kFragmentShader = R"(#version 330 core
uniform sampler2D uImage;
in vec2 vCoord;
out vec4 colour;
void main() { colour = texture(uImage, vCoord); })";

GLuint Compile(GLenum type, const char* text)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Made once per window (programs are shared, vertex arrays are not): false when it cannot be.
bool EnsureProgram(HWND window)
{
    if (window->framePassProgram != 0)
        return true;
    if (window->framePassFailed)
        return false;
    window->framePassFailed = true;
    GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexShader), fragment = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
    GLuint program = 0;
    if (vertex != 0 && fragment != 0) {
        program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    if (program == 0)
        return false;
    GLint previousProgram = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "uImage"), 0);
    glUseProgram(static_cast<GLuint>(previousProgram));
    window->framePassRect = glGetUniformLocation(program, "uRect");
    window->framePassSource = glGetUniformLocation(program, "uSource");
    GLuint vao = 0, sampler = 0;
    glGenVertexArrays(1, &vao);
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    window->framePassProgram = program;
    window->framePassVao = vao;
    window->framePassSampler = sampler;
    window->framePassFailed = false;
    return true;
}

// What the pass changes of the GL state, put back afterwards: the device's state cache
// and ImGui's own saving must stay true.
struct SavedPassState {
    GLint program = 0, vao = 0, activeTexture = 0;
    GLint texture = 0, sampler = 0;
    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    static constexpr GLenum kCapabilities[] = {
        GL_BLEND,          GL_DEPTH_TEST,     GL_STENCIL_TEST,   GL_CULL_FACE,      GL_RASTERIZER_DISCARD,
        GL_COLOR_LOGIC_OP, GL_CLIP_DISTANCE0, GL_CLIP_DISTANCE1, GL_CLIP_DISTANCE2, GL_CLIP_DISTANCE3,
        GL_CLIP_DISTANCE4, GL_CLIP_DISTANCE5, GL_CLIP_DISTANCE6, GL_CLIP_DISTANCE7};
    GLboolean enabled[std::size(kCapabilities)] = {};

    SavedPassState()
    {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        glGetIntegerv(GL_POLYGON_MODE, polygonMode);
        for (size_t i = 0; i < std::size(kCapabilities); ++i) {
            enabled[i] = glIsEnabled(kCapabilities[i]);
            if (enabled[i])
                glDisable(kCapabilities[i]);
        }
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    ~SavedPassState()
    {
        for (size_t i = 0; i < std::size(kCapabilities); ++i)
            if (enabled[i])
                glEnable(kCapabilities[i]);
        glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode[0]));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glBindSampler(0, static_cast<GLuint>(sampler));
        glActiveTexture(static_cast<GLenum>(activeTexture));
        glBindVertexArray(static_cast<GLuint>(vao));
        glUseProgram(static_cast<GLuint>(program));
    }
};

// Everything ImGui handed over for drawing, field by field (no padding bytes).
void AppendBytes(std::vector<unsigned char>& key, const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    key.insert(key.end(), bytes, bytes + size);
}

void DrawDataKey(const ImDrawData& data, int drawableWidth, int drawableHeight, std::vector<unsigned char>* key)
{
    key->clear();
    AppendBytes(*key, &drawableWidth, sizeof drawableWidth);
    AppendBytes(*key, &drawableHeight, sizeof drawableHeight);
    AppendBytes(*key, &data.DisplayPos, sizeof data.DisplayPos);
    AppendBytes(*key, &data.DisplaySize, sizeof data.DisplaySize);
    AppendBytes(*key, &data.FramebufferScale, sizeof data.FramebufferScale);
    for (int list = 0; list < data.CmdListsCount; ++list) {
        const ImDrawList& drawList = *data.CmdLists[list];
        const int sizes[3] = {drawList.VtxBuffer.Size, drawList.IdxBuffer.Size, drawList.CmdBuffer.Size};
        AppendBytes(*key, sizes, sizeof sizes);
        AppendBytes(*key, drawList.VtxBuffer.Data, sizeof(ImDrawVert) * static_cast<size_t>(drawList.VtxBuffer.Size));
        AppendBytes(*key, drawList.IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<size_t>(drawList.IdxBuffer.Size));
        for (const ImDrawCmd& command : drawList.CmdBuffer) {
            AppendBytes(*key, &command.ClipRect, sizeof command.ClipRect);
            AppendBytes(*key, &command.TextureId, sizeof command.TextureId);
            AppendBytes(*key, &command.VtxOffset, sizeof command.VtxOffset);
            AppendBytes(*key, &command.IdxOffset, sizeof command.IdxOffset);
            AppendBytes(*key, &command.ElemCount, sizeof command.ElemCount);
            AppendBytes(*key, &command.UserCallback, sizeof command.UserCallback);
            AppendBytes(*key, &command.UserCallbackData, sizeof command.UserCallbackData);
        }
    }
}

// Nothing ImGui draws reaches below the strip (no open menu, no dialog): the image of the
// strip is then all of the chrome.
bool ChromeWithinStrip(const ImDrawData& data, float stripHeight)
{
    const float scale = data.FramebufferScale.y > 0 ? data.FramebufferScale.y : 1.0f;
    for (int list = 0; list < data.CmdListsCount; ++list)
        for (const ImDrawCmd& command : data.CmdLists[list]->CmdBuffer)
            if (command.UserCallback != nullptr ||
                (command.ClipRect.w - data.DisplayPos.y) * scale > stripHeight + 0.5f)
                return false;
    return true;
}

// The chrome's image at the drawable's size (only the strip is used), made again when the draw data changed.
bool UpdateChromeImage(HWND window, const ImDrawData& data, int drawableWidth, int drawableHeight, int clientHeight,
                       void (*renderChrome)(ImDrawData*))
{
    DrawDataKey(data, drawableWidth, drawableHeight, &window->framePassKeyScratch);
    if (window->chromeImageValid && window->framePassKeyScratch == window->chromeImageKey)
        return true;
    window->chromeImageValid = false;
    if (window->chromeImageWidth != drawableWidth || window->chromeImageHeight != drawableHeight) {
        win32::DeleteChromeImage(window);
        GLuint texture = 0, framebuffer = 0;
        GLint previousTexture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, drawableWidth, drawableHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        window->chromeImageTexture = texture;
        window->chromeImageFramebuffer = framebuffer;
        window->chromeImageWidth = drawableWidth;
        window->chromeImageHeight = drawableHeight;
        if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            win32::DeleteChromeImage(window);
            return false;
        }
    }
    // the strip as the window draws it: black, then the chrome over it
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window->chromeImageFramebuffer);
    glViewport(0, 0, drawableWidth, drawableHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, clientHeight, drawableWidth, drawableHeight - clientHeight);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    renderChrome(const_cast<ImDrawData*>(&data));
    window->chromeImageKey.swap(window->framePassKeyScratch);
    window->chromeImageValid = true;
    return true;
}

}  // namespace

namespace win32 {

// The colour texture of `framebuffer`'s first attachment; 0 when it is not a texture.
GLuint FramebufferTexture(GLuint framebuffer)
{
    if (framebuffer == 0)
        return 0;
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    GLint type = GL_NONE, name = 0;
    glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_TEXTURE)
        glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return type == GL_TEXTURE ? static_cast<GLuint>(name) : 0;
}

bool DrawFramePass(HWND window, const FramePass& pass, void (*renderChrome)(ImDrawData*))
{
    if (pass.chrome == nullptr ||
        !ChromeWithinStrip(*pass.chrome, static_cast<float>(pass.drawableHeight - pass.clientHeight)))
        return false;
    if (!EnsureProgram(window))
        return false;
    if (!UpdateChromeImage(window, *pass.chrome, pass.drawableWidth, pass.drawableHeight, pass.clientHeight,
                           renderChrome))
        return false;
    SavedPassState saved;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pass.target);
    glViewport(0, 0, pass.drawableWidth, pass.drawableHeight);
    glUseProgram(window->framePassProgram);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, window->framePassSampler);  // the frame may be a texture that filters
    glBindVertexArray(window->framePassVao);
    // the frame over the client area, then the strip of the chrome's image above it
    const float split = 2.0f * static_cast<float>(pass.clientHeight) / static_cast<float>(pass.drawableHeight) - 1.0f;
    glUniform4f(window->framePassRect, -1.0f, -1.0f, 1.0f, split);
    glUniform4f(window->framePassSource, 0.0f, pass.topRowFirst ? 1.0f : 0.0f, 1.0f, pass.topRowFirst ? 0.0f : 1.0f);
    glBindTexture(GL_TEXTURE_2D, pass.frameTexture);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    const float stripBottom = static_cast<float>(pass.clientHeight) / static_cast<float>(pass.drawableHeight);
    glUniform4f(window->framePassRect, -1.0f, split, 1.0f, 1.0f);
    glUniform4f(window->framePassSource, 0.0f, stripBottom, 1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, window->chromeImageTexture);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return true;
}

void DeleteChromeImage(HWND window)
{
    if (window->chromeImageFramebuffer != 0) {
        GLuint framebuffer = window->chromeImageFramebuffer;
        glDeleteFramebuffers(1, &framebuffer);
    }
    if (window->chromeImageTexture != 0) {
        GLuint texture = window->chromeImageTexture;
        glDeleteTextures(1, &texture);
    }
    window->chromeImageFramebuffer = window->chromeImageTexture = 0;
    window->chromeImageWidth = window->chromeImageHeight = 0;
    window->chromeImageValid = false;
}

void DestroyFramePass(HWND window)
{
    DeleteChromeImage(window);
    if (window->framePassProgram != 0)
        glDeleteProgram(window->framePassProgram);
    if (window->framePassVao != 0) {
        GLuint vao = window->framePassVao;
        glDeleteVertexArrays(1, &vao);
    }
    if (window->framePassSampler != 0) {
        GLuint sampler = window->framePassSampler;
        glDeleteSamplers(1, &sampler);
    }
    window->framePassProgram = window->framePassVao = window->framePassSampler = 0;
    window->chromeImageKey.clear();
    window->framePassKeyScratch.clear();
}

}  // namespace win32
