// Animated models in the scene: a whole scene made of one X file, and X files
// placed by a world's model references. A file placed several times is loaded
// once; each further placement animates on its own clone of the controller.
#include "scene/scene.h"

#include "iwf/iwf_entity_data.h"
#include "model/animated_model.h"
#include "model/callback_action.h"
#include "platform/d3dx/xfile/xfile_model.h"
#include "platform/d3dx/xfile/xfile_reader.h"
#include "platform/files.h"

#include <strings.h>

#include <cstdarg>
#include <new>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// What the file at `path` is, by its first bytes.
enum class FileKind { Missing, XFile, Other };

FileKind KindOfFile(const char* path)
{
    std::FILE* file = OpenResolvedFile(path, "rb");
    if (file == nullptr)
        return FileKind::Missing;
    char magic[4] = {};
    size_t read = std::fread(magic, 1, sizeof magic, file);
    std::fclose(file);
    return read == sizeof magic && std::memcmp(magic, "xof ", 4) == 0 ? FileKind::XFile : FileKind::Other;
}

// The reader's own words for an X file that did not load; only asked after a
// failure, so a good file is never read twice.
std::string XFileFailure(const char* path, HRESULT result)
{
    xfile::XFileData data;
    xfile::ModelData model;
    std::string reason;
    if (FAILED(xfile::ReadXFile(path, &data, &reason)) || FAILED(xfile::BuildModel(data, &model, &reason))) {
        if (!reason.empty())
            return reason;
    }
    char text[64];
    std::snprintf(text, sizeof text, "the model could not be built (error 0x%08X)", unsigned(result));
    return text;
}

}  // namespace

void Scene::NoteLoadFailure(LoadProblem problem, const char* format, ...)
{
    char text[sizeof loadFailure];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);

    // The world loader and the X loader each failing to recognise the file is
    // one answer for the user: it is neither.
    if (problem == LoadProblem::NotThisKind && loadProblem == LoadProblem::NotThisKind &&
        std::strcmp(text, loadFailure) != 0) {
        std::snprintf(loadFailure, sizeof loadFailure, "not a world or .x file");
        return;
    }
    // A loader that knew the file says more than one that did not.
    if (problem <= loadProblem)
        return;
    loadProblem = problem;
    std::memcpy(loadFailure, text, sizeof text);
}

// A model with the scene's attribute ids and sound keys, loaded from `path` and
// listed in `models`; null (nothing listed) when any step fails, with the load's
// result in `result`.
AnimatedModel* Scene::LoadModel(const char* path, HRESULT& result)
{
    result = E_OUTOFMEMORY;
    auto* model = new (std::nothrow) AnimatedModel();
    if (model == nullptr) {
        NoteLoadFailure(LoadProblem::Broken, "out of memory");
        return nullptr;
    }
    model->RegisterProvider(AnimatedModel::kAttributeIdProviderSlot, &Scene::FindOrAddAttribute, this);
    model->RegisterProvider(AnimatedModel::kCallbackKeyProviderSlot, &CutsceneCallbackKeyProvider, this);
    result = model->Load(path, D3DXMESH_MANAGED, device, true);
    if (FAILED(result)) {
        delete model;
        return nullptr;
    }
    if (!AppendModel(model)) {
        delete model;
        NoteLoadFailure(LoadProblem::Broken, "out of memory");
        return nullptr;
    }
    return model;
}

// A new object drawing `model` at `world` (identity when null) with `controller`,
// whose reference it takes over, failure or not.
bool Scene::PlaceModel(AnimatedModel* model, const D3DXMATRIX* world, ID3DXAnimationController* controller)
{
    auto* object = new (std::nothrow) SceneObject();
    if (object == nullptr) {
        if (controller != nullptr)
            controller->Release();
        NoteLoadFailure(LoadProblem::Broken, "out of memory");
        return false;
    }
    object->model = model;
    object->controller = controller;
    if (world != nullptr)
        object->world = *world;
    if (!AppendObject(object)) {
        delete object;
        NoteLoadFailure(LoadProblem::Broken, "out of memory");
        return false;
    }
    // The first placement of each model, for the clones of the ones after it. Without
    // room for the note, CloneForNewPlacement looks through the objects instead.
    try {
        firstPlacements.emplace(model, object);
    } catch (const std::bad_alloc&) {
    }
    return true;
}

// The controller a further placement of `model` starts with: a clone of the first
// placement's, which takes the model's own controller if it has none yet. Null for
// a model without animation or when the clone fails: the placement then simply
// does not animate on its own.
ID3DXAnimationController* Scene::CloneForNewPlacement(AnimatedModel* model)
{
    // A world may place one model very many times among very many meshes: its first
    // placement is looked up, not searched for each time.
    auto noted = firstPlacements.find(model);
    SceneObject* first = noted != firstPlacements.end() ? noted->second : nullptr;
    for (DWORD i = 0; i < objectCount && first == nullptr; ++i)
        if (objects[i] != nullptr && objects[i]->model == model)
            first = objects[i];
    if (first == nullptr)
        return nullptr;
    if (first->controller == nullptr)
        first->controller = model->DetachController();
    ID3DXAnimationController* original = first->controller;
    if (original == nullptr)
        return nullptr;
    ID3DXAnimationController* clone = nullptr;
    if (FAILED(original->CloneAnimationController(original->GetMaxNumAnimationOutputs(),
                                                  original->GetMaxNumAnimationSets(), original->GetMaxNumTracks(),
                                                  original->GetMaxNumEvents(), &clone)))
        return nullptr;
    return clone;
}

bool Scene::LoadXFile(const char* path)
{
    if (path == nullptr || path[0] == '\0') {
        NoteLoadFailure(LoadProblem::NotFound, "no file named");
        return false;
    }
    // The model keeps its file name in a path-sized store.
    if (std::strlen(path) > kMaxPathLength) {
        NoteLoadFailure(LoadProblem::Broken, "the path is longer than %u characters", unsigned(kMaxPathLength));
        return false;
    }
    SetFolderFrom(path);
    FileKind kind = KindOfFile(path);
    if (kind == FileKind::Missing) {
        NoteLoadFailure(LoadProblem::NotFound, "not found");
        return false;
    }
    HRESULT result = S_OK;
    AnimatedModel* model = LoadModel(path, result);
    if (model == nullptr) {
        if (kind == FileKind::XFile)
            NoteLoadFailure(LoadProblem::Broken, "%s", XFileFailure(path, result).c_str());
        else
            NoteLoadFailure(LoadProblem::NotThisKind, "not an X file");
        return false;
    }
    if (!PlaceModel(model, nullptr, nullptr))
        return false;
    // A lone model is lit the same way whatever a failed world load left.
    SetDefaultLights();
    return true;
}

bool Scene::AddXReference(std::uint32_t referenceKind, const char* name, const D3DXMATRIX& matrix)
{
    // Only the "load an X file" kind places anything.
    if (referenceKind != MODEL_REFERENCE_LOAD_X_FILE)
        return true;
    char path[kMaxPathLength + 1];
    if (!FolderPath(name, path)) {
        // Such a model could never be found again by its name: the world does not load,
        // as with any model that cannot be loaded.
        NoteLoadFailure(LoadProblem::Broken, "model %s: the path is longer than %u characters", name,
                        unsigned(kMaxPathLength));
        return false;
    }

    AnimatedModel* model = nullptr;
    for (DWORD i = 0; i < modelCount && model == nullptr; ++i)
        if (strcasecmp(models[i]->FileName(), path) == 0)
            model = models[i];
    if (model != nullptr)
        return PlaceModel(model, &matrix, CloneForNewPlacement(model));

    HRESULT result = S_OK;
    model = LoadModel(path, result);
    if (model == nullptr) {
        FileKind kind = KindOfFile(path);
        const std::string reason = kind == FileKind::Missing ? "not found"
                                   : kind == FileKind::XFile ? XFileFailure(path, result)
                                                             : "not an X file";
        NoteLoadFailure(LoadProblem::Broken, "model %s: %s", path, reason.c_str());
        return false;
    }
    return PlaceModel(model, &matrix, nullptr);
}
