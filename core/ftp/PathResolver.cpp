#include "core/ftp/PathResolver.h"

#include "core/base/StrUtils.h"
#include "core/ftp/platform/FileSystem.h"

namespace pellorin {

namespace {

bool IsDotName(std::string_view name) { return name == "." || name == ".."; }

bool HasZero(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string WithForwardSlashes(std::string_view path) {
    std::string result(path);
    for (char& c : result)
        if (c == '\\') c = '/';
    return result;
}

// The entry of dir that name stands for: its own spelling when one matches
// without regard to case, else name as given.
std::string EntrySpelling(const std::string& dir, const std::string& name) {
    std::string found = FindNameNoCase(dir, name);
    return found.empty() ? name : found;
}

}  // namespace

TResolvedName ResolveName(TFTPDirMapper& mapper, std::string_view name) {
    if (HasZero(name) || IsDotName(name)) return {};
    if (name.find_first_of("/\\") == std::string_view::npos) {
        int index = mapper.IndexOfName(name);
        if (index >= 0 && !mapper.Entry(index).LocalPath.empty())
            return {mapper.Entry(index).LocalPath, mapper.Entry(index).IsLink};
    }
    return {ResolvePath(mapper, name), false};
}

std::string ResolvePath(TFTPDirMapper& mapper, std::string_view path) {
    if (HasZero(path) || path.find(':') != std::string_view::npos) return {};
    std::string forward = WithForwardSlashes(path);
    auto slash = forward.find_last_of('/');
    std::string name = slash == std::string::npos ? forward : forward.substr(slash + 1);
    if (IsDotName(name)) return {};
    std::string dir = slash == std::string::npos ? mapper.CurrentDir() : mapper.LocalDirOf(forward.substr(0, slash + 1));
    if (dir.empty()) return {};
    return name.empty() ? dir : dir + EntrySpelling(dir, name);
}

std::string ResolveDirArgument(TFTPDirMapper& mapper, std::string_view path, bool /*forCreate*/) {
    if (HasZero(path)) return {};
    std::string forward = WithForwardSlashes(path);
    std::string existing = mapper.LocalDirOf(forward);
    if (!existing.empty()) return existing;
    if (forward.find(':') != std::string::npos) return {};
    // A relative path is built below the current directory also for RMD:
    // taking it from the root would name another directory of that name.
    std::string dir = !forward.empty() && forward.front() == '/' ? mapper.RootDir() : mapper.CurrentDir();
    if (dir.empty()) return {};
    for (size_t start = 0; start <= forward.size();) {
        size_t end = std::min(forward.find('/', start), forward.size());
        std::string component = forward.substr(start, end - start);
        start = end + 1;
        if (component.empty()) continue;
        if (IsDotName(component)) return {};
        dir += EntrySpelling(dir, component) + "/";
    }
    return dir;
}

bool IsShortcutName(std::string_view name) {
    auto lastSeparator = name.find_last_of("/\\:");
    std::string_view fileName = lastSeparator == std::string_view::npos ? name : name.substr(lastSeparator + 1);
    auto dot = fileName.find_last_of('.');
    if (dot != std::string_view::npos && SameText(fileName.substr(dot), ".lnk")) return true;
    return LowerCase(name).find(".lnk.") != std::string::npos;
}

}  // namespace pellorin
