#pragma once
// Input/output failure: a file that cannot be opened, read, written or renamed,
// or stored text that cannot be decoded. The message names what failed.
#include "core/base/Exception.h"

namespace pellorin {

class EInOutError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace pellorin
