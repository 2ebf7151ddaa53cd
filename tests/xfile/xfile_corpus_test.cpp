// Every .x file of the third-party test corpus loads through D3DXLoadMeshHierarchyFromX or
// fails cleanly; for those that load, frame names, face counts and animation key counts
// agree with what libassimp reports for the same file. tessaly-inspect describes each one.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "platform/d3dx9anim.h"
#include "tools/testkit/fake_device.h"
#include "tests/xfile/recording_allocator.h"

namespace {

// Finds the .x files in Assimp's model folders and gives each one as a parameter to the Corpus
// tests. The load test reads a file through both loaders, reduces each hierarchy to a FrameSummary
// tree and hands the two trees to ExpectSameFrames, then matches animation sets and channels by
// name. The inspect test runs the command-line tool on the same path and takes Assimp's verdict on
// whether the file is readable. The pose test stands apart: it has its own short list of files and
// compares the loader only with itself, before and after playing a set.
std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> files;
    for (const char* root : {"/usr/share/assimp/models/X", "/usr/share/assimp/models/invalid"}) {
        // With an error_code a missing folder yields an empty iteration instead of an exception,
        // so the absence shows up as a failure of CorpusFiles.AreInstalled.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
            std::string ext = entry.path().extension().string();
            // The corpus mixes ".x" and ".X", so the extension is lowered before it is compared.
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (ext == ".x")
                files.push_back(entry.path().string());
        }
    }
    // Directory order is unspecified; sorting keeps the order of the tests the same from run to
    // run.
    std::sort(files.begin(), files.end());
    return files;
}

// The common form both hierarchies are reduced to. Faces are those of the frame's own meshes,
// without its children's, and children keep the order of the source, which the comparison relies
// on.
struct FrameSummary {
    std::string name;
    unsigned faces = 0;
    std::vector<FrameSummary> children;
};

// Walks down through pFrameFirstChild and along pFrameSibling. Siblings of the frame passed in are
// not visited, so the root must be a single frame. A null name becomes the empty string.
FrameSummary Summarize(const D3DXFRAME* f)
{
    FrameSummary s;
    s.name = f->Name ? f->Name : "";
    // Faces are summed over the whole container chain, because Assimp gives each aiMesh one
    // material and may therefore hold several meshes where the loader holds one; only the totals
    // are comparable.
    for (const D3DXMESHCONTAINER* c = f->pMeshContainer; c; c = c->pNextMeshContainer)
        s.faces += c->MeshData.pMesh->GetNumFaces();
    for (const D3DXFRAME* c = f->pFrameFirstChild; c; c = c->pFrameSibling)
        s.children.push_back(Summarize(c));
    return s;
}

// A node holds indices into the scene's mesh array rather than meshes, hence the scene argument.
FrameSummary Summarize(const aiScene* scene, const aiNode* n)
{
    FrameSummary s;
    s.name = n->mName.C_Str();
    for (unsigned i = 0; i < n->mNumMeshes; ++i)
        s.faces += scene->mMeshes[n->mMeshes[i]]->mNumFaces;
    for (unsigned i = 0; i < n->mNumChildren; ++i)
        s.children.push_back(Summarize(scene, n->mChildren[i]));
    return s;
}

// Recurses in step through both trees, adding each frame's name to the path so that a failure
// tells where it lies.
void ExpectSameFrames(const FrameSummary& ours, const FrameSummary& theirs, const std::string& path)
{
    EXPECT_EQ(ours.name, theirs.name) << path;
    EXPECT_EQ(ours.faces, theirs.faces) << path << " frame " << ours.name;
    // Must be an ASSERT: the loop below indexes both lists with one counter. It returns from this
    // call only, so the frames next to this one are still compared.
    ASSERT_EQ(ours.children.size(), theirs.children.size()) << path << " frame " << ours.name;
    for (std::size_t i = 0; i < ours.children.size(); ++i)
        ExpectSameFrames(ours.children[i], theirs.children[i], path + "/" + ours.name);
}

class Corpus : public ::testing::TestWithParam<std::string> {};
// GoogleTest fails a parameterized suite that ends up with no parameters. This leaves it to
// CorpusFiles.AreInstalled to report an empty corpus.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus);

TEST(CorpusFiles, AreInstalled)
{
    // Debian's assimp-testmodels: 9 models and one broken file at the time of writing.
    EXPECT_GE(CorpusFiles().size(), 10u);
}

TEST_P(Corpus, LoadsLikeAssimpOrFailsCleanly)
{
    const std::string& path = GetParam();
    Assimp::Importer importer;
    // D3DX meshes hold triangles only, so the peer has to triangulate too: a quad would otherwise
    // count as one face there and two here. The scene belongs to the importer, which has to stay
    // alive through the comparisons.
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);

    fake::Device device;
    RecordingAllocator alloc;
    D3DXFRAME* root = nullptr;
    ID3DXAnimationController* controller = nullptr;
    HRESULT hr =
        D3DXLoadMeshHierarchyFromX(path.c_str(), D3DXMESH_MANAGED, &device, &alloc, nullptr, &root, &controller);
    if (scene == nullptr) {
        // Broken for the peer loader too: it must fail here, and leave nothing behind.
        EXPECT_TRUE(FAILED(hr)) << path;
        EXPECT_EQ(root, nullptr);
        EXPECT_TRUE(alloc.Balanced());
        return;
    }
    ASSERT_EQ(hr, S_OK) << path;
    ASSERT_NE(root, nullptr);

    // The peer names its own root "$dummy_root" where the file has several top-level frames.
    FrameSummary ours = Summarize(root);
    FrameSummary theirs = Summarize(scene, scene->mRootNode);
    if (theirs.name == "$dummy_root") {
        // Our loader's added root has no name. It takes the peer's name here so that the
        // comparison can start at the root like any other frame.
        EXPECT_TRUE(ours.name.empty()) << path;
        ours.name = theirs.name;
    }
    ExpectSameFrames(ours, theirs, path);

    // Animation: the same sets, and per frame the same number of keys of each kind.
    ASSERT_EQ(controller != nullptr, scene->mNumAnimations != 0) << path;
    if (controller != nullptr) {
        EXPECT_EQ(controller->GetNumAnimationSets(), scene->mNumAnimations);
        for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
            const aiAnimation* anim = scene->mAnimations[a];
            ID3DXAnimationSet* set = nullptr;
            // Sets are looked up by name, so the order in which the two loaders list them does not
            // matter. The lookup and the QueryInterface below each hand out a reference, released
            // at the end of the loop body.
            ASSERT_EQ(controller->GetAnimationSetByName(anim->mName.C_Str(), &set), S_OK) << anim->mName.C_Str();
            ID3DXKeyframedAnimationSet* keyed = nullptr;
            ASSERT_EQ(set->QueryInterface(IID_ID3DXKeyframedAnimationSet, reinterpret_cast<void**>(&keyed)), S_OK);
            EXPECT_NEAR(keyed->GetSourceTicksPerSecond(), anim->mTicksPerSecond, 1e-9);
            // The peer's duration is in ticks and our period in seconds: at 4800 ticks per second,
            // 15840 ticks make 3.3 seconds.
            EXPECT_NEAR(keyed->GetPeriod(), anim->mDuration / anim->mTicksPerSecond, 1e-6) << anim->mName.C_Str();
            EXPECT_EQ(keyed->GetNumAnimations(), anim->mNumChannels);
            // Channels are matched by the name of the frame they move. Together with the equal
            // counts above, this shows that neither side has an animation the other lacks.
            for (unsigned c = 0; c < anim->mNumChannels; ++c) {
                const aiNodeAnim* ch = anim->mChannels[c];
                UINT index = 0;
                ASSERT_EQ(keyed->GetAnimationIndexByName(ch->mNodeName.C_Str(), &index), S_OK) << ch->mNodeName.C_Str();
                EXPECT_EQ(keyed->GetNumScaleKeys(index), ch->mNumScalingKeys) << ch->mNodeName.C_Str();
                EXPECT_EQ(keyed->GetNumRotationKeys(index), ch->mNumRotationKeys) << ch->mNodeName.C_Str();
                EXPECT_EQ(keyed->GetNumTranslationKeys(index), ch->mNumPositionKeys) << ch->mNodeName.C_Str();
            }
            keyed->Release();
            set->Release();
        }
        EXPECT_EQ(controller->AdvanceTime(0.25, nullptr), S_OK);
        // The controller goes before the frames, as playing it writes into their matrices.
        controller->Release();
    }
    EXPECT_EQ(D3DXFrameDestroy(root, &alloc), S_OK);
    EXPECT_TRUE(alloc.Balanced());
    // Destroying the frames must release the last references to the meshes, and with them their
    // vertex and index buffers.
    EXPECT_EQ(device.liveBuffers, 0);
}

// Where a set's first keys are the bind pose, playing it at time 0 must give back every
// frame's FrameTransformMatrix: rotation keys, their order and handedness, and matrix
// decomposition all agree with the matrices the exporter wrote.
TEST(CorpusPoses, BindPoseSetsReproduceTheFrameMatrices)
{
    // Each file is paired with the one set in it whose first keys are the bind pose.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/share/assimp/models/X/BCN_Epileptic.X", "Epileptisch"},
        {"/usr/share/assimp/models/X/Testwuson.X", "Wuson_Bind"},
        {"/usr/share/assimp/models/X/anim_test.x", "cylinder_test"},
    };
    for (const auto& [path, setName] : cases) {
        if (!std::filesystem::exists(path))
            continue;
        fake::Device device;
        RecordingAllocator alloc;
        D3DXFRAME* root = nullptr;
        ID3DXAnimationController* controller = nullptr;
        ASSERT_EQ(D3DXLoadMeshHierarchyFromX(path, 0, &device, &alloc, nullptr, &root, &controller), S_OK) << path;
        ASSERT_NE(controller, nullptr);
        // The matrices are copied before anything plays, since AdvanceTime overwrites them in the
        // frames.
        std::vector<std::pair<D3DXFRAME*, D3DXMATRIX>> rest;
        // A depth-first walk with its own stack. It reaches every frame because each one popped
        // pushes its next sibling and its first child.
        std::vector<D3DXFRAME*> stack{root};
        while (!stack.empty()) {
            D3DXFRAME* f = stack.back();
            stack.pop_back();
            rest.emplace_back(f, f->TransformationMatrix);
            if (f->pFrameSibling)
                stack.push_back(f->pFrameSibling);
            if (f->pFrameFirstChild)
                stack.push_back(f->pFrameFirstChild);
        }
        ID3DXAnimationSet* set = nullptr;
        ASSERT_EQ(controller->GetAnimationSetByName(setName, &set), S_OK);
        ASSERT_EQ(controller->SetTrackAnimationSet(0, set), S_OK);
        // Released before it is played, so the track has to hold a reference of its own.
        set->Release();
        ASSERT_EQ(controller->AdvanceTime(0.0, nullptr), S_OK);
        // All frames are compared, including those the set does not animate, whose matrices must
        // stay as loaded.
        for (const auto& [frame, matrix] : rest)
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR((&frame->TransformationMatrix.m[0][0])[i], (&matrix.m[0][0])[i], 1e-4)
                    << path << " frame " << (frame->Name ? frame->Name : "(root)") << " element " << i;
        controller->Release();
        EXPECT_EQ(D3DXFrameDestroy(root, &alloc), S_OK);
    }
}

TEST_P(Corpus, InspectDescribesItOrGivesOneLineReason)
{
    const std::string& path = GetParam();
    // The quotes keep a path with spaces as one argument, and 2>&1 brings error output into the
    // same pipe, so the one-line reason is caught whichever stream it is written to.
    std::string command = std::string(TESSALY_INSPECT_PATH) + " '" + path + "' 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    std::size_t n;
    // Read to the end before pclose: closing the pipe on a tool that is still writing would end it
    // with SIGPIPE and lose its exit code.
    while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0)
        out.append(buf, n);
    int status = pclose(pipe);
    int code = WEXITSTATUS(status);
    Assimp::Importer importer;
    // No post-processing is asked for, as only whether the file can be read matters here.
    bool loads = importer.ReadFile(path, 0) != nullptr;
    if (!loads) {
        EXPECT_EQ(code, 1) << path;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        return;
    }
    EXPECT_EQ(code, 0) << path << "\n" << out.substr(0, 400);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(out.rfind("{\"format\": \"x\", \"encoding\": \"", 0), 0u) << out.substr(0, 200);
    EXPECT_NE(out.find("\"frames\": [{\"name\": "), std::string::npos);
    EXPECT_NE(out.find("\"animationSets\": ["), std::string::npos);
    std::string name = std::filesystem::path(path).filename().string();
    // Three files are known by name to be binary or compressed; the rest are expected to be text.
    const char* encoding = name == "test_cube_compressed.x"                                  ? "bzip"
                           : name == "test_cube_binary.x" || name == "fromtruespace_bin32.x" ? "bin"
                                                                                             : "txt";
    EXPECT_NE(out.find(std::string("\"encoding\": \"") + encoding + "\", \"floatBits\": 32"), std::string::npos)
        << name;
    if (name == "BCN_Epileptic.X") {
        EXPECT_NE(out.find("{\"name\": \"Epileptisch\", \"ticksPerSecond\": 4800, \"period\": 3.3, \"animations\": ["),
                  std::string::npos);
    }
    if (name == "kwxport_test_cubewithvcolors.x") {
        // Four backslashes in the literal are two in the output, which is how JSON writes the
        // single one in the file name.
        EXPECT_NE(out.find("\"textureFilename\": \"C:\\\\code\\\\sourceforge"), std::string::npos);
    }
}

// GoogleTest accepts only letters, digits and underscores here and needs each name to be unique.
// Stems must therefore stay distinct after the mapping: "a-b" and "a_b" would collide.
INSTANTIATE_TEST_SUITE_P(AssimpTestModels, Corpus, ::testing::ValuesIn(CorpusFiles()), [](const auto& info) {
    std::string n = std::filesystem::path(info.param).stem().string();
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
});

}  // namespace
