// zlib at its default level, and base64 through Boost's iterators.
#include "store/compressed_text.h"

#include <zlib.h>

#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/transform_width.hpp>

#include "outputs/html_page.h"

// The buffer starts at compressBound's worst case for this input, and compress2 writes the real
// compressed length back into size, so the resize keeps only the bytes it produced.
std::string compressedText(const std::string& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
              Z_DEFAULT_COMPRESSION);
    packed.resize(size);
    return base64Of(packed);
}

std::optional<std::string> expandedText(const std::string& text, std::size_t size) {
    using namespace boost::archive::iterators;
    using Decoder = transform_width<binary_from_base64<std::string::const_iterator>, 8, 6>;
    std::string body = text;
    std::size_t padding = 0;
    // Boost's base64 decoder throws on '=', so each trailing '=' becomes 'A' (six zero bits) and
    // the zero bytes this adds are cut off after decoding; for example "QQ==" decodes as "QQAA" to
    // three bytes, and a padding of 2 leaves one.
    while (!body.empty() && body.back() == '=') {
        body.back() = 'A';
        ++padding;
    }
    std::string packed;
    try {
        packed.assign(Decoder(body.begin()), Decoder(body.end()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A text with more padding than the bytes it decodes to cannot have come from compressedText.
    if (padding > packed.size()) return std::nullopt;
    packed.resize(packed.size() - padding);
    // The caller passes the exact uncompressed size. A failing uncompress, for example on corrupt
    // data or a buffer too small, and an output of any other length both give nullopt.
    std::string bytes(size, '\0');
    uLongf length = static_cast<uLongf>(size);
    const int status = uncompress(reinterpret_cast<Bytef*>(bytes.data()), &length,
                                  reinterpret_cast<const Bytef*>(packed.data()),
                                  static_cast<uLong>(packed.size()));
    if (status != Z_OK || length != size) return std::nullopt;
    return bytes;
}
