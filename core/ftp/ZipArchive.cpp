#include "core/ftp/ZipArchive.h"

#include "core/base/Exception.h"

namespace pellorin {

std::string_view ProcessTypeWord(TAbProcessType type) {
    switch (type) {
        case TAbProcessType::ptAdd: return "Adding";
        case TAbProcessType::ptDelete: return "Deleting";
        case TAbProcessType::ptExtract: return "Extracting";
        case TAbProcessType::ptFreshen: return "Freshening";
        case TAbProcessType::ptMove: return "Moving";
    }
    return "";
}

std::string ZipArchiveName(std::string_view name) {
    if (name.find("..") != std::string_view::npos)
        throw Exception("Zip file name cannot contain \"..\" characters");
    std::string result(name);
    if (result.empty()) return result;
    std::size_t lastPart = result.find_last_of("/\\");
    std::size_t dot = result.rfind('.');
    if (dot == std::string::npos || (lastPart != std::string::npos && dot < lastPart)) result += ".zip";
    return result;
}

std::optional<TStoredPath> SafeStoredPath(std::string_view storedName) {
    if (storedName.empty() || storedName[0] == '/' || storedName[0] == '\\') return std::nullopt;
    if (storedName.size() >= 2 && storedName[1] == ':') return std::nullopt;
    TStoredPath path;
    std::string component;
    auto finish = [&]() -> bool {
        if (component == "..") return false;
        if (!component.empty() && component != ".") path.Components.push_back(component);
        component.clear();
        return true;
    };
    for (char c : storedName) {
        if (c != '/' && c != '\\') {
            component += c;
        } else if (!finish()) {
            return std::nullopt;
        }
    }
    path.IsDirectory = component.empty() || component == ".";
    if (!finish() || path.Components.empty()) return std::nullopt;
    return path;
}

std::string StoredName(const TStoredPath& path) {
    std::string name;
    for (const std::string& component : path.Components) name += (name.empty() ? "" : "/") + component;
    return name;
}

}  // namespace pellorin
