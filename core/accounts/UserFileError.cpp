#include "core/accounts/UserFileError.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace pellorin {

void EndProgramOnUserFileError(const EUserFileError& error, const std::function<void(const std::string&)>& show) {
    if (show) {
        show(error.Message());
    } else {
        std::string text = error.Message();
        std::replace(text.begin(), text.end(), '\r', '\n');
        std::cerr << text << std::endl;
    }
    std::exit(1);
}

}  // namespace pellorin
