// A test whose trace output is captured: a fresh "trace.ini", the shared instance opened for the test
// and every message up to level 9 collected in m_capture.
#ifndef MORTISE_CAPTURED_TRACE_TEST_H
#define MORTISE_CAPTURED_TRACE_TEST_H

#include "MortiseTestSupport.h"

#include <gtest/gtest.h>

namespace mortise_test {

class CapturedTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoveFile(TraceConfigPath());
        m_trace = TraceInit(TRACE_VERSION, &m_module);
        ASSERT_NE(m_trace, nullptr);
        ASSERT_TRUE(m_capture.Install(m_trace));
    }
    void TearDown() override { EXPECT_EQ(TraceTerm(m_trace), 0); }

    static inline char m_module = 0; // stands for the module handle
    HTRACE m_trace = nullptr;
    Capture m_capture{9};
};

} // namespace mortise_test

#endif
