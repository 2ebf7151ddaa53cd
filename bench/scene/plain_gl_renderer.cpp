/*
 * Draws a loaded scene straight through OpenGL instead of through the Direct3D device. Build
 * copies meshes, textures, materials and lights into GL objects once; Draw then renders them into
 * a private framebuffer, Present carries that to the window and ReadPixels returns it as bytes.
 * The PlainWork value given to Build selects the shaders, the source of textures, the lights and
 * the way of presenting. The context is shared with the device, so GlStateGuard saves and restores
 * the state it lists around the work done here. Build must succeed before the other calls, and
 * later changes to the scene do not reach the copies.
 */
#include "bench/scene/plain_gl_renderer.h"

#include "platform/files.h"
#include "platform/win32/gl_window.h"
#include "scene/scene.h"

// Has to stand before the SDL GL header, which declares the functions newer than GL 1.1 only when
// this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL.h>
#include <SDL_opengl.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Attribute slots of the one vertex layout every scene mesh has.
constexpr GLuint kPosition = 0, kNormal = 1, kTexcoord = 2;

// Positions go through world, view and projection as row vectors, the way the
// matrices are made; the depth the projection gives (0..w) is spread to GL's -w..w.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aTexcoord;
uniform mat4 uWorldViewProjection;
uniform mat4 uWorld;
uniform vec3 uLightDirection;
uniform vec3 uLightColour;
uniform vec3 uAmbient;
uniform vec4 uDiffuse;
uniform bool uLit;
out vec4 vColour;
out vec2 vTexcoord;
void main()
{
    vec4 clip = uWorldViewProjection * vec4(aPosition, 1.0);
    gl_Position = vec4(clip.x, clip.y, 2.0 * clip.z - clip.w, clip.w);
    vTexcoord = aTexcoord;
    if (uLit) {
        vec3 normal = normalize(mat3(uWorld) * aNormal);
        float facing = max(dot(normal, -uLightDirection), 0.0);
        vColour = vec4(uDiffuse.rgb * (uAmbient + uLightColour * facing), uDiffuse.a);
    } else {
        vColour = uDiffuse;
    }
}
)";

// The scene's lighting, written out once from the documented fixed-function
// equations: per vertex in camera space, normals renormalised, lights in a
// loop (1 point, 2 spot, 3 directional), specular with the halfway vector to
// the eye and skipped for a light behind the surface; colour and specular are
// clamped after all lights and reach the pixel separately.
const char* const kSceneLikeVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aTexcoord;
const int kMaxLights = 8;
uniform mat4 uWorldViewProjection;
uniform mat4 uWorldView;
uniform mat3 uNormalMatrix;
uniform bool uLit;
uniform vec3 uGlobalAmbient;
uniform vec4 uDiffuse;
uniform vec3 uMaterialAmbient;
uniform vec3 uMaterialSpecular;
uniform vec3 uMaterialEmissive;
uniform float uMaterialPower;
uniform int uLightCount;
uniform int uLightType[kMaxLights];
uniform vec3 uLightPosition[kMaxLights];  // camera space
uniform vec3 uLightToward[kMaxLights];    // camera space, unit, against the light's direction
uniform vec3 uLightDiffuse[kMaxLights];
uniform vec3 uLightSpecular[kMaxLights];
uniform vec3 uLightAmbient[kMaxLights];
uniform vec4 uLightReach[kMaxLights];     // range, attenuation 0, 1, 2
uniform vec3 uLightCone[kMaxLights];      // cos(theta / 2), cos(phi / 2), falloff
out vec4 vColour;
out vec3 vSpecular;
out vec2 vTexcoord;
void main()
{
    vec4 clip = uWorldViewProjection * vec4(aPosition, 1.0);
    gl_Position = vec4(clip.x, clip.y, 2.0 * clip.z - clip.w, clip.w);
    vTexcoord = aTexcoord;
    if (!uLit) {
        vColour = vec4(1.0);
        vSpecular = vec3(0.0);
        return;
    }
    vec3 V = (uWorldView * vec4(aPosition, 1.0)).xyz;
    vec3 N = normalize(uNormalMatrix * aNormal);
    vec3 toEye = normalize(-V);
    vec3 ambientSum = vec3(0.0), diffuseSum = vec3(0.0), specularSum = vec3(0.0);
    for (int i = 0; i < uLightCount; ++i) {
        vec3 L = uLightToward[i];
        float atten = 1.0;
        if (uLightType[i] != 3) {
            vec3 toLight = uLightPosition[i] - V;
            float d = length(toLight);
            if (d > uLightReach[i].x)
                continue;
            L = d > 0.0 ? toLight / d : vec3(0.0, 0.0, 1.0);
            float denom = uLightReach[i].y + uLightReach[i].z * d + uLightReach[i].w * d * d;
            atten = denom > 0.0 ? 1.0 / denom : 1.0;
            if (uLightType[i] == 2) {
                float rho = dot(uLightToward[i], L);
                vec3 cone = uLightCone[i];
                if (rho <= cone.y)
                    atten = 0.0;
                else if (rho <= cone.x)
                    atten *= pow(clamp((rho - cone.y) / max(cone.x - cone.y, 1e-6), 0.0, 1.0), cone.z);
            }
        }
        float NdotL = max(dot(N, L), 0.0);
        ambientSum += atten * uLightAmbient[i];
        diffuseSum += atten * NdotL * uLightDiffuse[i];
        if (NdotL > 0.0) {
            float NdotH = max(dot(N, normalize(toEye + L)), 1e-30);
            specularSum += atten * pow(NdotH, uMaterialPower) * uLightSpecular[i];
        }
    }
    vec3 colour = uMaterialEmissive + uMaterialAmbient * (uGlobalAmbient + ambientSum) + uDiffuse.rgb * diffuseSum;
    vColour = vec4(clamp(colour, 0.0, 1.0), uDiffuse.a);
    vSpecular = clamp(uMaterialSpecular * specularSum, 0.0, 1.0);
}
)";

// Texture times colour, alpha from the texture, the specular added after.
const char* const kSceneLikeFragmentShader = R"(#version 330 core
in vec4 vColour;
in vec3 vSpecular;
in vec2 vTexcoord;
uniform sampler2D uTexture;
out vec4 fragment;
void main()
{
    vec4 texel = texture(uTexture, vTexcoord);
    fragment = vec4(clamp(texel.rgb * vColour.rgb + vSpecular, 0.0, 1.0), texel.a);
}
)";

// The viewer's global ambient, D3DRS_AMBIENT 0x0D0D0D.
constexpr float kViewerAmbient = 0x0D / 255.0f;

// Used for work other than LikeScene. Here alpha is the texture's times the material's, while the
// scene-like shader takes it from the texture alone.
const char* const kFragmentShader = R"(#version 330 core
in vec4 vColour;
in vec2 vTexcoord;
uniform sampler2D uTexture;
out vec4 fragment;
void main()
{
    fragment = texture(uTexture, vTexcoord) * vColour;
}
)";

// Returns a shader the caller must delete, or 0 with the driver's log in problem. The log is cut
// at 1023 characters plus the closing zero. On success problem is left as it was.
GLuint Compile(GLenum stage, const char* source, std::string& problem)
{
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return shader;
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    problem = std::string("shader does not compile: ") + log;
    glDeleteShader(shader);
    return 0;
}

// Lays the colour out as the four consecutive floats that glUniform4fv reads; values are neither
// scaled nor clamped.
void SetColour(float out[4], const D3DCOLORVALUE& colour)
{
    out[0] = colour.r;
    out[1] = colour.g;
    out[2] = colour.b;
    out[3] = colour.a;
}

// The GL state the device may believe in, put back as it was found: the device
// caches bindings and settings and does not expect anyone else in its context.
class GlStateGuard {
public:
    // Needs the right context to be current already, since everything is read from it. Only the
    // state read here is put back, so code that runs under a guard and changes something further
    // should add it to both halves.
    GlStateGuard()
    {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        // Texture and sampler bindings belong to the active unit. The renderer draws with unit 0
        // alone, so that unit's bindings are read, after the caller's active unit has been noted
        // above.
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        glGetIntegerv(GL_CULL_FACE_MODE, &cullFace);
        glGetIntegerv(GL_FRONT_FACE, &frontFace);
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
        for (int i = 0; i < kCapabilities; ++i)
            enabled[i] = glIsEnabled(kCapability[i]);
    }
    ~GlStateGuard()
    {
        glUseProgram(GLuint(program));
        // The index buffer binding is part of the vertex array, so it comes back with this call.
        // The GL_ARRAY_BUFFER binding is not, which is why it is saved on its own.
        glBindVertexArray(GLuint(vertexArray));
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
        // Unit 0 is selected first because its bindings were the ones saved; the caller's active
        // unit may only return after them, or the texture would land on the wrong unit.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        glBindSampler(0, GLuint(sampler));
        glActiveTexture(GLenum(activeTexture));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glDepthFunc(GLenum(depthFunc));
        glCullFace(GLenum(cullFace));
        glFrontFace(GLenum(frontFace));
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
        glDepthMask(depthMask);
        glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
        glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
        for (int i = 0; i < kCapabilities; ++i)
            (enabled[i] ? glEnable : glDisable)(kCapability[i]);
    }
    // A copy would have its own destructor and put the saved state back a second time, at a moment
    // when it may no longer be right.
    GlStateGuard(const GlStateGuard&) = delete;
    GlStateGuard& operator=(const GlStateGuard&) = delete;

private:
    // enabled[i] holds the answer for kCapability[i], so the count, the list and the loops in both
    // halves have to stay in step.
    static constexpr int kCapabilities = 5;
    static constexpr GLenum kCapability[kCapabilities] = {GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_BLEND,
                                                          GL_STENCIL_TEST};
    // Signed because glGetIntegerv writes GLint; the destructor casts back to the unsigned names
    // and enums that the setters take.
    GLint program = 0, vertexArray = 0, arrayBuffer = 0, drawFramebuffer = 0, readFramebuffer = 0;
    GLint activeTexture = 0, texture = 0, sampler = 0, viewport[4] = {};
    GLint depthFunc = 0, cullFace = 0, frontFace = 0, packAlignment = 4, unpackAlignment = 4;
    GLboolean depthMask = GL_TRUE, colourMask[4] = {};
    GLfloat clearColour[4] = {};
    GLboolean enabled[kCapabilities] = {};
};

// A mesh that was never sorted by attribute has no table: runs of equal ids give one.
std::vector<D3DXATTRIBUTERANGE> RangesFromAttributes(ID3DXMesh& mesh)
{
    // Ids 2, 2, 5, 2 give three ranges: id 2 from face 0 for two faces, id 5 at face 2, id 2 again
    // at face 3. An id may therefore appear more than once, which costs a draw call each time. If
    // the buffer cannot be locked the list is empty and the mesh gets no draws.
    std::vector<D3DXATTRIBUTERANGE> ranges;
    DWORD* ids = nullptr;
    if (FAILED(mesh.LockAttributeBuffer(D3DLOCK_READONLY, &ids)) || ids == nullptr)
        return ranges;
    const DWORD faces = mesh.GetNumFaces();
    for (DWORD f = 0; f < faces; ++f) {
        // A new range starts with a count of 0, and the increment below then counts this face
        // whether the range is new or not. The vertex span is simply the whole mesh, because
        // CopyMesh uses only the id and the faces.
        if (ranges.empty() || ranges.back().AttribId != ids[f])
            ranges.push_back(D3DXATTRIBUTERANGE{ids[f], f, 0, 0, mesh.GetNumVertices()});
        ++ranges.back().FaceCount;
    }
    mesh.UnlockAttributeBuffer();
    return ranges;
}

}  // namespace

// Without a window Build was never called and there is no context to clean up. Otherwise the
// window must still exist here, because the GL names mean something only in its context.
PlainGlRenderer::~PlainGlRenderer()
{
    if (window == nullptr)
        return;
    gl_window::MakeCurrent(window);
    auto release = [](MeshBuffers& mesh) {
        glDeleteVertexArrays(1, &mesh.vertexArray);
        glDeleteBuffers(1, &mesh.vertexBuffer);
        glDeleteBuffers(1, &mesh.indexBuffer);
    };
    for (MeshBuffers& mesh : meshes)
        release(mesh);
    // hasSky is set only after the sky was copied, and CopyMesh makes no GL objects before its
    // last failure exit, so a failed sky leaves nothing to release.
    if (hasSky)
        release(sky);
    if (!ownedTextures.empty())
        glDeleteTextures(GLsizei(ownedTextures.size()), ownedTextures.data());
    // GL ignores the name 0 in these calls, so members that Build did not reach before failing
    // have to be 0.
    glDeleteTextures(1, &whiteTexture);
    glDeleteSamplers(1, &repeatSampler);
    glDeleteSamplers(1, &clampSampler);
    glDeleteProgram(program);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &colour);
    glDeleteRenderbuffers(1, &depth);
}

// Both pairs of shaders are looked up with the same list of names. A uniform the chosen program
// lacks gets location -1, which glUniform calls ignore: uWorld is absent from the scene-like
// shader, uNormalMatrix from the other. A misspelt name would be ignored just as quietly.
bool PlainGlRenderer::BuildProgram(std::string& problem)
{
    const bool likeScene = work == PlainWork::LikeScene;
    GLuint vertex = Compile(GL_VERTEX_SHADER, likeScene ? kSceneLikeVertexShader : kVertexShader, problem);
    GLuint fragment =
        vertex != 0 ? Compile(GL_FRAGMENT_SHADER, likeScene ? kSceneLikeFragmentShader : kFragmentShader, problem) : 0;
    // Reached when either stage failed. If it was the vertex stage, vertex is 0 and deleting it
    // does nothing.
    if (fragment == 0) {
        glDeleteShader(vertex);
        return false;
    }
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Deleting an attached shader only marks it, and it goes when the program does, so the
    // destructor need not know about either one.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    // The failed program stays in the member and is deleted by the destructor.
    if (ok != GL_TRUE) {
        problem = "shader program does not link";
        return false;
    }
    uniformMatrix = glGetUniformLocation(program, "uWorldViewProjection");
    uniformWorld = glGetUniformLocation(program, "uWorld");
    uniformLightDirection = glGetUniformLocation(program, "uLightDirection");
    uniformLightColour = glGetUniformLocation(program, "uLightColour");
    uniformAmbient = glGetUniformLocation(program, "uAmbient");
    uniformDiffuse = glGetUniformLocation(program, "uDiffuse");
    uniformLit = glGetUniformLocation(program, "uLit");
    uniformWorldView = glGetUniformLocation(program, "uWorldView");
    uniformNormalMatrix = glGetUniformLocation(program, "uNormalMatrix");
    uniformGlobalAmbient = glGetUniformLocation(program, "uGlobalAmbient");
    uniformMaterialAmbient = glGetUniformLocation(program, "uMaterialAmbient");
    uniformMaterialSpecular = glGetUniformLocation(program, "uMaterialSpecular");
    uniformMaterialEmissive = glGetUniformLocation(program, "uMaterialEmissive");
    uniformMaterialPower = glGetUniformLocation(program, "uMaterialPower");
    uniformLightCount = glGetUniformLocation(program, "uLightCount");
    // For an array the plain name gives the location of element 0; SetLightUniforms fills the
    // whole array from there in one call.
    uniformLightType = glGetUniformLocation(program, "uLightType");
    uniformLightPosition = glGetUniformLocation(program, "uLightPosition");
    uniformLightToward = glGetUniformLocation(program, "uLightToward");
    uniformLightDiffuse = glGetUniformLocation(program, "uLightDiffuse");
    uniformLightSpecular = glGetUniformLocation(program, "uLightSpecular");
    uniformLightAmbient = glGetUniformLocation(program, "uLightAmbient");
    uniformLightReach = glGetUniformLocation(program, "uLightReach");
    uniformLightCone = glGetUniformLocation(program, "uLightCone");
    // glUniform writes to the program in use, so it must be bound for the sampler to be set. Unit
    // 0 is the one Draw makes active and binds textures and samplers to.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
    glUseProgram(0);
    return true;
}

// Returns a texture owned by ownedTextures, or 0 if the file cannot be read or decoded. Four
// channels are asked for whatever the file has, so the upload format always fits. Rows are
// uploaded from the top, which puts v = 0 at the top edge of the image as Direct3D does.
unsigned PlainGlRenderer::LoadImage(const std::string& path)
{
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(ResolvePath(path.c_str()).c_str(), &w, &h, &channels, 4);
    if (pixels == nullptr)
        return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Both samplers filter between mip levels. Without the smaller levels the texture would be
    // incomplete and sample as black.
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    stbi_image_free(pixels);
    ownedTextures.push_back(name);
    return name;
}

// Each level as the scene stored it: DXT blocks stay compressed (GL decodes
// them when sampling, as it does for the device), 32-bit texels are handed over
// in their BGRA byte order. Other formats give 0 and the image file is used.
unsigned PlainGlRenderer::CopySceneTexture(IDirect3DTexture9& texture)
{
    const DWORD levels = texture.GetLevelCount();
    D3DSURFACE_DESC top = {};
    // The top level decides the format for the whole chain.
    if (levels == 0 || FAILED(texture.GetLevelDesc(0, &top)))
        return 0;
    // Stays 0 for 32-bit texels, and the rest of the method uses it to tell the two kinds apart.
    // DXT1 packs a block of 4 x 4 texels in 8 bytes, DXT3 and DXT5 in 16.
    GLenum compressed = 0;
    std::size_t blockBytes = 0;
    switch (top.Format) {
    case D3DFMT_DXT1:
        compressed = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        blockBytes = 8;
        break;
    case D3DFMT_DXT3:
        compressed = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        blockBytes = 16;
        break;
    case D3DFMT_DXT5:
        compressed = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        blockBytes = 16;
        break;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: break;
    default: return 0;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::vector<std::uint8_t> packed;
    bool ok = true;
    for (DWORD level = 0; level < levels && ok; ++level) {
        D3DSURFACE_DESC desc = {};
        D3DLOCKED_RECT locked = {};
        // Levels in mixed formats could not form one GL texture, so a level that differs from the
        // top, or cannot be locked, gives up the copy and its half-filled texture is deleted
        // below.
        if (FAILED(texture.GetLevelDesc(level, &desc)) || desc.Format != top.Format ||
            FAILED(texture.LockRect(level, &locked, nullptr, D3DLOCK_READONLY)) || locked.pBits == nullptr) {
            ok = false;
            break;
        }
        // Rows of blocks (or texels) packed tight, whatever pitch the lock gave.
        const std::size_t rowBytes = compressed != 0 ? std::size_t(std::max(1u, (desc.Width + 3) / 4)) * blockBytes
                                                     : std::size_t(desc.Width) * 4;
        // Partial blocks count as whole ones: a DXT5 level 6 texels high has (6 + 3) / 4 = 2 rows
        // of blocks, and at 10 texels wide 3 blocks of 16 bytes, 48 bytes a row. Uncompressed, the
        // same level has 6 rows of 40 bytes.
        const std::size_t rows = compressed != 0 ? std::max(1u, (desc.Height + 3) / 4) : desc.Height;
        packed.resize(rowBytes * rows);
        const auto* source = static_cast<const std::uint8_t*>(locked.pBits);
        for (std::size_t y = 0; y < rows; ++y)
            std::memcpy(&packed[y * rowBytes], source + y * std::size_t(locked.Pitch), rowBytes);
        // The texels are already in packed, so the lock can end before the upload.
        texture.UnlockRect(level);
        // Locking binds the device's own texture on the active unit.
        glBindTexture(GL_TEXTURE_2D, name);
        // For compressed data GL demands exactly the byte count that follows from the size, so
        // padding from the pitch would be refused. X8R8G8B8 is stored as GL_RGB8 so that its
        // unused byte is dropped and alpha reads as 1.
        if (compressed != 0)
            glCompressedTexImage2D(GL_TEXTURE_2D, GLint(level), compressed, GLsizei(desc.Width), GLsizei(desc.Height),
                                   0, GLsizei(packed.size()), packed.data());
        else
            glTexImage2D(GL_TEXTURE_2D, GLint(level), top.Format == D3DFMT_X8R8G8B8 ? GL_RGB8 : GL_RGBA8,
                         GLsizei(desc.Width), GLsizei(desc.Height), 0, GL_BGRA, GL_UNSIGNED_BYTE, packed.data());
    }
    // Ends the chain at the last level the scene had. With three levels the limit is 2; without it
    // GL would expect levels down to 1 x 1 and treat a shorter chain as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels) - 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Also catches a driver that refuses the compressed format. An error left over from an earlier
    // call counts here too. Returning 0 makes TextureFor fall back on the image file.
    if (!ok || glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return 0;
    }
    ownedTextures.push_back(name);
    ++sceneTexturesCopied;
    if (compressed != 0)
        ++compressedTextures;
    return name;
}

// Gives a texture that can be bound in every case: white stands in for no index, an index out of
// range, or an image that could not be had, and leaves the material's colour unchanged when
// multiplied. The scene's textures are copied on first use, so those no copied mesh refers to cost
// nothing.
unsigned PlainGlRenderer::TextureFor(Scene& scene, std::int32_t textureIndex)
{
    if (textureIndex < 0 || DWORD(textureIndex) >= scene.TextureCount())
        return whiteTexture;
    const DWORD i = DWORD(textureIndex);
    if (!textureTried[i]) {
        // Set before the attempt, because 0 in textures means both untried and failed. A missing
        // file is thus looked for once, not once for each range that uses it.
        textureTried[i] = true;
        IDirect3DTexture9* stored = scene.Texture(i)->texture;
        // Other kinds of work skip the stored texture and decode the image file even when the
        // scene has one.
        if (work == PlainWork::LikeScene && stored != nullptr)
            textures[i] = CopySceneTexture(*stored);
        if (textures[i] == 0) {
            std::string folder = scene.Folder() != nullptr ? scene.Folder() : "";
            textures[i] = LoadImage(folder + scene.Texture(i)->name);
        }
    }
    return textures[i] != 0 ? textures[i] : whiteTexture;
}

// Copies one mesh, as detailed as it is at this moment, into GL buffers and turns its attribute
// table into a list of draws. The progressive mesh is preferred and the ordinary one used only
// where there is none. All failures come before the first GL object is made, so out then holds
// nothing to release.
bool PlainGlRenderer::CopyMesh(Scene& scene, SceneMesh& source, const D3DXMATRIX& world, bool isSky, MeshBuffers& out,
                               std::string& problem)
{
    ID3DXBaseMesh* drawing = source.ProgressiveMesh();
    ID3DXMesh* plain = nullptr;
    if (drawing == nullptr) {
        // This pointer comes with a reference that has to be released on the ways out, whereas the
        // progressive mesh is only borrowed. plain therefore stays null in the progressive case.
        plain = source.MeshWithReference();
        drawing = plain;
    }
    if (drawing == nullptr) {
        problem = "a placed mesh has nothing to draw";
        return false;
    }
    const DWORD vertices = drawing->GetNumVertices();
    const DWORD faces = drawing->GetNumFaces();
    const DWORD stride = drawing->GetNumBytesPerVertex();
    const bool wide = (drawing->GetOptions() & D3DXMESH_32BIT) != 0;
    DWORD rangeCount = 0;
    // Asked twice: first without an array for the number of ranges, then again to fill an array of
    // that size.
    drawing->GetAttributeTable(nullptr, &rangeCount);
    std::vector<D3DXATTRIBUTERANGE> table(rangeCount);
    drawing->GetAttributeTable(table.data(), &rangeCount);
    // Only an ID3DXMesh lets its attribute ids be locked, so a progressive mesh with an empty
    // table gets no ranges.
    if (table.empty() && plain != nullptr)
        table = RangesFromAttributes(*plain);

    void* vertexData = nullptr;
    void* indexData = nullptr;
    // The offsets 0, 12 and 24 set below hold only for SceneVertex, so another stride is turned
    // away before anything is locked.
    if (stride != sizeof(SceneVertex) || FAILED(drawing->LockVertexBuffer(D3DLOCK_READONLY, &vertexData)) ||
        FAILED(drawing->LockIndexBuffer(D3DLOCK_READONLY, &indexData))) {
        if (plain != nullptr)
            plain->Release();
        problem = "a mesh's buffers cannot be read";
        return false;
    }
    glGenVertexArrays(1, &out.vertexArray);
    // Bound before the buffers because it records the index buffer and the attribute pointers;
    // DrawMesh then needs this one bind to have them all back.
    glBindVertexArray(out.vertexArray);
    glGenBuffers(1, &out.vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, out.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices) * stride, vertexData, GL_STATIC_DRAW);
    glGenBuffers(1, &out.indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, out.indexBuffer);
    // Three indices a face: 1000 faces take 6000 bytes with 16-bit indices and 12 000 with 32-bit
    // ones.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(faces) * 3 * (wide ? 4 : 2), indexData, GL_STATIC_DRAW);
    // glBufferData has copied both arrays by now, so the pointers may go.
    drawing->UnlockIndexBuffer();
    drawing->UnlockVertexBuffer();
    glEnableVertexAttribArray(kPosition);
    // Each pointer refers to the buffer bound to GL_ARRAY_BUFFER at the time of the call. Position
    // and normal are three floats each, which puts the normal at byte 12 and the texture
    // coordinates at byte 24.
    glVertexAttribPointer(kPosition, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(kNormal);
    glVertexAttribPointer(kNormal, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(kTexcoord);
    glVertexAttribPointer(kTexcoord, 2, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<void*>(24));
    glBindVertexArray(0);

    out.world = world;
    out.indexType = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    out.indexSize = wide ? 4 : 2;
    for (const D3DXATTRIBUTERANGE& range : table) {
        if (range.FaceCount == 0)
            continue;
        // Faces become indices by a factor of three: a range of 4 faces from face 10 starts at
        // index 30 and has 12. Texture and material start as defaults for the cases below that
        // find nothing better.
        Range r = {range.FaceStart * 3, range.FaceCount * 3, whiteTexture, scene.DefaultMaterial()};
        // This white lasts only for the sky, whose image should show unchanged; the other branch
        // replaces the whole material.
        r.material.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
        if (isSky) {
            // The sky's groups carry their own image; find its name in the scene's table.
            MeshAttribute* records = source.AttributeRecords();
            // The textures are compared by pointer. If none matches, the range stays white.
            if (records != nullptr && range.AttribId < source.AttributeCount())
                for (DWORD t = 0; t < scene.TextureCount(); ++t)
                    if (scene.Texture(t)->texture == records[range.AttribId].texture)
                        r.texture = TextureFor(scene, std::int32_t(t));
        } else {
            if (range.AttribId >= scene.AttributeCount())
                continue;  // the scene offers no such id, so draws nothing of it
            // The entry turns the mesh's attribute id into places in the scene's tables. A
            // negative material index means none was given.
            const AttributeEntry& entry = scene.Attribute(range.AttribId);
            r.material =
                entry.materialIndex >= 0 ? scene.Material(DWORD(entry.materialIndex)) : scene.DefaultMaterial();
            r.texture = TextureFor(scene, entry.textureIndex);
        }
        out.ranges.push_back(r);
        // Draw issues every stored range once, so these sums, sky included, are also the figures
        // for one frame.
        triangles += range.FaceCount;
        ++drawCalls;
    }
    if (plain != nullptr)
        plain->Release();
    return true;
}

// Takes the first lights up to kMaxLights and leaves out the rest. The scene-like shader declares
// its arrays with 8 elements, so the two limits belong together.
void PlainGlRenderer::CopyLights(Scene& scene)
{
    lightCount = 0;
    for (DWORD i = 0; i < scene.LightCount() && lightCount < kMaxLights; ++i)
        lights[lightCount++] = scene.Light(i);
}

// The order matters: the context comes before any GL call, the white texture and the two texture
// tables before the meshes, because CopyMesh hands out textures through TextureFor. After false
// the object is only fit to be destroyed; calling Build a second time would overwrite names that
// still need deleting.
bool PlainGlRenderer::Build(Scene& scene, HWND newWindow, int newWidth, int newHeight, PlainWork newWork,
                            std::string& problem)
{
    window = newWindow;
    work = newWork;
    width = newWidth;
    height = newHeight;
    if (!gl_window::MakeCurrent(window)) {
        problem = "the window's context cannot be made current";
        return false;
    }
    // Created once the context is current, and it puts the device's state back on the early
    // returns too.
    GlStateGuard guard;
    if (!BuildProgram(problem))
        return false;

    // The frame is drawn in its own framebuffer, so its size need not be the window's and
    // ReadPixels does not depend on what the window shows.
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        problem = "framebuffer incomplete";
        return false;
    }

    // A single texel is a full mip chain by itself, so this texture is complete under the
    // mipmapped samplers without further levels.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &whiteTexture);
    glBindTexture(GL_TEXTURE_2D, whiteTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glBindTexture(GL_TEXTURE_2D, 0);
    // A bound sampler overrides the texture's own filter and wrap settings, which is why the
    // copied textures set neither. The sky is clamped so that filtering at an image's edge does
    // not pull in the opposite edge.
    glGenSamplers(1, &repeatSampler);
    glGenSamplers(1, &clampSampler);
    for (GLuint sampler : {repeatSampler, clampSampler}) {
        const GLint wrap = sampler == repeatSampler ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrap);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrap);
    }
    // Both tables have one entry for each scene texture and are indexed alike by TextureFor.
    textures.assign(scene.TextureCount(), 0);
    textureTried.assign(scene.TextureCount(), false);

    if (work == PlainWork::LikeScene)
        CopyLights(scene);
    // The sun: the first directional light, else straight down.
    for (DWORD i = 0; work == PlainWork::Sunlit && i < scene.LightCount(); ++i) {
        // Only this first directional light counts; the break below ends the search, and point and
        // spot lights are passed over.
        const D3DLIGHT9& light = scene.Light(i);
        if (light.Type != D3DLIGHT_DIRECTIONAL)
            continue;
        const float length = std::sqrt(light.Direction.x * light.Direction.x + light.Direction.y * light.Direction.y +
                                       light.Direction.z * light.Direction.z);
        // The shader uses the direction as a unit vector without normalising it. A zero direction
        // cannot be scaled, so the one set beforehand remains, while the light's colours are still
        // taken.
        if (length > 0) {
            lightDirection[0] = light.Direction.x / length;
            lightDirection[1] = light.Direction.y / length;
            lightDirection[2] = light.Direction.z / length;
        }
        lightColour[0] = light.Diffuse.r;
        lightColour[1] = light.Diffuse.g;
        lightColour[2] = light.Diffuse.b;
        // Added to the ambient already in the member instead of replacing it, so a light with no
        // ambient leaves the base level as it was.
        ambient[0] += light.Ambient.r;
        ambient[1] += light.Ambient.g;
        ambient[2] += light.Ambient.b;
        break;
    }

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    if (scene.SkyMesh().FaceCount() > 0) {
        // The identity is only a placeholder, since Draw moves the sky to the eye before each use.
        if (!CopyMesh(scene, scene.SkyMesh(), identity, true, sky, problem))
            return false;
        hasSky = true;
    }
    for (DWORD i = 0; i < scene.ObjectCount(); ++i) {
        SceneObject* object = scene.Object(i);
        if (object == nullptr || object->mesh == nullptr)
            continue;
        // Added first and filled in place, so the destructor finds the buffers. Each object gets
        // its own copy, even where two objects share a mesh, because the world matrix is kept with
        // the buffers.
        meshes.emplace_back();
        if (!CopyMesh(scene, *object->mesh, object->world, false, meshes.back(), problem))
            return false;
    }
    // The comma expression stores the message and yields false, so the whole line is true only
    // when GL reports no error.
    return glGetError() == GL_NO_ERROR || (problem = "GL error while copying the scene", false);
}

// Writes to the program in use, so it may only be called between glUseProgram and the draw. The
// simple shader has no ambient, specular, emissive or power of its own, hence the early return.
void PlainGlRenderer::SetMaterialUniforms(const D3DMATERIAL9& material)
{
    float diffuse[4];
    SetColour(diffuse, material.Diffuse);
    glUniform4fv(uniformDiffuse, 1, diffuse);
    if (work != PlainWork::LikeScene)
        return;
    glUniform3f(uniformMaterialAmbient, material.Ambient.r, material.Ambient.g, material.Ambient.b);
    glUniform3f(uniformMaterialSpecular, material.Specular.r, material.Specular.g, material.Specular.b);
    glUniform3f(uniformMaterialEmissive, material.Emissive.r, material.Emissive.g, material.Emissive.b);
    glUniform1f(uniformMaterialPower, material.Power);
}

// Lights are given in world space; the shader lights in camera space, so they
// are carried there once a frame, as the device does when the view is set.
void PlainGlRenderer::SetLightUniforms(const D3DXMATRIX& view)
{
    // The arrays start at zero and are uploaded in full; elements from lightCount on are never
    // read, because the shader's loop stops there.
    GLint type[kMaxLights] = {};
    float position[kMaxLights][3] = {}, toward[kMaxLights][3] = {}, diffuse[kMaxLights][3] = {};
    float specular[kMaxLights][3] = {}, ambientColour[kMaxLights][3] = {}, reach[kMaxLights][4] = {};
    float cone[kMaxLights][3] = {};
    for (std::uint32_t i = 0; i < lightCount; ++i) {
        const D3DLIGHT9& light = lights[i];
        type[i] = GLint(light.Type);
        D3DXVECTOR3 p, d;
        const D3DXVECTOR3 worldPosition(light.Position.x, light.Position.y, light.Position.z);
        const D3DXVECTOR3 worldDirection(light.Direction.x, light.Direction.y, light.Direction.z);
        // The position takes the view's translation as well as its rotation; a direction must take
        // the rotation only.
        D3DXVec3TransformCoord(&p, &worldPosition, &view);
        D3DXVec3TransformNormal(&d, &worldDirection, &view);
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // One factor both normalises and turns the direction round, since the shader wants the way
        // towards the light: (0, -2, 0) has length 2 and scale -0.5, giving (0, 1, 0). A zero
        // direction stays zero instead of dividing by zero.
        const float scale = length > 0 ? -1.0f / length : 0.0f;
        // Rows here and names in targets below are matched by position, so a new property has to
        // go into the same place in both. Theta and Phi are full cone angles; halved and put
        // through the cosine they can be compared with the shader's dot product directly.
        const float values[][3] = {{p.x, p.y, p.z},
                                   {d.x * scale, d.y * scale, d.z * scale},
                                   {light.Diffuse.r, light.Diffuse.g, light.Diffuse.b},
                                   {light.Specular.r, light.Specular.g, light.Specular.b},
                                   {light.Ambient.r, light.Ambient.g, light.Ambient.b},
                                   {std::cos(light.Theta * 0.5f), std::cos(light.Phi * 0.5f), light.Falloff}};
        float(*targets[])[3] = {position, toward, diffuse, specular, ambientColour, cone};
        for (int t = 0; t < 6; ++t)
            std::memcpy(targets[t][i], values[t], sizeof(values[t]));
        // Copied apart from the table because it has four floats where the others have three.
        const float r[4] = {light.Range, light.Attenuation0, light.Attenuation1, light.Attenuation2};
        std::memcpy(reach[i], r, sizeof(r));
    }
    glUniform1i(uniformLightCount, GLint(lightCount));
    // The Direct3D type numbers are passed on as they are: 1 point, 2 spot, 3 directional, as the
    // shader tests them.
    glUniform1iv(uniformLightType, kMaxLights, type);
    glUniform3fv(uniformLightPosition, kMaxLights, &position[0][0]);
    glUniform3fv(uniformLightToward, kMaxLights, &toward[0][0]);
    glUniform3fv(uniformLightDiffuse, kMaxLights, &diffuse[0][0]);
    glUniform3fv(uniformLightSpecular, kMaxLights, &specular[0][0]);
    glUniform3fv(uniformLightAmbient, kMaxLights, &ambientColour[0][0]);
    glUniform4fv(uniformLightReach, kMaxLights, &reach[0][0]);
    glUniform3fv(uniformLightCone, kMaxLights, &cone[0][0]);
    glUniform3f(uniformGlobalAmbient, kViewerAmbient, kViewerAmbient, kViewerAmbient);
}

// Draws all ranges of one mesh. The caller must have the program in use, unit 0 active, a sampler
// bound and uLit set, since none of that is done here.
void PlainGlRenderer::DrawMesh(const MeshBuffers& mesh, const D3DXMATRIX& view, const D3DXMATRIX& viewProjection)
{
    D3DXMATRIX worldViewProjection;
    D3DXMatrixMultiply(&worldViewProjection, &mesh.world, &viewProjection);
    // Uploaded without transposing: GL reads the matrix's rows as columns, so matrix times column
    // vector in the shader gives what row vector times matrix gives in D3DX.
    glUniformMatrix4fv(uniformMatrix, 1, GL_FALSE, &worldViewProjection.m[0][0]);
    if (work == PlainWork::LikeScene) {
        // Normals go through the inverse transpose of world x view.
        D3DXMATRIX worldView, inverse, normalMatrix;
        D3DXMatrixMultiply(&worldView, &mesh.world, &view);
        glUniformMatrix4fv(uniformWorldView, 1, GL_FALSE, &worldView.m[0][0]);
        // A flattened world matrix has no inverse. The plain matrix is used then, so the normals
        // are approximate but still defined.
        if (D3DXMatrixInverse(&inverse, nullptr, &worldView) == nullptr)
            inverse = worldView;
        D3DXMatrixTranspose(&normalMatrix, &inverse);
        // Drops the fourth row and column, as translation must not touch a normal. The rows are
        // again read as columns by GL, which matches the matrices above.
        const float normal3[9] = {normalMatrix.m[0][0], normalMatrix.m[0][1], normalMatrix.m[0][2],
                                  normalMatrix.m[1][0], normalMatrix.m[1][1], normalMatrix.m[1][2],
                                  normalMatrix.m[2][0], normalMatrix.m[2][1], normalMatrix.m[2][2]};
        glUniformMatrix3fv(uniformNormalMatrix, 1, GL_FALSE, normal3);
    } else {
        glUniformMatrix4fv(uniformWorld, 1, GL_FALSE, &mesh.world.m[0][0]);
    }
    glBindVertexArray(mesh.vertexArray);
    // Material and texture are set anew for every range, even if equal to the last, so the number
    // of state changes follows the number of ranges.
    for (const Range& range : mesh.ranges) {
        SetMaterialUniforms(range.material);
        glBindTexture(GL_TEXTURE_2D, range.texture);
        // With a bound index buffer the last argument is a byte offset, not a pointer: first index
        // 30 with 2-byte indices gives 60.
        glDrawElements(GL_TRIANGLES, GLsizei(range.indexCount), mesh.indexType,
                       reinterpret_cast<void*>(std::size_t(range.firstIndex) * mesh.indexSize));
    }
}

// Renders one frame into the private framebuffer, sky first and then the meshes in scene order,
// without sorting or culling by view. It leaves the result there; Present or ReadPixels fetch it.
void PlainGlRenderer::Draw(const D3DXMATRIX& view, const D3DXMATRIX& projection, const D3DXVECTOR3& eye)
{
    GlStateGuard guard;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    // The device may have left any of these on. Scissor test and write masks also apply to
    // glClear, so they have to be set before it or parts of the last frame would remain.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(0x79 / 255.0f, 0xD3 / 255.0f, 1.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);  // the viewer culls counter-clockwise triangles
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    // Light values are the same for the whole frame and stay in the program, so they are sent
    // once, before the first mesh.
    if (work == PlainWork::LikeScene) {
        SetLightUniforms(view);
    } else {
        glUniform3fv(uniformLightDirection, 1, lightDirection);
        glUniform3fv(uniformLightColour, 1, lightColour);
        glUniform3fv(uniformAmbient, 1, ambient);
    }

    D3DXMATRIX viewProjection;
    // Combined once here, leaving one product with the world matrix for each mesh.
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    if (hasSky) {
        // Around the eye, behind everything: no depth written.
        D3DXMatrixTranslation(&sky.world, eye.x, eye.y + 1.3f, eye.z);
        glDepthMask(GL_FALSE);
        glUniform1i(uniformLit, 0);
        glBindSampler(0, clampSampler);
        DrawMesh(sky, view, viewProjection);
        // Writing depth must be on again before the meshes, or they would cover each other in
        // drawing order instead of by distance.
        glDepthMask(GL_TRUE);
    }
    // The sky left lighting off and the clamping sampler bound. The ground's texture coordinates
    // run past 1 and need the repeating one.
    glUniform1i(uniformLit, 1);
    glBindSampler(0, repeatSampler);
    for (const MeshBuffers& mesh : meshes)
        DrawMesh(mesh, view, viewProjection);
}

void PlainGlRenderer::Present()
{
    if (work == PlainWork::LikeScene) {
        // The window's own way, as the device ends its frame: the drawing stretched
        // over the client area, the chrome over it, the swap. The device's extra
        // blit that turns its rows over stays its own cost.
        gl_window::PresentFramebuffer(window, framebuffer, width, height, 0);
        return;
    }
    // Covers the swap as well, since it is destroyed only at the end of the method.
    GlStateGuard guard;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The client area starts at area.left and at the window's bottom row, because GL counts rows
    // upwards. The image is stretched to fit if the sizes differ.
    const gl_window::ClientArea area = gl_window::GetClientArea(window);
    glBlitFramebuffer(0, 0, width, height, area.left, 0, area.left + area.width, area.height, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    SDL_GL_SwapWindow(gl_window::SdlWindow(window));
}

// Returns the last drawn frame as RGBA, four bytes a pixel, top row first. It reads the private
// framebuffer, so it works whether or not the frame was presented, but the window's context must
// be current.
std::vector<std::uint8_t> PlainGlRenderer::ReadPixels() const
{
    GlStateGuard guard;
    std::vector<std::uint8_t> rows(std::size_t(width) * height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL's first row is the bottom one.
    std::vector<std::uint8_t> flipped(rows.size());
    const std::size_t rowBytes = std::size_t(width) * 4;
    // With a height of 480, output row 0 comes from GL's row 479 and output row 479 from row 0.
    for (int y = 0; y < height; ++y)
        std::memcpy(&flipped[std::size_t(y) * rowBytes], &rows[std::size_t(height - 1 - y) * rowBytes], rowBytes);
    return flipped;
}
