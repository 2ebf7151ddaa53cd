// Animation keys and file output shared by the demo's .x models.
#pragma once

#include "tools/content/vec3.h"
#include "tools/x_writer/x_writer.h"

#include <array>
#include <string>
#include <vector>

namespace demo {

// A rotation as a .x rotation key stores it: w, x, y, z of the conjugate of the
// row-vector rotation roll (about z), then pitch (about x), then yaw (about y).
std::array<float, 4> YawPitchRollKey(float yaw, float pitch, float roll);

// The same rotation as a frame matrix, followed by a move to `position`.
std::array<float, 16> PoseMatrix(float yaw, float pitch, float roll, Vec3 position);

// Appends a rotation key, negated where needed so that neighbouring keys lie on the
// same side: q and -q are one rotation, but a key that flips sign would make the
// interpolation between them swing the long way round.
void AppendRotationKey(std::vector<xwriter::XAnimationDesc::Key>& keys, std::uint32_t tick,
                       const std::array<float, 4>& value);

// A frame with its matrix and one mesh.
void WritePartFrame(xwriter::XWriter& w, const std::string& name, const std::array<float, 16>& matrix,
                    const xwriter::XMeshDesc& mesh);

bool WriteBytes(const std::string& path, const std::string& bytes);

}  // namespace demo
