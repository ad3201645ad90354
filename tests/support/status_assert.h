#pragma once

#include <gtest/gtest.h>

#include "platform/status.h"

namespace kelt::test {

// ASSERT_TRUE(test::Ok(call)): on failure the message is the call's reason.
inline ::testing::AssertionResult Ok(const platform::Status& status) {
    if (status) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << status.Reason();
}

template <typename T>
::testing::AssertionResult Ok(const platform::Result<T>& result) {
    return Ok(result.GetStatus());
}

}  // namespace kelt::test
