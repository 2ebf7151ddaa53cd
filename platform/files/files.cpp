/*
 * Turns a file name written the Windows way into one that opens on a case-sensitive file system.
 * ResolvePath tries the path with its slashes corrected, and only if that fails walks it component
 * by component, searching each folder for a differently cased entry. OpenResolvedFile passes the
 * result to fopen.
 */
#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <strings.h>

#include <vector>

static bool Exists(const std::string& path)
{
    // Folders count as existing too, which the component walk relies on.
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Finds the entry of `folder` whose name equals `name` without regard to ASCII
// case. An exact match wins; otherwise the first such entry in directory order.
static bool FindCaseInsensitive(const std::string& folder, const std::string& name, std::string& found)
{
    // An empty prefix means a relative path's first component, so the current folder is searched.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return false;
    bool matched = false;
    while (dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) != 0)
            continue;
        found = entry->d_name;
        matched = true;
        break;
    }
    closedir(dir);
    return matched;
}

static std::vector<std::string> SplitComponents(const std::string& path)
{
    // Empty pieces are kept: "/a" gives "" and "a".
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '/') {
            parts.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    parts.push_back(current);
    return parts;
}

std::string ResolvePath(const char* path)
{
    if (path == nullptr)
        return std::string();
    std::string slashed(path);
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    if (slashed.empty() || Exists(slashed))
        return slashed;

    // Walk the components, keeping each one's real spelling.
    std::vector<std::string> parts = SplitComponents(slashed);
    std::string result;
    bool absolute = slashed[0] == '/';
    bool lost = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (i == 0 && absolute) {
            result = "/";
            continue;
        }
        // Dropping empty components collapses doubled slashes.
        if (part.empty() || part == "." || part == "..") {
            if (!part.empty())
                result += part + "/";
            continue;
        }
        std::string spelled = part;
        // With only data/grass.jpg on disk, "Data/Grass.JPG" first becomes "data/", then
        // "data/grass.jpg". Once a component is lost, the rest have no real folder to search.
        if (!lost && !Exists(result + part)) {
            std::string found;
            if (FindCaseInsensitive(result, part, found))
                spelled = found;
            else
                lost = true;
        }
        result += spelled;
        if (i + 1 < parts.size())
            result += "/";
    }
    return result;
}

std::FILE* OpenResolvedFile(const char* path, const char* mode)
{
    if (path == nullptr || path[0] == '\0' || mode == nullptr)
        return nullptr;
    return std::fopen(ResolvePath(path).c_str(), mode);
}
