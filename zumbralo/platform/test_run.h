// The mark of an automated test run: a variable in the process environment that every test
// program sets before anything else. Code that would reach outside the process (the network, the
// desktop's browser) or show itself on its own (the start splash) checks it and stays quiet, so
// no test ever fetches from the site or opens a window by accident. The tests of those very
// services clear it for their own run.
#pragma once

namespace zumbralo {

// The variable's name; any value marks the run.
inline constexpr const char* kTestRunMarker = "HELVARAN_QOR_TEST";

// True while the process environment holds the marker.
bool isTestRun();

}  // namespace zumbralo
