// One Mesh object into triangles over a single FVF vertex stream.
//
// Positions come per file vertex; MeshNormals has its own per-corner indices, so a file
// vertex used with different normals is split: the file's vertices keep indices
// 0..nVertices-1 and the extra copies follow in first-use order. Texture coordinates,
// colours and skin weights are per file vertex and are carried to the copies.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/d3dx/xfile/xfile_adjacency.h"
#include "platform/d3dx/xfile/xfile_model.h"

namespace xfile {
namespace {

using meshbuild::BuildAdjacency;
using meshbuild::PointRepresentatives;
using meshbuild::SparePool;

constexpr std::uint32_t kUnset = 0xFFFFFFFFu;

// A cursor over an object's integer queue that never reads past its end.
struct IntCursor {
    const std::vector<std::uint32_t>& v;
    std::size_t at = 0;
    bool ok = true;
    std::uint32_t Next()
    {
        if (at >= v.size()) {
            ok = false;
            return 0;
        }
        return v[at++];
    }
};

const XObject* FirstChild(const XFileData& file, const XObject& parent, std::string_view type)
{
    for (const XChild& c : parent.children) {
        const XObject* o = c.object ? c.object.get() : file.Resolve(c);
        if (o != nullptr && o != &parent && o->IsType(type))
            return o;
    }
    return nullptr;
}

D3DCOLOR ToColor(const float* rgba)
{
    auto channel = [](float f) {
        if (!(f > 0.0f))
            return 0u;
        if (f >= 1.0f)
            return 255u;
        return static_cast<unsigned>(f * 255.0f + 0.5f);
    };
    return (channel(rgba[3]) << 24) | (channel(rgba[0]) << 16) | (channel(rgba[1]) << 8) | channel(rgba[2]);
}

void ReadEffectInstance(const XObject& object, EffectInstanceData& effect)
{
    effect.present = true;
    if (!object.strings.empty())
        effect.filename = object.strings[0];
    for (const XChild& c : object.children) {
        if (!c.object)
            continue;
        const XObject& p = *c.object;
        EffectDefaultData d;
        if (p.strings.empty())
            continue;
        d.name = p.strings[0];
        if (p.IsType("EffectParamDWord") && !p.ints.empty()) {
            d.type = D3DXEDT_DWORD;
            d.value.resize(4);
            std::memcpy(d.value.data(), &p.ints[0], 4);
        } else if (p.IsType("EffectParamFloats")) {
            d.type = D3DXEDT_FLOATS;
            d.value.resize(p.floats.size() * sizeof(float));
            if (!p.floats.empty())
                std::memcpy(d.value.data(), p.floats.data(), d.value.size());
        } else if (p.IsType("EffectParamString") && p.strings.size() >= 2) {
            d.type = D3DXEDT_STRING;
            d.value.assign(p.strings[1].begin(), p.strings[1].end());
            d.value.push_back(0);
        } else {
            continue;
        }
        effect.defaults.push_back(std::move(d));
    }
}

MaterialData ReadMaterial(const XFileData& file, const XObject& object)
{
    MaterialData m = DefaultMaterial();
    const std::vector<float>& f = object.floats;
    if (f.size() >= 11) {
        m.material.Diffuse = {f[0], f[1], f[2], f[3]};
        m.material.Power = f[4];
        m.material.Specular = {f[5], f[6], f[7], 1.0f};
        m.material.Emissive = {f[8], f[9], f[10], 1.0f};
        m.material.Ambient = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    for (const XChild& c : object.children) {
        const XObject* o = c.object ? c.object.get() : file.Resolve(c);
        if (o == nullptr)
            continue;
        if (o->IsType("TextureFilename") && !m.hasTexture && !o->strings.empty() && !o->strings[0].empty()) {
            m.hasTexture = true;
            m.textureFilename = o->strings[0];
        } else if (o->IsType("EffectInstance") && !m.effect.present) {
            ReadEffectInstance(*o, m.effect);
        }
    }
    return m;
}

// Per-face material ids of a MeshMaterialList: given for the first faces, the last one
// repeated after them; an id past the materials is broken data and falls back to 0.
struct FaceMaterials {
    const std::uint32_t* ids = nullptr;
    std::uint32_t count = 0;
    std::uint32_t materials = 1;
    std::uint32_t last = 0;

    std::uint32_t For(std::uint32_t face)
    {
        if (face < count) {
            std::uint32_t id = ids[face];
            last = id < materials ? id : 0;
        }
        return last;
    }
};

// Materials of the list, padded with the default material up to the count it declares.
FaceMaterials ReadMaterialList(const XFileData& file, const XObject& list, std::vector<MaterialData>& materials)
{
    IntCursor in{list.ints};
    std::uint32_t count = in.Next();
    std::uint32_t indexCount = in.Next();
    for (const XChild& c : list.children) {
        const XObject* o = c.object ? c.object.get() : file.Resolve(c);
        if (o != nullptr && o->IsType("Material") && materials.size() < count)
            materials.push_back(ReadMaterial(file, *o));
    }
    // A count larger than the materials given asks for more than the file holds: the
    // named ones are padded, but never beyond one per face index.
    std::uint64_t wanted = std::min<std::uint64_t>(count, std::uint64_t{indexCount} + materials.size());
    while (materials.size() < wanted)
        materials.push_back(DefaultMaterial());
    if (materials.empty())
        materials.push_back(DefaultMaterial());
    FaceMaterials fm;
    fm.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(indexCount, list.ints.size() - in.at));
    fm.ids = list.ints.data() + in.at;
    fm.materials = static_cast<std::uint32_t>(materials.size());
    return fm;
}

void ReadSkin(const XFileData& file, const XObject& mesh, std::uint32_t fileVertices, MeshData& out)
{
    (void)file;
    for (const XChild& c : mesh.children) {
        if (!c.object)
            continue;
        const XObject& o = *c.object;
        if (o.IsType("XSkinMeshHeader")) {
            out.hasSkin = true;
            continue;
        }
        if (!o.IsType("SkinWeights") || o.strings.empty() || o.ints.empty())
            continue;
        std::uint32_t n = o.ints[0];
        if (o.ints.size() < std::uint64_t{n} + 1 || o.floats.size() < std::uint64_t{n} + 16)
            continue;  // malformed weights are left out; they never fail the mesh
        SkinBoneData bone;
        bone.name = o.strings[0];
        for (std::uint32_t k = 0; k < n; ++k) {
            std::uint32_t v = o.ints[1 + k];
            if (v >= fileVertices)
                continue;
            bone.vertices.push_back(v);
            bone.weights.push_back(o.floats[k]);
        }
        std::memcpy(&bone.offset, &o.floats[n], sizeof(float) * 16);
        out.bones.push_back(std::move(bone));
        out.hasSkin = true;
    }
}

bool Fail(std::string* error, const std::string& what)
{
    if (error != nullptr)
        *error = what;
    return false;
}

}  // namespace

MaterialData DefaultMaterial()
{
    MaterialData m;
    m.material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m.material.Ambient = {0.0f, 0.0f, 0.0f, 0.0f};
    m.material.Specular = {0.0f, 0.0f, 0.0f, 1.0f};
    m.material.Emissive = {0.0f, 0.0f, 0.0f, 1.0f};
    m.material.Power = 0.0f;
    return m;
}

namespace {

// Parsed integer lists a build may take over once its triangles are made (null: keep):
// the mesh's, its normals' and its material list's (whose storage takes the ids).
struct ReleasableLists {
    std::vector<std::uint32_t>* lists[3] = {};

    void MoveTo(SparePool& pool)
    {
        for (std::vector<std::uint32_t>* l : lists)
            if (l != nullptr)
                pool.Add(std::move(*l));
    }
};

// Where a mesh's normals come from: per corner when the normal faces match the polygons,
// else per file vertex; none when they are neither.
struct NormalSource {
    const XObject* object = nullptr;
    const float* normals = nullptr;
    std::uint32_t count = 0;
    bool perCorner = false;
};

NormalSource FindNormals(const XFileData& file, const XObject& mesh, std::size_t facesAt, std::uint32_t vertexCount,
                         std::uint32_t faceCount)
{
    NormalSource n;
    n.object = FirstChild(file, mesh, "MeshNormals");
    if (n.object == nullptr || n.object->ints.size() < 2)
        return n;
    const std::vector<std::uint32_t>& ints = mesh.ints;
    const std::vector<std::uint32_t>& ni = n.object->ints;
    n.count = ni[0];
    if (n.object->floats.size() >= std::uint64_t{n.count} * 3)
        n.normals = n.object->floats.data();
    if (n.normals != nullptr && ni[1] == faceCount) {
        // Every normal face must have its polygon's corner count.
        n.perCorner = true;
        std::size_t at = facesAt, nat = 2;
        for (std::uint32_t f = 0; f < faceCount; ++f) {
            if (at >= ints.size() || nat >= ni.size() || ints[at] != ni[nat] || ni.size() - nat - 1 < ni[nat]) {
                n.perCorner = false;
                break;
            }
            at += 1 + std::size_t{ints[at]};
            nat += 1 + std::size_t{ni[nat]};
        }
    }
    if (!n.perCorner && n.normals != nullptr && n.count < vertexCount)
        n.normals = nullptr;  // neither per corner nor per vertex: left out
    return n;
}

// The vertices added where a corner's normal differs from the one its file vertex took first.
struct VertexSplit {
    std::vector<std::uint32_t> vertexNormal;  // per file vertex (per-corner normals only)
    std::vector<std::uint32_t> extraSource;   // per extra vertex: its file vertex
    std::vector<std::uint32_t> extraNormal;   // per extra vertex: its normal index
};

// Where each corner of the polygons goes in the vertex stream: its file vertex, or a copy
// of it made for a normal that differs from the one the vertex took first.
class CornerVertices {
public:
    CornerVertices(std::uint32_t vertexCount, const NormalSource& normals, VertexSplit& split)
        : vertexCount_(vertexCount), normalCount_(normals.count), perCorner_(normals.perCorner), split_(split)
    {
        if (perCorner_)
            split_.vertexNormal.assign(vertexCount, kUnset);
    }

    // The common triangle, three valid file vertices each keeping the normal it took first
    // (or taking its first): true with `out` set. Anything else is left to Resolve; what
    // this did stays as Resolve would do it again.
    template <bool kPerCorner>
    [[gnu::always_inline]] bool PlainTriangle(const std::uint32_t* v, const std::uint32_t* normal, std::uint32_t* out)
    {
        if (!((v[0] < vertexCount_) & (v[1] < vertexCount_) & (v[2] < vertexCount_)))
            return false;
        out[0] = v[0];
        out[1] = v[1];
        out[2] = v[2];
        if constexpr (kPerCorner) {
            if (!((normal[0] < normalCount_) & (normal[1] < normalCount_) & (normal[2] < normalCount_)))
                return false;
            for (int k = 0; k < 3; ++k) {
                std::uint32_t& taken = split_.vertexNormal[v[k]];
                if (taken != normal[k]) {
                    if (taken != kUnset)
                        return false;
                    taken = normal[k];
                }
            }
        }
        return true;
    }

    // The stream vertex of file vertex `v` with normal `normal` (read only per corner), or
    // the reason the corner is broken.
    const char* Resolve(std::uint32_t v, std::uint32_t normal, std::uint32_t& out)
    {
        if (v >= vertexCount_)
            return "face index out of range";
        out = v;
        if (!perCorner_)
            return nullptr;
        if (normal >= normalCount_)
            return "normal index out of range";
        std::uint32_t& taken = split_.vertexNormal[v];
        if (taken == kUnset || taken == normal) {
            taken = normal;
            return nullptr;
        }
        return Copy(v, normal, out);
    }

private:
    const char* Copy(std::uint32_t v, std::uint32_t normal, std::uint32_t& out)
    {
        std::uint64_t key = (std::uint64_t{v} << 32) | normal;
        auto found = copies_.find(key);
        if (found != copies_.end()) {
            out = found->second;
            return nullptr;
        }
        out = vertexCount_ + static_cast<std::uint32_t>(split_.extraSource.size());
        if (out >= 0xFFFFFFF0u)
            return "too many vertices";
        split_.extraSource.push_back(v);
        split_.extraNormal.push_back(normal);
        copies_.emplace(key, out);
        return nullptr;
    }

    std::uint32_t vertexCount_;
    std::uint32_t normalCount_;
    bool perCorner_;
    VertexSplit& split_;
    std::unordered_map<std::uint64_t, std::uint32_t> copies_;
};

// The triangles' attribute ids. Given the material list's own integers (a list only this
// build reads), the ids are written over them: triangle t's id lands at or before the
// list's id of the face it comes from (t <= face + 2, true of every triangle list), so
// no id is overwritten before it is read. A polygon that gets ahead, or a list shorter
// than the triangles, moves the ids written so far into an array of their own.
class AttributeIds {
public:
    AttributeIds(std::vector<DWORD>& out, std::vector<std::uint32_t>* list, std::size_t room) : out_(out), room_(room)
    {
        if (list != nullptr && list->size() > 2) {
            out_ = std::move(*list);
            inPlace_ = true;
            return;
        }
        out_.reserve(room);
    }
    AttributeIds(const AttributeIds&) = delete;
    AttributeIds& operator=(const AttributeIds&) = delete;

    [[gnu::always_inline]] void Put(std::uint32_t face, DWORD id)
    {
        if (inPlace_) {
            if (count_ <= std::size_t{face} + 2 && count_ < out_.size()) {
                out_[count_++] = id;
                return;
            }
            Leave();
        }
        out_.push_back(id);
    }
    // The ids made, and the list's storage given back where it held them elsewhere.
    void Finish()
    {
        if (inPlace_)
            out_.resize(count_);
    }

private:
    // The list's ids not yet read stay where they are (the material list reads them from
    // that storage, kept alive here).
    [[gnu::noinline]] void Leave()
    {
        std::vector<DWORD> own;
        own.reserve(std::max(room_, count_ + 1));
        own.assign(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(count_));
        kept_ = std::move(out_);
        out_ = std::move(own);
        inPlace_ = false;
    }

    std::vector<DWORD>& out_;
    std::vector<DWORD> kept_;
    std::size_t room_;
    std::size_t count_ = 0;
    bool inPlace_ = false;
};

// The polygons of `mesh` as a fan of triangles into out->indices and out->attributes,
// splitting vertices where per-corner normals ask for it.
// `ownIds`, when given, is the material list's storage, for the ids.
HRESULT MakeTriangles(const XObject& mesh, std::size_t facesAt, std::uint32_t vertexCount, std::uint32_t faceCount,
                      const NormalSource& normals, FaceMaterials faceMaterials, std::vector<std::uint32_t>* ownIds,
                      VertexSplit& split, MeshData* out, std::string* error, const std::string& where)
{
    const std::vector<std::uint32_t>& ints = mesh.ints;
    const bool perCorner = normals.perCorner;
    CornerVertices corners(vertexCount, normals, split);
    auto fail = [&](const char* what) { return Fail(error, where + what), D3DXERR_INVALIDDATA; };
    // Every triangle takes at least one face index of the file, so `ints` bounds the
    // triangles; the usual lists (no faces of fewer than three corners, nothing after the
    // faces) make exactly `triangleGuess` of them, and anything else grows the list.
    std::uint64_t cornerGuess = ints.size() - facesAt;
    std::uint64_t triangleGuess = cornerGuess > 3ull * faceCount ? cornerGuess - 3ull * faceCount : faceCount;
    std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(triangleGuess * 3, 0x3FFFFFFFull));
    IndexList& indices = out->indices;
    indices.Allocate(room);
    std::uint32_t* written = indices.data();
    std::size_t count = 0;
    AttributeIds attributes(out->attributes, ownIds, room / 3);

    // Normal faces are read only per corner; elsewhere the corner's own index stands in.
    const std::uint32_t* normalFaces = perCorner ? normals.object->ints.data() + 2 : nullptr;
    std::size_t at = facesAt;
    std::uint32_t f = 0;
    // Faces from f on that are triangles of plain corners, nearly every face of a large
    // mesh, with the bounds of the loop below checked once for the run: the face list holds
    // four integers a face, the normal faces were checked against it, and the storage has
    // room for as many triangles as the faces. It stops before any other face, which the
    // loop below takes (what a stopped triangle's corners did, that loop does again alike).
    auto plainRun = [&]<bool kPerCorner>() {
        std::size_t stop = std::min<std::size_t>(room, std::size_t{0x3FFFFFFFu} + 2);
        std::uint64_t faces =
            std::min<std::uint64_t>({faceCount - f, (ints.size() - at) / 4, stop > count ? (stop - count) / 3 : 0});
        const std::uint32_t last = f + static_cast<std::uint32_t>(faces);
        const std::uint32_t* list = ints.data();
        for (; f < last; ++f, at += 4, count += 3) {
            const std::uint32_t* face = list + at + 1;
            const std::uint32_t* normalFace = kPerCorner ? normalFaces + 1 : face;
            if (list[at] != 3 || !corners.PlainTriangle<kPerCorner>(face, normalFace, written + count))
                return;
            if constexpr (kPerCorner)
                normalFaces += 4;
            attributes.Put(f, faceMaterials.For(f));
        }
    };
    for (;; ++f) {
        if (perCorner)
            plainRun.template operator()<true>();
        else
            plainRun.template operator()<false>();
        if (f >= faceCount)
            break;
        if (at >= ints.size() || ints.size() - at - 1 < ints[at])
            return fail("face data missing");
        std::uint32_t n = ints[at];
        const std::uint32_t* face = ints.data() + at + 1;
        at += 1 + std::size_t{n};
        const std::uint32_t* normalFace = face;
        if (perCorner) {
            normalFace = normalFaces + 1;
            normalFaces += 1 + std::size_t{n};
        }
        std::uint32_t material = faceMaterials.For(f);
        std::uint32_t corner[3];
        for (std::uint32_t k = 0; k < n; ++k) {
            std::uint32_t outVertex = 0;
            if (const char* broken = corners.Resolve(face[k], normalFace[k], outVertex))
                return fail(broken);
            // Fan: (0,1,2), (0,2,3), ...
            if (k < 2) {
                corner[k] = outVertex;
                continue;
            }
            if (count >= 0x3FFFFFFFu)
                return fail("too many triangles");
            if (room - count < 3) {
                std::uint64_t most = std::min<std::uint64_t>(cornerGuess * 3, 0x3FFFFFFFull + 3);
                room = static_cast<std::size_t>(
                    std::max<std::uint64_t>(std::min<std::uint64_t>(room * 2ull, most), count + 3));
                indices.Allocate(room);
                written = indices.data();
            }
            corner[2] = outVertex;
            written[count] = corner[0];
            written[count + 1] = corner[1];
            written[count + 2] = corner[2];
            count += 3;
            attributes.Put(f, material);
            corner[1] = outVertex;
        }
    }
    indices.Truncate(count);
    attributes.Finish();
    return S_OK;
}

// Adjacency over positions: copies of a vertex, and equal positions, are one point. Where
// every vertex is a point of its own, the corners are their points already. `rep` goes
// back to the pool.
void MakeAdjacency(const IndexList& indices, std::vector<std::uint32_t>& rep, bool separatePoints,
                   const std::vector<std::uint32_t>& extraSource, std::uint32_t vertexCount,
                   std::vector<DWORD>& adjacency, SparePool& pool, std::uint32_t* cornerScratch)
{
    if (separatePoints && extraSource.empty()) {
        pool.Add(std::move(rep));
        BuildAdjacency(indices.data(), indices.size(), vertexCount, adjacency, pool, cornerScratch);
        return;
    }
    // The point of each triangle corner, appended into reserved storage (no zero-fill
    // pass before every element is written anyway).
    std::vector<std::uint32_t> points = pool.Take(indices.size());
    points.reserve(indices.size());
    for (std::uint32_t v : indices)
        points.push_back(rep[v < vertexCount ? v : extraSource[v - vertexCount]]);
    pool.Add(std::move(rep));
    BuildAdjacency(points.data(), points.size(), vertexCount, adjacency, pool, cornerScratch);
}

// The vertex stream's layout and sources: position, normal, diffuse, one texture coordinate pair.
void DescribeVertexStream(const XFileData& file, const XObject& mesh, std::uint32_t vertexCount,
                          const NormalSource& normals, MeshData* out)
{
    const XObject* uvObject = FirstChild(file, mesh, "MeshTextureCoords");
    const XObject* colorObject = FirstChild(file, mesh, "MeshVertexColors");
    bool hasNormals = normals.normals != nullptr;
    bool hasUv = uvObject != nullptr && !uvObject->ints.empty();
    bool hasColor = colorObject != nullptr && !colorObject->ints.empty();
    VertexSources& src = out->sources;
    if (hasColor) {
        src.colors.assign(vertexCount, 0xFFFFFFFFu);
        std::uint32_t n = colorObject->ints[0];
        for (std::uint32_t k = 0; k < n && k + 1 < colorObject->ints.size(); ++k) {
            std::uint32_t v = colorObject->ints[1 + k];
            if (v < vertexCount && colorObject->floats.size() >= (std::size_t{k} + 1) * 4)
                src.colors[v] = ToColor(&colorObject->floats[std::size_t{k} * 4]);
        }
    }
    if (hasUv) {
        src.uvs = uvObject->floats.data();
        src.uvCount =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(uvObject->ints[0], uvObject->floats.size() / 2));
    }
    src.hasUv = hasUv;
    src.fileVertices = vertexCount;
    src.positions = mesh.floats.data();
    src.normals = normals.normals;
    src.perCorner = normals.perCorner;
    out->fvf =
        D3DFVF_XYZ | (hasNormals ? D3DFVF_NORMAL : 0) | (hasColor ? D3DFVF_DIFFUSE : 0) | (hasUv ? D3DFVF_TEX1 : 0);
    out->stride = 12 + (hasNormals ? 12 : 0) + (hasColor ? 4 : 0) + (hasUv ? 8 : 0);
}

// Weights carried onto copies, per vertex of the built mesh, beyond which the skin is
// not believed: real skins give a vertex a handful of bones, while every bone of a
// file naming one vertex that has a copy for every face would carry bones x faces.
constexpr std::uint64_t kMaxCarriedWeightsPerVertex = 64;

// Skin weights follow their file vertices onto the copies. A skin that would carry
// more than the mesh's size justifies is left out, as malformed weights are.
void CarrySkinToCopies(const std::vector<std::uint32_t>& extraSource, std::uint32_t vertexCount, MeshData& out)
{
    std::vector<SkinBoneData>& bones = out.bones;
    if (bones.empty() || extraSource.empty())
        return;
    std::vector<std::uint32_t> firstCopy(vertexCount, kUnset), nextCopy(extraSource.size(), kUnset);
    std::vector<std::uint32_t> copies(vertexCount, 0);
    for (std::size_t e = extraSource.size(); e-- > 0;) {
        nextCopy[e] = firstCopy[extraSource[e]];
        firstCopy[extraSource[e]] = static_cast<std::uint32_t>(e);
        ++copies[extraSource[e]];
    }
    const std::uint64_t budget = kMaxCarriedWeightsPerVertex * (std::uint64_t{vertexCount} + extraSource.size());
    std::uint64_t carried = 0;
    for (const SkinBoneData& bone : bones)
        for (std::uint32_t v : bone.vertices)
            if ((carried += copies[v]) > budget) {
                bones.clear();
                out.hasSkin = false;
                return;
            }
    for (SkinBoneData& bone : bones) {
        std::size_t n = bone.vertices.size();
        for (std::size_t k = 0; k < n; ++k)
            for (std::uint32_t e = firstCopy[bone.vertices[k]]; e != kUnset; e = nextCopy[e]) {
                bone.vertices.push_back(vertexCount + e);
                bone.weights.push_back(bone.weights[k]);
            }
    }
}

// The loader's build makes the storage of the vertex stream before the adjacency, which
// borrows it as one of its arrays until the stream is written there: the pages adjacency
// touches are the ones the stream takes next, where a fresh array would need pages of its
// own. Only a stream at least as large as that array is borrowed (a larger block would stay
// with the mesh); null otherwise.
std::uint32_t* MakeStreamStorage(MeshData& out)
{
    std::uint64_t streamBytes = std::uint64_t{out.vertexCount} * out.stride;
    if (streamBytes < std::uint64_t{out.indices.size()} * 4)
        return nullptr;
    ResizeForWrite(out.stream, static_cast<std::size_t>(streamBytes));
    return reinterpret_cast<std::uint32_t*>(out.stream.data());
}

HRESULT BuildMeshFrom(const XFileData& file, const XObject& mesh, MeshData* out, std::string* error, bool writeVertices,
                      ReleasableLists* releasable)
{
    *out = MeshData{};
    out->name = mesh.name;
    out->hasName = !mesh.name.empty();
    std::string where = "mesh '" + mesh.name + "': ";

    // Positions and polygons.
    IntCursor in{mesh.ints};
    std::uint32_t vertexCount = in.Next();
    std::uint32_t faceCount = in.Next();
    if (!in.ok || mesh.floats.size() < std::uint64_t{vertexCount} * 3)
        return Fail(error, where + "vertex data missing"), D3DXERR_INVALIDDATA;
    if (vertexCount == 0 || faceCount == 0)
        return S_OK;
    const std::size_t facesAt = in.at;

    NormalSource normals = FindNormals(file, mesh, facesAt, vertexCount, faceCount);

    FaceMaterials faceMaterials;
    if (const XObject* list = FirstChild(file, mesh, "MeshMaterialList"))
        faceMaterials = ReadMaterialList(file, *list, out->materials);
    if (out->materials.empty())
        out->materials.push_back(DefaultMaterial());

    VertexSplit split;
    if (HRESULT hr = MakeTriangles(mesh, facesAt, vertexCount, faceCount, normals, faceMaterials,
                                   releasable != nullptr ? releasable->lists[2] : nullptr, split, out, error, where);
        FAILED(hr))
        return hr;
    if (out->indices.empty())
        return S_OK;
    SparePool pool;
    if (releasable != nullptr)
        releasable->MoveTo(pool);
    // Adjacency works on points: every vertex stands for the first one at its position.
    bool separatePoints = true;
    std::vector<std::uint32_t> rep = PointRepresentatives(mesh.floats.data(), vertexCount, separatePoints, pool);
    out->vertexCount = static_cast<DWORD>(std::uint64_t{vertexCount} + split.extraSource.size());

    DescribeVertexStream(file, mesh, vertexCount, normals, out);
    std::uint32_t* cornerScratch = releasable != nullptr ? MakeStreamStorage(*out) : nullptr;
    MakeAdjacency(out->indices, rep, separatePoints, split.extraSource, vertexCount, out->adjacency, pool,
                  cornerScratch);
    ReadSkin(file, mesh, vertexCount, *out);
    CarrySkinToCopies(split.extraSource, vertexCount, *out);

    VertexSources& src = out->sources;
    src.vertexNormal = std::move(split.vertexNormal);
    src.extraSource = std::move(split.extraSource);
    src.extraNormal = std::move(split.extraNormal);
    if (writeVertices) {
        out->vertices.Allocate(std::size_t{out->vertexCount} * out->stride);
        WriteVertices(*out, out->vertices.data());
    }
    return S_OK;
}

// An owned child of `mesh` that nothing in the file refers to: no one else reads it.
std::vector<std::uint32_t>* PrivateChildInts(const XFileData& file, XObject& mesh, const XObject* child)
{
    if (child == nullptr || file.IsReferenced(child))
        return nullptr;
    for (XChild& c : mesh.children)
        if (c.object.get() == child)
            return &c.object->ints;
    return nullptr;
}

}  // namespace

HRESULT BuildMesh(const XFileData& file, const XObject& mesh, MeshData* out, std::string* error, bool writeVertices)
{
    return BuildMeshFrom(file, mesh, out, error, writeVertices, nullptr);
}

HRESULT BuildMeshReleasing(XFileData& file, XObject& mesh, MeshData* out, std::string* error)
{
    ReleasableLists releasable;
    if (!file.IsReferenced(&mesh))
        releasable.lists[0] = &mesh.ints;
    releasable.lists[1] = PrivateChildInts(file, mesh, FirstChild(file, mesh, "MeshNormals"));
    releasable.lists[2] = PrivateChildInts(file, mesh, FirstChild(file, mesh, "MeshMaterialList"));
    return BuildMeshFrom(file, mesh, out, error, false, &releasable);
}

std::vector<unsigned char> IndexList::TakeBytes(bool wide)
{
    if (!wide) {
        // Each 16-bit index lands at or before the 32-bit one it comes from.
        std::size_t n = size();
        unsigned char* bytes = bytes_.data();
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t v;
            std::memcpy(&v, bytes + i * 4, 4);
            auto narrow = static_cast<std::uint16_t>(v);
            std::memcpy(bytes + i * 2, &narrow, 2);
        }
        bytes_.resize(n * 2);
    }
    std::vector<unsigned char> out = std::move(bytes_);
    bytes_.clear();
    return out;
}

void WriteVertices(const MeshData& mesh, unsigned char* dst) { WriteVertices(mesh, 0, mesh.vertexCount, dst); }

void WriteVertices(const MeshData& mesh, std::uint64_t first, std::uint64_t count, unsigned char* dst)
{
    const VertexSources& src = mesh.sources;
    const std::uint32_t fileVertices = src.fileVertices;
    for (std::uint64_t i = first; i < first + count; ++i, dst += mesh.stride) {
        bool extra = i >= fileVertices;
        std::uint32_t v = extra ? src.extraSource[i - fileVertices] : static_cast<std::uint32_t>(i);
        unsigned char* p = dst;
        std::memcpy(p, src.positions + std::size_t{v} * 3, 12);
        p += 12;
        if (src.normals != nullptr) {
            std::uint32_t n = src.perCorner ? (extra ? src.extraNormal[i - fileVertices] : src.vertexNormal[v]) : v;
            if (n != kUnset)
                std::memcpy(p, src.normals + std::size_t{n} * 3, 12);
            else
                std::memset(p, 0, 12);  // a vertex no face uses
            p += 12;
        }
        if (!src.colors.empty()) {
            std::memcpy(p, &src.colors[v], 4);
            p += 4;
        }
        if (src.hasUv) {
            if (v < src.uvCount)
                std::memcpy(p, src.uvs + std::size_t{v} * 2, 8);
            else
                std::memset(p, 0, 8);
            p += 8;
        }
    }
}

}  // namespace xfile
