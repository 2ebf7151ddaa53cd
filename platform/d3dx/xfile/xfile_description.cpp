/*
 * Turns an .x file into plain structs of names, counts and materials, without a device.
 * DescribeXFile reads the file, builds the model from it, then walks the frame tree and the
 * animation sets, building each mesh and set just long enough to copy its figures. The first
 * failing step ends the run and its HRESULT goes back to the caller.
 */
#include "platform/d3dx/xfile/xfile_description.h"

#include "platform/d3dx/xfile/xfile_loader.h"
#include "platform/d3dx/xfile/xfile_model.h"
#include "platform/d3dx/xfile/xfile_reader.h"

namespace xfile {
namespace {

// Returns string literals, so the pointer kept in the description stays valid after the file data
// is gone.
const char* EncodingName(Encoding e)
{
    switch (e) {
    case Encoding::Text: return "txt";
    case Encoding::Binary: return "bin";
    case Encoding::TextZip: return "tzip";
    case Encoding::BinaryZip: return "bzip";
    }
    return "txt";
}

MeshDescription DescribeMesh(const MeshData& mesh)
{
    MeshDescription d;
    d.hasName = mesh.hasName;
    d.name = mesh.name;
    d.vertices = mesh.vertexCount;
    d.faces = mesh.FaceCount();
    d.fvf = mesh.fvf;
    d.skinned = mesh.hasSkin;
    d.bones = mesh.bones.size();
    for (const MaterialData& m : mesh.materials) {
        const D3DCOLORVALUE& c = m.material.Diffuse;
        MaterialDescription& md = d.materials.emplace_back();
        md.diffuse[0] = c.r;
        md.diffuse[1] = c.g;
        md.diffuse[2] = c.b;
        md.diffuse[3] = c.a;
        md.hasTexture = m.hasTexture;
        md.textureFilename = m.textureFilename;
    }
    return d;
}

HRESULT DescribeFrame(const XFileData& file, const FrameData& frame, FrameDescription& out, std::string* error)
{
    out.hasName = frame.hasName;
    out.name = frame.name;
    for (const XObject* object : frame.meshes) {
        MeshData mesh;
        if (HRESULT hr = BuildMesh(file, *object, &mesh, error, false); FAILED(hr))
            return hr;
        // A mesh without faces is left out, but one that fails to build fails the whole
        // description.
        if (mesh.FaceCount() != 0)
            out.meshes.push_back(DescribeMesh(mesh));
    }
    // The child is appended first and filled in place. The recursion grows only the child's own
    // vectors, so the reference to it stays valid.
    for (const FrameData& child : frame.children)
        if (HRESULT hr = DescribeFrame(file, child, out.children.emplace_back(), error); FAILED(hr))
            return hr;
    return S_OK;
}

HRESULT DescribeAnimationSet(const AnimationSetData& data, double ticksPerSecond, AnimationSetDescription& out,
                             std::string* error)
{
    // The figures are read back from a real set object, and the names are copied into strings
    // before the Release below gives up this function's reference.
    ID3DXKeyframedAnimationSet* set = nullptr;
    if (HRESULT hr = MakeAnimationSet(data, ticksPerSecond, &set); FAILED(hr)) {
        if (error != nullptr)
            *error = "animation set could not be made";
        return hr;
    }
    out.name = set->GetName() ? set->GetName() : "";
    out.ticksPerSecond = set->GetSourceTicksPerSecond();
    out.period = set->GetPeriod();
    for (UINT a = 0; a < set->GetNumAnimations(); ++a) {
        // Starts as null so that a lookup that sets nothing yields an empty name, while the entry
        // keeps its place and key counts.
        const char* name = nullptr;
        set->GetAnimationNameByIndex(a, &name);
        AnimationDescription& ad = out.animations.emplace_back();
        ad.name = name ? name : "";
        ad.scaleKeys = set->GetNumScaleKeys(a);
        ad.rotationKeys = set->GetNumRotationKeys(a);
        ad.translationKeys = set->GetNumTranslationKeys(a);
    }
    set->Release();
    return S_OK;
}

}  // namespace

// After a failure *out may be partly filled, so it counts only on success. With three animation
// sets the loop visits 2, 1, 0; the test comes before the decrement, so the unsigned index never
// wraps inside the body.
HRESULT DescribeXFile(const char* path, XFileDescription* out, std::string* error)
{
    *out = XFileDescription{};
    // Must outlive the walk over the model, whose frames point at objects owned here.
    XFileData file;
    ModelData model;
    if (HRESULT hr = ReadXFile(path, &file, error); FAILED(hr))
        return hr;
    if (HRESULT hr = BuildModel(file, &model, error); FAILED(hr))
        return hr;
    out->encoding = EncodingName(file.header.encoding);
    out->floatBits = file.header.floatBits;
    if (HRESULT hr = DescribeFrame(file, model.root, out->root, error); FAILED(hr))
        return hr;
    // The controller's order: index 0 is the file's last set.
    for (std::size_t i = model.animationSets.size(); i-- > 0;)
        if (HRESULT hr = DescribeAnimationSet(model.animationSets[i], model.ticksPerSecond,
                                              out->animationSets.emplace_back(), error);
            FAILED(hr))
            return hr;
    return S_OK;
}

}  // namespace xfile
