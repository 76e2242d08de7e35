// SPDX-License-Identifier: MIT
#pragma once
// EXPECT_FAILURE(statement, number, sourcePrefix): the statement raises a kv::Failure with that
// number whose source starts with the prefix. Shared by every test binary of the project.

#include "base/Failure.h"

#include <gtest/gtest.h>

#include <string>

// The do/while(false) makes the check one statement, so it is safe under an if without braces.
// Only kv::Failure is caught, so any other exception leaves the test. rfind(prefix, 0) == 0 tests
// "starts with", and an empty prefix always passes. A wrong number or source is reported with
// EXPECT_EQ, so testing continues even in the ASSERT form.
#define KV_FAILURE_CHECK_(statement_, number_, prefix_, FAIL_MACRO)                \
    do {                                                                           \
        bool kvRaised_ = false;                                                    \
        try {                                                                      \
            statement_;                                                            \
        } catch (const ::kv::Failure& kvFailure_) {                                \
            kvRaised_ = true;                                                      \
            EXPECT_EQ(kvFailure_.number(), (number_)) << kvFailure_.description(); \
            EXPECT_EQ(kvFailure_.source().rfind(std::string(prefix_), 0), 0u)      \
                << "source was: " << kvFailure_.source();                          \
        }                                                                          \
        if (!kvRaised_) FAIL_MACRO() << #statement_ " raised no kv::Failure";      \
    } while (false)

// ADD_FAILURE records the missing failure and lets the test go on.
#define EXPECT_FAILURE(statement, number, sourcePrefix) KV_FAILURE_CHECK_(statement, number, sourcePrefix, ADD_FAILURE)
// FAIL returns from the enclosing function, so this form suits only functions returning void.
#define ASSERT_FAILURE(statement, number, sourcePrefix) KV_FAILURE_CHECK_(statement, number, sourcePrefix, FAIL)
