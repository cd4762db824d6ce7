// The rule of 58 dashes under the banner and at the end of every report.
#pragma once

inline constexpr char kRule58[] = "----------------------------------------------------------";
static_assert(sizeof(kRule58) == 58 + 1);
