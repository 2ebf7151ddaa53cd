#include "tools/content/model_keys.h"

#include "platform/d3dx9math.h"

#include <cstdio>

namespace demo {

std::array<float, 4> YawPitchRollKey(float yaw, float pitch, float roll)
{
    D3DXQUATERNION q;
    D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
    return {q.w, -q.x, -q.y, -q.z};
}

void AppendRotationKey(std::vector<xwriter::XAnimationDesc::Key>& keys, std::uint32_t tick,
                       const std::array<float, 4>& value)
{
    std::vector<float> v(value.begin(), value.end());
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
    return std::fclose(f) == 0 && ok;
}

}  // namespace demo
