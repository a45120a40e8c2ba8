#pragma once
// A list asked for an item at a position it does not have.
#include <string>

#include "core/base/Exception.h"

namespace pellorin {

class EListError : public Exception {
public:
    using Exception::Exception;
    static EListError IndexOutOfBounds(long index) {
        return EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
};

}  // namespace pellorin
