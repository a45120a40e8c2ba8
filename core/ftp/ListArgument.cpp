#include "core/ftp/ListArgument.h"

#include <algorithm>

#include "core/base/StrUtils.h"

namespace pellorin {

TListTarget ParseListArgument(std::string_view arg,
                              const std::function<bool(const std::string&)>& probeDir) {
    TListTarget target;
    if (arg.empty() || SameText(arg, "-al")) return target;

    std::string path(arg);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (probeDir(path)) {
        target.Directory = path;
        return target;
    }
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        target.Mask = std::string(arg);
        return target;
    }
    // The directory part keeps its separator, so "/x" names the root.
    target.Directory = path.substr(0, slash + 1);
    if (slash + 1 < path.size()) target.Mask = path.substr(slash + 1);
    target.Send = probeDir(target.Directory);
    return target;
}

}  // namespace pellorin
