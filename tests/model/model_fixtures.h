// .x files for the model tests, written to a temporary folder.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tools/x_writer/x_writer.h"

// A temporary folder removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("tessaly-model-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Writes `bytes` to `name` (folders made as needed) and answers the full path.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::FILE* f = std::fopen(file.string().c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return file.string();
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs in `folder` while alive, so that relative model names resolve there.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

// Root (moved up 5) holds "Hull", a quad with normals and two materials (the first
// with a texture and a red ambient colour), and the children Arm (a triangle
// without normals, one material) and Leg (empty); "Side" is a second root-level
// frame (both under the loader's unnamed root) moved 10 along x with a triangle that names no material (the loader gives
// it a default one). With
// `animated`, two sets at 100 ticks per second: "Cutscene_01" (20 s, Arm slides
// out to x = 10 and back) and "Idle" (4 s, Leg turns about z).
inline std::string ModelFile(bool animated = true)
{
    std::string text = R"(xof 0303txt 0032
Frame Root {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,5,0,1;; }
  Mesh Hull {
    4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;
    2; 3;0,1,2;, 3;0,2,3;;
    MeshNormals { 1; 0;0;-1;; 2; 3;0,0,0;, 3;0,0,0;; }
    MeshMaterialList { 2; 2; 0, 1;;
      Material { 1;0;0;1;; 8; 1;1;1;; 0;0;0;; TextureFilename { "hull.png"; } }
      Material { 0;1;0;1;; 0; 0;0;0;; 0;0;0;; }
    }
  }
  Frame Arm {
    FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 1,0,0,1;; }
    Mesh ArmMesh {
      3; 0;0;0;, 1;0;0;, 0;1;0;;
      1; 3;0,1,2;;
      MeshMaterialList { 1; 1; 0;; Material { 0;0;1;1;; 0; 0;0;0;; 0;0;0;; } }
    }
  }
  Frame Leg { }
}
Frame Side {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1;; }
  Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshNormals { 1; 0;0;-1;; 1; 3;0,0,0;; } }
}
)";
    if (!animated)
        return text;
    text += R"(AnimTicksPerSecond { 100; }
AnimationSet Cutscene_01 {
  Animation { { Arm } AnimationKey { 2; 3; 0;3;0,0,0;;, 1000;3;10,0,0;;, 2000;3;0,0,0;;; } }
}
AnimationSet Idle {
  Animation { { Leg } AnimationKey { 0; 2; 0;4;1,0,0,0;;, 400;4;0,0,0,1;;; } }
}
)";
    return text;
}
