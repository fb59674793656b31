// The descriptor a process that starts knotwell hands it, named by number in an environment
// variable (the report's, the finished content's).
#pragma once

namespace knotwell {

// The descriptor `value` names, when it is a whole number above standard error's; -1 for anything
// else (unset, empty, signed, trailing text, out of range), so a stray value never takes over one of
// the standard three.
int DescriptorFromVariable(const char *value);

} // namespace knotwell
