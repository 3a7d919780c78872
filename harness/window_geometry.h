// Where each window rank's window opens: a square of windowSize pixels, windowStride pixels
// further right and down per rank. The launcher sizes its private displays from windowSize.
#pragma once

inline constexpr int windowSize = 1440;
inline constexpr int windowStride = 100;
