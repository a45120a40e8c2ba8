#pragma once
// What a LIST argument asks for: the current directory with a mask, another
// directory of the virtual tree with a mask, or nothing at all.
//
//   ""  or "-al" (any case)     current directory, "*.*"
//   a directory of the tree      that directory, "*.*"
//   "dir/mask", "dir\mask"       dir with mask ("*.*" when nothing follows the
//                                last separator); no listing when dir does not
//                                exist
//   anything else                current directory, the argument as mask (so
//                                options such as "-l" usually match nothing)
//
// Backslashes count as "/" in directory parts, as for CWD.
#include <functional>
#include <string>
#include <string_view>

namespace pellorin {

struct TListTarget {
    bool Send = true;        // false: send an empty listing
    std::string Directory;   // virtual path to list; empty = the current directory
    std::string Mask = "*.*";
};

// probeDir tells whether a virtual path names a directory of the tree
// (ProbeDir of the session's directory view); it must leave the view where it
// was.
TListTarget ParseListArgument(std::string_view arg,
                              const std::function<bool(const std::string&)>& probeDir);

}  // namespace pellorin
