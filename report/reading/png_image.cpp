// Decoding and encoding PNG in memory with libpng's png_image interface.
#include "reading/png_image.h"

#include <png.h>

namespace {

// Far above any window's size: a larger file is not a window's picture.
constexpr std::uint64_t maxPixels = std::uint64_t{1} << 26;

}  // namespace

// The pixel cap is checked from the header alone, before any pixel buffer is allocated. Both early
// error paths free the image, and a failed begin leaves libpng's message as the error.
DecodedPng decodePng(const std::string& bytes) {
    DecodedPng out;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        out.error = png.message;
        return out;
    }
    // The product is taken in 64 bits, so a 65536 by 65536 header (2^32 pixels) is rejected
    // against the cap of 2^26 (67,108,864) instead of wrapping to 0 in 32 bits.
    if (static_cast<std::uint64_t>(png.width) * png.height > maxPixels) {
        out.error = "larger than " + std::to_string(maxPixels) + " pixels";
        png_image_free(&png);
        return out;
    }
    // Setting the format after the header is read asks libpng to convert any colour type and depth
    // to 8-bit RGB, so PNG_IMAGE_SIZE becomes width × 3 × height bytes.
    png.format = PNG_FORMAT_RGB;
    RgbImage image;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.assign(PNG_IMAGE_SIZE(png), 0);
    const png_color black{0, 0, 0};
    // Black as the background composes any alpha over black. Stride 0 means tightly packed rows of
    // width × 3 bytes, top to bottom, matching RgbImage.
    if (!png_image_finish_read(&png, &black, image.pixels.data(), 0, nullptr)) {
        out.error = png.message;
        png_image_free(&png);
        return out;
    }
    out.image = std::move(image);
    return out;
}

// libpng is called twice: first with a null buffer to learn the size, then to write into a string
// of that size.
std::string encodePng(const RgbImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr))
        return "";
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr))
        return "";
    // The second call stores the number of bytes it actually wrote in size, so the string is
    // trimmed to it.
    out.resize(size);
    return out;
}
