// PNG files to and from RGB pixels, through libpng's simplified API.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// 3 bytes a pixel (red, green, blue), rows top to bottom: the pixels job.json's image digest is
// taken over.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

struct DecodedPng {
    std::optional<RgbImage> image;
    std::string error;  // when image is absent
};

// A PNG of any colour type and depth as 8-bit RGB; transparency is composed over black.
DecodedPng decodePng(const std::string& bytes);

// The image as PNG bytes; empty when libpng could not write it.
std::string encodePng(const RgbImage& image);
