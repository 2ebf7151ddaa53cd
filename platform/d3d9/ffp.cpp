/*
 * Turns an FfpKey into a linked GL program by pasting GLSL text together and compiling it.
 * FfpCache::Get is the way in: on a miss it runs both generators on the same key, compiles and
 * links the results, looks up the uniform locations and stores the outcome, failures included. The
 * two shader texts meet in vColor0, vColor1 and vTexcoord, so a change to those in one generator
 * has to be made in the other. Compiling, linking and clearing need the GL context current.
 */
#include "platform/d3d9/ffp.h"

#include <cstdio>
#include <vector>

#include "platform/d3d9/gl.h"
#include "platform/d3d9types.h"

namespace d3d9gl {

namespace {

// The value is passed eight times so that a format may repeat its %d up to eight times; printf
// ignores surplus arguments. A result longer than 255 characters is cut off.
void Append(std::string& s, const char* format, int value)
{
    char line[256];
    std::snprintf(line, sizeof(line), format, value, value, value, value, value, value, value, value);
    s += line;
}

// Picks the GLSL operand for one material term. The vertex attribute is named without checking
// that the vertex format supplies it, so the key must already have fallen back to Material where
// it does not.
const char* SourceExpression(ColourSource source, const char* material)
{
    switch (source) {
    case ColourSource::Diffuse: return "aDiffuse";
    case ColourSource::Specular: return "aSpecular";
    default: return material;
    }
}

// One light's contribution, evaluated in camera space as Direct3D 9 documents:
// attenuation and spot factor scale the ambient, diffuse and specular terms; a
// point or spot light beyond its range adds nothing.
void AppendLight(std::string& s, int slot, LightKind kind, bool specular)
{
    // b: the first of this light's vec4 slots in uLights.
    s += "    {\n        const int b = " + std::to_string(slot) + " * " + std::to_string(kLightVectors) + ";\n";
    // Slot +4 is used directly as L, so it must hold a unit vector from the surface towards the
    // light, not the direction in which the light travels.
    if (kind == LightKind::Directional) {
        s += "        vec3 L = uLights[b + 4].xyz;\n"
             "        float atten = 1.0;\n";
    } else {
        // Slot +3 holds the position with the range in w, slot +5 the three attenuation factors.
        // With factors (1, 0.5, 0) and d = 2, denom is 2 and atten 0.5. A light exactly at the
        // vertex gets a fixed L instead of a division by zero, and a denom of 0 or less leaves the
        // light unattenuated.
        s += "        vec3 toLight = uLights[b + 3].xyz - P;\n"
             "        float d = length(toLight);\n"
             "        vec3 L = d > 0.0 ? toLight / d : vec3(0.0, 0.0, -1.0);\n"
             "        vec3 a = uLights[b + 5].xyz;\n"
             "        float denom = a.x + a.y * d + a.z * d * d;\n"
             "        float atten = d > uLights[b + 3].w ? 0.0 : (denom > 0.0 ? 1.0 / denom : 1.0);\n";
        if (kind == LightKind::Spot) {
            // The cone vector holds the inner cosine in x, the outer in y and the falloff exponent
            // in z. With x = 0.9, y = 0.8, z = 1 and rho = 0.85 the factor is 0.5; above x it
            // stays 1, at or below y it is 0. As L points to the light, slot +4 must point back
            // towards it too.
            s += "        float rho = dot(uLights[b + 4].xyz, L);\n"
                 "        vec3 cone = uLights[b + 6].xyz;\n"
                 "        float spot = 1.0;\n"
                 "        if (rho <= cone.y) spot = 0.0;\n"
                 "        else if (rho <= cone.x) spot = pow(clamp((rho - cone.y) / max(cone.x - cone.y, 1e-6), 0.0, "
                 "1.0), cone.z);\n"
                 "        atten *= spot;\n";
        }
    }
    // Ambient is scaled by atten alone, so surfaces facing away still receive it. N, P and the
    // three sums are locals of the generated main and must be declared before this block.
    s += "        float NdotL = max(dot(N, L), 0.0);\n"
         "        ambientSum += atten * uLights[b + 2].rgb;\n"
         "        diffuseSum += atten * NdotL * uLights[b + 0].rgb;\n";
    if (specular) {
        // E is declared only when the key enables specular, so the flag passed here has to be that
        // same one. The 1e-30 floor keeps pow away from a base of 0, which GLSL leaves undefined
        // for an exponent of 0.
        s += "        if (NdotL > 0.0) {\n"
             "            vec3 H = normalize(E + L);\n"
             "            specularSum += atten * pow(max(dot(N, H), 1e-30), uMaterial[4].x) * uLights[b + 1].rgb;\n"
             "        }\n";
    }
    s += "    }\n";
}

// A texture stage argument as a vec4 expression.
std::string Argument(unsigned arg, bool textured)
{
    std::string base;
    // Stage 0 has no stage before it, so CURRENT means the interpolated diffuse colour.
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
    case D3DTA_CURRENT: base = "vColor0"; break;
    case D3DTA_TEXTURE: base = textured ? "texel" : "vColor0"; break;
    case D3DTA_TFACTOR: base = "uTextureFactor"; break;
    case D3DTA_SPECULAR: base = "vColor1"; break;
    case D3DTA_CONSTANT: base = "vec4(1.0)"; break;
    default: base = "vec4(0.0)"; break;
    }
    // Replication has to come before the complement: with both flags on a texture argument of
    // alpha 0.25, each channel becomes 1 - 0.25 = 0.75.
    if (arg & D3DTA_ALPHAREPLICATE)
        base = "vec4((" + base + ").a)";
    if (arg & D3DTA_COMPLEMENT)
        base = "(vec4(1.0) - " + base + ")";
    return base;
}

// Builds one combiner expression for the channels in swz, "rgb" or "a", so colour and alpha can
// use different operations. Operands are parenthesised before the swizzle because they may be
// compound. Results can leave 0..1, as 0.9 * 0.5 * 4 = 1.8 does; the fragment shader clamps them
// afterwards.
std::string Operation(unsigned op, const std::string& a1, const std::string& a2, const char* swz)
{
    const std::string x = "(" + a1 + ")." + swz;
    const std::string y = "(" + a2 + ")." + swz;
    switch (op) {
    case D3DTOP_SELECTARG1: return x;
    case D3DTOP_SELECTARG2: return y;
    case D3DTOP_MODULATE2X: return "(" + x + " * " + y + " * 2.0)";
    case D3DTOP_MODULATE4X: return "(" + x + " * " + y + " * 4.0)";
    case D3DTOP_ADD: return "(" + x + " + " + y + ")";
    case D3DTOP_ADDSIGNED: return "(" + x + " + " + y + " - 0.5)";
    case D3DTOP_ADDSIGNED2X: return "((" + x + " + " + y + " - 0.5) * 2.0)";
    case D3DTOP_SUBTRACT: return "(" + x + " - " + y + ")";
    case D3DTOP_ADDSMOOTH: return "(" + x + " + " + y + " - " + x + " * " + y + ")";
    default: return "(" + x + " * " + y + ")";  // MODULATE and anything not emulated
    }
}

// Gives the condition under which a fragment is kept. The names a and r are locals that
// GenerateFragmentShader must declare before using the text.
const char* CompareExpression(unsigned func)
{
    switch (func) {
    case D3DCMP_NEVER: return "false";
    case D3DCMP_LESS: return "a < r";
    case D3DCMP_EQUAL: return "a == r";
    case D3DCMP_LESSEQUAL: return "a <= r";
    case D3DCMP_GREATER: return "a > r";
    case D3DCMP_NOTEQUAL: return "a != r";
    case D3DCMP_GREATEREQUAL: return "a >= r";
    default: return "true";
    }
}

// Returns a shader object that the caller must delete, or 0 after printing the log, in which case
// the object is already gone.
unsigned Compile(GLenum type, const std::string& source)
{
    const GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        std::fprintf(stderr, "d3d9: generated shader rejected: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// Writes the position, then the texture coordinate, then the colours, with an early return for
// unlit vertices. The attribute locations in the text must agree with AttributeSlot, and the
// uniform names with the lookups in FfpCache::Get.
std::string GenerateVertexShader(const FfpKey& key)
{
    const char* interpolation = key.flatShading ? "flat " : "";
    std::string s = "#version 330 core\n";
    s += "layout(location = 0) in vec4 aPosition;\n"
         "layout(location = 1) in vec3 aNormal;\n"
         "layout(location = 2) in vec4 aDiffuse;\n"
         "layout(location = 3) in vec4 aSpecular;\n"
         "layout(location = 4) in vec4 aTexcoord;\n"
         "uniform mat4 uWorldView;\n"
         "uniform mat4 uWorldViewProj;\n"
         "uniform mat3 uNormalMatrix;\n"
         "uniform vec4 uPixelAdjust;\n"
         "uniform vec4 uViewportRect;\n"
         "uniform vec4 uMaterial[5];\n"
         "uniform vec4 uGlobalAmbient;\n";
    // The array has 8 * 7 = 56 elements; light slot 2 starts at element 14.
    Append(s, "uniform vec4 uLights[%d];\n", kMaxLights * kLightVectors);
    s += std::string(interpolation) + "out vec4 vColor0;\n";
    s += std::string(interpolation) + "out vec4 vColor1;\n";
    s += "out vec2 vTexcoord;\n"
         "void main() {\n";
    // The first branch undoes the viewport transform. For a viewport at x = 0 and 640 wide, x =
    // 319.5 gives 320 / 640 * 2 - 1 = 0, the centre. Multiplying by w cancels GL's later divide
    // while keeping interpolation perspective-correct.
    if (key.pretransformed) {
        // Screen-space vertices: integer coordinates are pixel centres, as in Direct3D.
        s += "    float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;\n"
             "    vec2 ndc = vec2((aPosition.x + 0.5 - uViewportRect.x) / uViewportRect.z * 2.0 - 1.0,\n"
             "                    (aPosition.y + 0.5 - uViewportRect.y) / uViewportRect.w * 2.0 - 1.0);\n"
             "    gl_Position = vec4(ndc * w, (2.0 * aPosition.z - 1.0) * w, w);\n";
    } else {
        // Direct3D clip space keeps 0 <= z <= w and puts pixel centres on integers; the
        // back buffer holds Direct3D's top row first, so y is turned over.
        s += "    vec4 c = uWorldViewProj * vec4(aPosition.xyz, 1.0);\n"
             "    gl_Position = vec4(c.x + c.w * uPixelAdjust.x, c.w * uPixelAdjust.y - c.y, 2.0 * c.z - c.w, c.w);\n";
    }
    // Written in both cases because the fragment shader reads vTexcoord whenever it samples, and
    // an unwritten output would be undefined.
    s += key.hasTexcoord ? "    vTexcoord = aTexcoord.xy;\n" : "    vTexcoord = vec2(0.0);\n";

    // Pretransformed vertices skip lighting even if the key asks for it. Missing colours default
    // to white diffuse and black specular, which leave a modulated texture and the specular add
    // unchanged.
    const bool lit = key.lighting && !key.pretransformed;
    if (!lit) {
        s += key.hasDiffuse ? "    vColor0 = aDiffuse;\n" : "    vColor0 = vec4(1.0);\n";
        s += key.hasSpecular ? "    vColor1 = aSpecular;\n" : "    vColor1 = vec4(0.0);\n";
        s += "}\n";
        return s;
    }
    s += std::string("    vec4 Cd = ") + SourceExpression(key.diffuseSource, "uMaterial[0]") + ";\n";
    s += std::string("    vec4 Ca = ") + SourceExpression(key.ambientSource, "uMaterial[1]") + ";\n";
    s += std::string("    vec4 Cs = ") + SourceExpression(key.specularSource, "uMaterial[2]") + ";\n";
    s += std::string("    vec4 Ce = ") + SourceExpression(key.emissiveSource, "uMaterial[3]") + ";\n";
    s += "    vec3 ambientSum = vec3(0.0);\n"
         "    vec3 diffuseSum = vec3(0.0);\n"
         "    vec3 specularSum = vec3(0.0);\n";
    // With no active light the sums stay 0, so P, N and E need not be generated.
    bool anyLight = false;
    for (LightKind kind : key.lights)
        anyLight = anyLight || kind != LightKind::None;
    if (anyLight) {
        s += "    vec3 P = (uWorldView * vec4(aPosition.xyz, 1.0)).xyz;\n";
        // Without a normal every dot product is 0: only ambient and emissive remain.
        s += key.hasNormal ? "    vec3 N = uNormalMatrix * aNormal;\n" : "    vec3 N = vec3(0.0);\n";
        // The floor leaves a zero normal at zero rather than producing NaN.
        if (key.hasNormal && key.normalizeNormals)
            s += "    N *= inversesqrt(max(dot(N, N), 1e-30));\n";
        // The local viewer aims E from the vertex to the camera at the origin; otherwise one fixed
        // direction serves all vertices, as the camera looks along +z.
        if (key.specularEnable)
            s += key.localViewer ? "    vec3 E = -P * inversesqrt(max(dot(P, P), 1e-30));\n"
                                 : "    vec3 E = vec3(0.0, 0.0, -1.0);\n";
        // A light keeps its index when earlier ones are None, so the uniform array must be filled
        // by slot and not packed.
        for (int i = 0; i < kMaxLights; ++i)
            if (key.lights[i] != LightKind::None)
                AppendLight(s, i, key.lights[i], key.specularEnable);
    }
    // Alpha comes from the diffuse source alone, so lights do not alter it. For one channel, Ce
    // 0.1, Ca 0.5 with total ambient 0.2, and Cd 0.8 with diffuseSum 0.5 give 0.1 + 0.1 + 0.4 =
    // 0.6.
    s += "    vColor0.rgb = clamp(Ce.rgb + Ca.rgb * (uGlobalAmbient.rgb + ambientSum) + Cd.rgb * diffuseSum, 0.0, "
         "1.0);\n"
         "    vColor0.a = clamp(Cd.a, 0.0, 1.0);\n";
    s += key.specularEnable ? "    vColor1 = vec4(clamp(Cs.rgb * specularSum, 0.0, 1.0), 0.0);\n"
                            : "    vColor1 = vec4(0.0);\n";
    s += "}\n";
    return s;
}

// Runs the stage 0 combiner, then the specular add, then the alpha test. The flat qualifier comes
// from the same key field as in the vertex shader, which keeps the two declarations matching.
std::string GenerateFragmentShader(const FfpKey& key)
{
    const char* interpolation = key.flatShading ? "flat " : "";
    std::string s = "#version 330 core\n";
    s += std::string(interpolation) + "in vec4 vColor0;\n";
    s += std::string(interpolation) + "in vec4 vColor1;\n";
    s += "in vec2 vTexcoord;\n"
         "uniform sampler2D uTexture0;\n"
         "uniform vec4 uTextureFactor;\n"
         "uniform float uAlphaRef;\n"
         "out vec4 fragColor;\n"
         "void main() {\n";
    // Stage 0 without a texture passes the diffuse colour on, for colour and alpha.
    if (!key.textured || key.colourOp == D3DTOP_DISABLE) {
        s += "    vec4 result = vColor0;\n";
    } else {
        const bool textured = key.textured != 0;
        s += "    vec4 texel = texture(uTexture0, vTexcoord);\n";
        const std::string c1 = Argument(key.colourArg1, textured), c2 = Argument(key.colourArg2, textured);
        const std::string a1 = Argument(key.alphaArg1, textured), a2 = Argument(key.alphaArg2, textured);
        s += "    vec4 result;\n";
        s += "    result.rgb = " + Operation(key.colourOp, c1, c2, "rgb") + ";\n";
        // Disabling only the alpha operation keeps the diffuse alpha while colour is still
        // combined.
        if (key.alphaOp == D3DTOP_DISABLE)
            s += "    result.a = vColor0.a;\n";
        else
            s += "    result.a = " + Operation(key.alphaOp, a1, a2, "a") + ";\n";
        // Clamping before the specular add matters: a negative SUBTRACT result would otherwise
        // swallow part of the highlight.
        s += "    result = clamp(result, 0.0, 1.0);\n";
    }
    // Specular is added after the texture stages, alpha untouched.
    if (key.specularEnable)
        s += "    result.rgb = clamp(result.rgb + vColor1.rgb, 0.0, 1.0);\n";
    if (key.alphaTest != 0 && key.alphaTest != D3DCMP_ALWAYS) {
        // Alpha is rounded to a whole number from 0 to 255, so 0.5 becomes 128 and EQUAL can match
        // exactly. uAlphaRef therefore has to be on the 0..255 scale.
        s += "    float a = floor(result.a * 255.0 + 0.5);\n"
             "    float r = uAlphaRef;\n";
        s += std::string("    if (!(") + CompareExpression(key.alphaTest) + ")) discard;\n";
    }
    s += "    fragColor = result;\n"
         "}\n";
    return s;
}

// Frees the records without any GL call, so Clear must have run with the context current if the
// programs are to be deleted.
FfpCache::~FfpCache()
{
    // Programs die with the GL context when the device could not make it current.
}

// Pointers handed out by Get dangle after this. Entries with program 0 are remembered failures and
// own nothing in GL.
void FfpCache::Clear()
{
    for (auto& entry : programs_)
        if (entry.second->program != 0)
            glDeleteProgram(entry.second->program);
    programs_.clear();
}

// The returned pointer stays valid while the map grows, because the map holds unique_ptrs. A first
// build leaves the new program bound, whereas a hit does not touch the binding, so callers cannot
// rely on either state.
FfpProgram* FfpCache::Get(const FfpKey& key)
{
    auto found = programs_.find(key);
    if (found != programs_.end())
        return found->second->program != 0 ? found->second.get() : nullptr;

    auto entry = std::make_unique<FfpProgram>();
    const unsigned vs = Compile(GL_VERTEX_SHADER, GenerateVertexShader(key));
    const unsigned fs = Compile(GL_FRAGMENT_SHADER, GenerateFragmentShader(key));
    if (vs != 0 && fs != 0) {
        const GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok) {
            entry->program = program;
        } else {
            char log[2048];
            glGetProgramInfoLog(program, sizeof(log), nullptr, log);
            std::fprintf(stderr, "d3d9: generated program rejected: %s\n", log);
            glDeleteProgram(program);
        }
    }
    // Deleting the shaders after linking is fine: GL keeps an attached shader until its program
    // goes.
    if (vs != 0)
        glDeleteShader(vs);
    if (fs != 0)
        glDeleteShader(fs);
    // Taken before the move below empties entry.
    FfpProgram* program = entry.get();
    // Failures are stored as well, so a rejected key is not compiled and logged again at each
    // request.
    programs_.emplace(key, std::move(entry));
    if (program->program == 0)
        return nullptr;

    const GLuint p = program->program;
    // A uniform the linker dropped, such as uLights in an unlit program, gets location -1, which
    // glUniform calls silently ignore.
    program->worldView = glGetUniformLocation(p, "uWorldView");
    program->worldViewProj = glGetUniformLocation(p, "uWorldViewProj");
    program->normalMatrix = glGetUniformLocation(p, "uNormalMatrix");
    program->pixelAdjust = glGetUniformLocation(p, "uPixelAdjust");
    program->viewportRect = glGetUniformLocation(p, "uViewportRect");
    program->lights = glGetUniformLocation(p, "uLights");
    program->material = glGetUniformLocation(p, "uMaterial");
    program->globalAmbient = glGetUniformLocation(p, "uGlobalAmbient");
    program->textureFactor = glGetUniformLocation(p, "uTextureFactor");
    program->alphaRef = glGetUniformLocation(p, "uAlphaRef");
    program->sampler = glGetUniformLocation(p, "uTexture0");
    // glUniform1i writes to the bound program, so the bind must come first. The sampler stays on
    // unit 0 from then on.
    glUseProgram(p);
    if (program->sampler >= 0)
        glUniform1i(program->sampler, 0);
    return program;
}

}  // namespace d3d9gl
