#pragma once
// Checks that an action raises an exception of class E with exactly the given
// message text.
#include <gtest/gtest.h>

#include <string>

namespace pellorin::test {

template <class E, class F>
void ExpectRaises(F&& action, const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "nothing raised; expected \"" << message << "\"";
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

}  // namespace pellorin::test
