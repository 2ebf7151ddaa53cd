/*
 * Turns yaw, pitch and roll into rotation keys and frame matrices through the same D3DX angle
 * order, so equal angles give one pose in either form, and writes finished parts and bytes out.
 */
#include "tools/content/model_keys.h"

#include "platform/d3dx9math.h"

#include <cstdio>
#include <cstring>

namespace demo {

std::array<float, 4> YawPitchRollKey(float yaw, float pitch, float roll)
{
    D3DXQUATERNION q;
    D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
    // Negating x, y and z inverts a unit quaternion. A yaw of 90 degrees gives about {0.707, 0,
    // -0.707, 0}.
    return {q.w, -q.x, -q.y, -q.z};
}

std::array<float, 16> PoseMatrix(float yaw, float pitch, float roll, Vec3 position)
{
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
    // The fourth row holds the translation in a row-vector matrix, so the position itself is not
    // rotated.
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    std::array<float, 16> out;
    std::memcpy(out.data(), &m.m[0][0], sizeof(float) * 16);
    return out;
}

void AppendRotationKey(std::vector<xwriter::XAnimationDesc::Key>& keys, std::uint32_t tick,
                       const std::array<float, 4>& value)
{
    std::vector<float> v(value.begin(), value.end());
    // The comparison is with the key as stored, possibly already negated, so keys must be appended
    // in time order.
    if (!keys.empty()) {
        const std::vector<float>& previous = keys.back().values;
        float dot = 0.0f;
        for (int i = 0; i < 4; ++i)
            dot += previous[i] * v[i];
        if (dot < 0.0f)
            for (float& c : v)
                c = -c;
    }
    keys.push_back({tick, std::move(v)});
}

void WritePartFrame(xwriter::XWriter& w, const std::string& name, const std::array<float, 16>& matrix,
                    const xwriter::XMeshDesc& mesh)
{
    w.Begin("Frame", name);
    xwriter::WriteFrameTransform(w, matrix.data());
    xwriter::WriteMesh(w, mesh);
    w.End();
}

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first so that it happens even after a short write; buffered data that fails
    // to flush also counts as failure.
    return std::fclose(f) == 0 && ok;
}

}  // namespace demo
