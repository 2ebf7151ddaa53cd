// Frames and animation sets of a read .x file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "platform/d3dx/xfile/xfile_model.h"

namespace xfile {
namespace {

// Key types of AnimationKey; 3 and 4 both carry 16-float matrices.
enum AnimationKeyType : std::uint32_t {
    KEY_ROTATION = 0,
    KEY_SCALE = 1,
    KEY_POSITION = 2,
    KEY_MATRIX = 3,
    KEY_MATRIX_EXPORTED = 4,
};

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    std::memset(&m, 0, sizeof(m));
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

// An embedded child is used directly and a reference is looked up in the file. The result can be
// null for a reference that does not resolve, so callers test it.
const XObject* Deref(const XFileData& file, const XChild& c) { return c.object ? c.object.get() : file.Resolve(c); }

// Fills one frame from its children and calls itself for each nested Frame, so the result has the
// shape of the file's frame tree. Meshes are kept as pointers to the parsed objects, so the file
// must outlive the frame.
void BuildFrame(const XFileData& file, const XObject& object, FrameData& frame, int depth)
{
    frame.name = object.name;
    frame.hasName = !object.name.empty();
    frame.matrix = Identity();
    bool haveMatrix = false;
    for (const XChild& c : object.children) {
        if (c.IsReference()) {
            // A frame may name a top-level mesh instead of holding it.
            const XObject* target = file.Resolve(c);
            // A reference that resolves to something other than a mesh is dropped, so a referenced
            // frame does not become a child.
            if (target != nullptr && target->IsType("Mesh"))
                frame.meshes.push_back(target);
            continue;
        }
        const XObject& child = *c.object;
        // The first matrix with at least 16 floats wins. A shorter one is passed over without
        // setting the flag, so a later complete one can still be taken; with none, the identity
        // stays.
        if (child.IsType("FrameTransformMatrix") && !haveMatrix && child.floats.size() >= 16) {
            std::memcpy(&frame.matrix, child.floats.data(), sizeof(float) * 16);
            haveMatrix = true;
        } else if (child.IsType("Frame")) {
            // The child is filled in place. The reference from back() stays valid during the
            // recursion because the nested call grows only the child's own lists, not this one.
            frame.children.emplace_back();
            BuildFrame(file, child, frame.children.back(), depth + 1);
        } else if (child.IsType("Mesh")) {
            frame.meshes.push_back(&child);
        }
    }
}

// Rotation part of a row-vector matrix as the quaternion D3DX would rotate by.
D3DXQUATERNION QuaternionFromRows(const float r[3][3])
{
    D3DXQUATERNION q;
    // For a rotation matrix the trace is 4w² - 1, so a positive trace means w is large enough to
    // divide by. Identity: trace 3, s = 0.5 / 2 = 0.25, w = 0.25 / 0.25 = 1.
    float trace = r[0][0] + r[1][1] + r[2][2];
    if (trace > 0.0f) {
        float s = 0.5f / std::sqrt(trace + 1.0f);
        q.w = 0.25f / s;
        q.x = (r[1][2] - r[2][1]) * s;
        q.y = (r[2][0] - r[0][2]) * s;
        q.z = (r[0][1] - r[1][0]) * s;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        // With w near zero, the largest diagonal element picks the component to divide by, which
        // keeps s away from zero. A half turn about x has the diagonal (1, -1, -1): s = 2 *
        // sqrt(4) = 4, so x = 1 and w = 0.
        float s = 2.0f * std::sqrt(1.0f + r[0][0] - r[1][1] - r[2][2]);
        q.w = (r[1][2] - r[2][1]) / s;
        q.x = 0.25f * s;
        q.y = (r[1][0] + r[0][1]) / s;
        q.z = (r[2][0] + r[0][2]) / s;
    } else if (r[1][1] > r[2][2]) {
        float s = 2.0f * std::sqrt(1.0f + r[1][1] - r[0][0] - r[2][2]);
        q.w = (r[2][0] - r[0][2]) / s;
        q.x = (r[1][0] + r[0][1]) / s;
        q.y = 0.25f * s;
        q.z = (r[2][1] + r[1][2]) / s;
    } else {
        float s = 2.0f * std::sqrt(1.0f + r[2][2] - r[0][0] - r[1][1]);
        q.w = (r[0][1] - r[1][0]) / s;
        q.x = (r[2][0] + r[0][2]) / s;
        q.y = (r[2][1] + r[1][2]) / s;
        q.z = 0.25f * s;
    }
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // The negated comparison is also true for NaN, so degenerate input yields the identity
    // rotation.
    if (!(len > 0.0f) || !std::isfinite(len))
        return D3DXQUATERNION(0, 0, 0, 1);
    return D3DXQUATERNION(q.x / len, q.y / len, q.z / len, q.w / len);
}

// A matrix key as scale, rotation and translation. The rotation is stored the way the
// file stores rotation keys: the conjugate of the rotation the matrix applies.
void DecomposeMatrixKey(const float* m, float time, AnimationData& anim)
{
    float rows[3][3];
    float scale[3];
    // Each row's length is the scale of that axis, and dividing by it leaves the rotation. A row
    // of zero length takes the matching identity row, which avoids a division by zero.
    for (int i = 0; i < 3; ++i) {
        float len = std::sqrt(m[i * 4] * m[i * 4] + m[i * 4 + 1] * m[i * 4 + 1] + m[i * 4 + 2] * m[i * 4 + 2]);
        scale[i] = len;
        for (int j = 0; j < 3; ++j)
            rows[i][j] = len > 0.0f ? m[i * 4 + j] / len : (i == j ? 1.0f : 0.0f);
    }
    float det = rows[0][0] * (rows[1][1] * rows[2][2] - rows[1][2] * rows[2][1]) -
                rows[0][1] * (rows[1][0] * rows[2][2] - rows[1][2] * rows[2][0]) +
                rows[0][2] * (rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0]);
    if (det < 0.0f) {
        // A mirror: carried by a negative x scale so the rest is a rotation.
        scale[0] = -scale[0];
        // Negating the row together with its scale leaves their product unchanged. For the
        // diagonal (2, 3, -4) the scale becomes (-2, 3, 4) and the rows become the diagonal (-1,
        // 1, -1), a half turn about y.
        for (int j = 0; j < 3; ++j)
            rows[0][j] = -rows[0][j];
    }
    D3DXQUATERNION q = QuaternionFromRows(rows);
    // Every matrix key adds one entry to all three lists, with the same time.
    anim.scaleKeys.push_back({time, D3DXVECTOR3(scale[0], scale[1], scale[2])});
    anim.rotationKeys.push_back({time, D3DXQUATERNION(-q.x, -q.y, -q.z, q.w)});
    anim.translationKeys.push_back({time, D3DXVECTOR3(m[12], m[13], m[14])});
}

// One AnimationKey: ints = keyType, nKeys, then (time, nValues) per key; floats = the values.
void ReadAnimationKey(const XObject& key, AnimationData& anim)
{
    if (key.ints.size() < 2)
        return;
    std::uint32_t type = key.ints[0];
    std::uint32_t count = key.ints[1];
    std::vector<D3DXKEY_VECTOR3> scale, translation;
    std::vector<D3DXKEY_QUATERNION> rotation;
    AnimationData matrix;
    // Separate cursors into the ints and floats. For ints {0, 2, 0, 4, 10, 4}, two rotation keys
    // at times 0 and 10, ia goes 2, 4, 6 and fa goes 0, 4, 8.
    std::size_t ia = 2, fa = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        // The declared count may exceed the data; reading then stops and the complete keys are
        // kept.
        if (ia + 2 > key.ints.size())
            break;
        float time = static_cast<float>(key.ints[ia]);
        std::uint32_t n = key.ints[ia + 1];
        ia += 2;
        // fa never passes the end, so the subtraction cannot wrap, whereas fa + n could on a
        // narrow size_t.
        if (key.floats.size() - fa < n)
            break;
        const float* v = key.floats.data() + fa;
        // Advancing by the declared n, before the values are checked, keeps later keys aligned
        // even when this one has too few values or extra ones.
        fa += n;
        switch (type) {
        case KEY_ROTATION:
            if (n >= 4)
                rotation.push_back({time, D3DXQUATERNION(v[1], v[2], v[3], v[0])});  // file order w, x, y, z
            break;
        case KEY_SCALE:
            if (n >= 3)
                scale.push_back({time, D3DXVECTOR3(v[0], v[1], v[2])});
            break;
        case KEY_POSITION:
            if (n >= 3)
                translation.push_back({time, D3DXVECTOR3(v[0], v[1], v[2])});
            break;
        case KEY_MATRIX:
        case KEY_MATRIX_EXPORTED:
            if (n >= 16)
                DecomposeMatrixKey(v, time, matrix);
            break;
        default: return;
        }
    }
    // A later key list of a channel replaces an earlier one.
    if (type == KEY_MATRIX || type == KEY_MATRIX_EXPORTED) {
        // A matrix list replaces all three channels, including any read earlier from separate
        // keys.
        anim.scaleKeys = std::move(matrix.scaleKeys);
        anim.rotationKeys = std::move(matrix.rotationKeys);
        anim.translationKeys = std::move(matrix.translationKeys);
    } else if (type == KEY_ROTATION) {
        anim.rotationKeys = std::move(rotation);
    } else if (type == KEY_SCALE) {
        anim.scaleKeys = std::move(scale);
    } else {
        anim.translationKeys = std::move(translation);
    }
}

// Keys already in order skip the sort. The stable sort keeps keys of equal time in file order.
template <class Key>
void SortByTime(std::vector<Key>& keys)
{
    auto earlier = [](const Key& a, const Key& b) { return a.Time < b.Time; };
    if (!std::is_sorted(keys.begin(), keys.end(), earlier))
        std::stable_sort(keys.begin(), keys.end(), earlier);
}

// Collects the keys and the name of the driven frame. The first non-empty name from a reference or
// nested frame wins, then the animation's own name; false means no name was found, and the caller
// drops the animation.
bool BuildAnimation(const XFileData& file, const XObject& object, AnimationData& anim)
{
    for (const XChild& c : object.children) {
        if (c.IsReference()) {
            if (anim.name.empty())
                anim.name = c.referenceName.empty() ? (file.Resolve(c) ? file.Resolve(c)->name : "") : c.referenceName;
            continue;
        }
        const XObject& child = *c.object;
        if (child.IsType("AnimationKey"))
            ReadAnimationKey(child, anim);
        else if (child.IsType("Frame") && anim.name.empty())
            anim.name = child.name;  // some writers nest the frame instead of naming it
    }
    if (anim.name.empty())
        anim.name = object.name;
    SortByTime(anim.scaleKeys);
    SortByTime(anim.rotationKeys);
    SortByTime(anim.translationKeys);
    return !anim.name.empty();
}

void BuildAnimationSet(const XFileData& file, const XObject& object, AnimationSetData& set)
{
    set.name = object.name;
    for (const XChild& c : object.children) {
        const XObject* child = Deref(file, c);
        if (child == nullptr || !child->IsType("Animation"))
            continue;
        AnimationData anim;
        if (BuildAnimation(file, *child, anim))
            set.animations.push_back(std::move(anim));
    }
}

}  // namespace

// Sorts the top-level objects by type, builds the frame trees, then chooses the root. The model
// points into the file's mesh objects, so the file must stay alive while they are used.
HRESULT BuildModel(const XFileData& file, ModelData* model, std::string* error)
{
    *model = ModelData{};
    std::vector<const XObject*> frames, meshes;
    bool haveTicks = false;
    for (const auto& object : file.objects) {
        if (object->IsType("Frame")) {
            frames.push_back(object.get());
        } else if (object->IsType("Mesh")) {
            meshes.push_back(object.get());
        } else if (object->IsType("AnimationSet")) {
            model->animationSets.emplace_back();
            BuildAnimationSet(file, *object, model->animationSets.back());
        } else if (object->IsType("AnimTicksPerSecond") && !haveTicks && !object->ints.empty() &&
                   object->ints[0] != 0) {
            // The first non-zero rate counts; without one the default stays.
            model->ticksPerSecond = object->ints[0];
            haveTicks = true;
        }
    }
    if (frames.empty() && meshes.empty()) {
        if (error != nullptr)
            *error = "no frame and no mesh in the file";
        return D3DXERR_LOADEDMESHASNODATA;
    }
    std::vector<FrameData> built(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        BuildFrame(file, *frames[i], built[i], 1);
    // A top-level mesh that a frame names is drawn there, not again under the root.
    std::unordered_set<const XObject*> placed;
    // An explicit stack visits every frame at any depth. The pointers hold because the built
    // frames are not moved until the walk is over.
    std::vector<const FrameData*> stack;
    for (const FrameData& f : built)
        stack.push_back(&f);
    while (!stack.empty()) {
        const FrameData* f = stack.back();
        stack.pop_back();
        placed.insert(f->meshes.begin(), f->meshes.end());
        for (const FrameData& c : f->children)
            stack.push_back(&c);
    }
    meshes.erase(std::remove_if(meshes.begin(), meshes.end(), [&](const XObject* m) { return placed.count(m) != 0; }),
                 meshes.end());

    // A single frame with no loose mesh serves as the root itself. Anything else, even one mesh
    // alone, goes under a made-up root.
    if (built.size() == 1 && meshes.empty()) {
        model->root = std::move(built[0]);
        return S_OK;
    }
    model->dummyRoot = true;
    // The identity leaves the transforms of the children below it unchanged.
    model->root.matrix = Identity();
    model->root.meshes = meshes;
    model->root.children = std::move(built);
    return S_OK;
}

}  // namespace xfile
