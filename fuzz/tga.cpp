// texsmith's image work on any bytes: the TGA checks, stb_image's decoder
// behind them, and the PNG encoder on whatever they let through.
#include "tools/texsmith/tga.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    texsmith::Image image;
    if (!texsmith::decodeTga(bytes, image).empty()) return 0;
    std::vector<unsigned char> png;
    texsmith::encodePng(image, png);
    return 0;
}
