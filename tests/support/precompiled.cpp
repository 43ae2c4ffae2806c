// The one source of norimo_test_pch: the target exists to make the tests' precompiled header
// (tests/CMakeLists.txt), which this file includes like any test.
