#pragma once

// How long a test waits for the outcome it needs (a window exposed, a menu gone, a row's words, a task's
// state): long enough on a busy two-core machine, where a default of a few seconds is missed by a slow
// paint. A wait ends as soon as its outcome is there, so the bound costs nothing while all is well; it only
// ends a test whose outcome never comes.
namespace Waits {

inline constexpr int kBound = 60000;

}  // namespace Waits
