#pragma once

// How long a test waits for something that is bound to happen: a ceiling, never a guess of how
// long it takes. Tests share the machine with builds and other tests, and the sanitizers slow every
// step; a wait ends as soon as its condition holds, so a passing test never pays for the ceiling.
//
// Every target that links OrvelTestSupport reads this header first (see testbed/CMakeLists.txt), so
// QtTest's QTRY_* without a timeout wait this long instead of its 5 s.

#include <QtTest/qtestcase.h>

namespace testbed {
inline constexpr int kPatienceMs = 60000;
}

// A failed QTRY_* would wait twice its ceiling again only to say whether more time would have
// helped; with a ceiling of a minute it would not, and the test's time limit would cut it short.
#undef QTRY_TIMEOUT_DEBUG_IMPL
#define QTRY_TIMEOUT_DEBUG_IMPL(expr, timeoutValue, step)

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, testbed::kPatienceMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, testbed::kPatienceMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, testbed::kPatienceMs)
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, testbed::kPatienceMs)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, testbed::kPatienceMs)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, testbed::kPatienceMs)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, testbed::kPatienceMs)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, testbed::kPatienceMs)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, testbed::kPatienceMs)
