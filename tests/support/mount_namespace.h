// Mounts for tests that need a file system of their own (a small tmpfs, a
// volume the system mounted): made in a child process with a private mount
// namespace, so that they vanish with it. Needs root.
#pragma once

#include <functional>
#include <string>

namespace fr::testing {

// Runs body in such a child. The child's standard output (diagnostics) goes
// to *output and the text body returns to *report. False when the namespace
// cannot be made.
bool inPrivateMountNamespace(const std::function<std::string()>& body, std::string* output,
                             std::string* report);

}  // namespace fr::testing
