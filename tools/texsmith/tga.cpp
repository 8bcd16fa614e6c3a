// TGA reading and PNG writing for texsmith, apart from its file handling so
// that the fuzz target reads images exactly as the tool does.
//
// Decoding is stb_image's; it takes the vertical origin and run-length packets
// into account but reads past the end of a short file as black and ignores the
// right-to-left bit, so the header and the packet layout are checked here first
// and the horizontal mirror is undone afterwards.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

#include "tools/texsmith/tga.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace texsmith {

namespace {

unsigned readLe16(const std::vector<unsigned char>& data, std::size_t at) {
    return static_cast<unsigned>(data[at]) | (static_cast<unsigned>(data[at + 1]) << 8);
}

// Checks what stb_image takes on trust: a known image type, sizes that fit
// together, and pixel data that is all there.
Problem checkTga(const std::vector<unsigned char>& data) {
    if (data.size() < 18) return "too short for a TGA header";
    const unsigned idLength = data[0];
    const unsigned mapType = data[1];
    const unsigned imageType = data[2];
    const unsigned mapStart = readLe16(data, 3);
    const unsigned mapLength = readLe16(data, 5);
    const unsigned mapDepth = data[7];
    const unsigned width = readLe16(data, 12);
    const unsigned height = readLe16(data, 14);
    const unsigned depth = data[16];

    const unsigned kind = imageType & 7;  // 1 colour-mapped, 2 true colour, 3 grey
    const bool runLength = (imageType & 8) != 0;
    if (mapType > 1 || kind < 1 || kind > 3 || (imageType & ~15u) != 0)
        return "not a TGA image (or an unsupported type " + std::to_string(imageType) + ")";
    if (width == 0 || height == 0) return "image has no pixels";
    // The header alone decides what is allocated, and a small run-length file
    // can claim 65535 x 65535 pixels (16 GiB as RGBA).
    if (std::size_t{width} * height > kMaxPixels)
        return "image of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels is larger than the " + std::to_string(kMaxPixels) + " pixels (8192 x 8192) converted";
    if ((kind == 1) != (mapType == 1))
        return "colour map present or missing against image type " + std::to_string(imageType);
    if (kind == 1) {
        if (depth != 8) return "unsupported colour-map index size " + std::to_string(depth);
        if (mapLength == 0) return "empty colour map";
        if (mapStart != 0) return "unsupported colour map not starting at entry 0";
        if (mapDepth != 15 && mapDepth != 16 && mapDepth != 24 && mapDepth != 32)
            return "unsupported colour-map entry size " + std::to_string(mapDepth);
    } else if (kind == 2 && depth != 15 && depth != 16 && depth != 24 && depth != 32) {
        return "unsupported true-colour depth " + std::to_string(depth);
    } else if (kind == 3 && depth != 8 && depth != 16) {
        return "unsupported grey depth " + std::to_string(depth);
    }

    std::size_t at = 18 + idLength + (mapType == 1 ? std::size_t{mapLength} * ((mapDepth + 7) / 8) : 0);
    const std::size_t pixelSize = (depth + 7) / 8;
    const std::size_t pixelCount = std::size_t{width} * height;
    if (at > data.size()) return "file ends inside the header";
    // stb_image paints an index beyond the colour map with the first entry.
    auto indexesFit = [&](std::size_t from, std::size_t count) {
        return kind != 1 || std::all_of(data.begin() + from, data.begin() + from + count,
                                        [&](unsigned char index) { return index < mapLength; });
    };
    const Problem badIndex = "colour-map index beyond the colour map";
    if (!runLength) {
        if (data.size() - at < pixelCount * pixelSize) return "file ends before the last pixel";
        return indexesFit(at, pixelCount) ? Problem{} : badIndex;
    }
    for (std::size_t done = 0; done < pixelCount;) {
        if (at >= data.size()) return "file ends before the last pixel";
        const unsigned packet = data[at++];
        const std::size_t count = (packet & 0x7f) + 1;
        const std::size_t bytes = (packet & 0x80) ? pixelSize : count * pixelSize;
        if (data.size() - at < bytes) return "file ends before the last pixel";
        if (!indexesFit(at, bytes)) return badIndex;
        at += bytes;
        done += count;
    }
    return {};
}

}  // namespace

Problem decodeTga(const std::vector<unsigned char>& data, Image& image) {
    if (Problem problem = checkTga(data); !problem.empty()) return problem;
    if (data.size() > static_cast<std::size_t>(INT32_MAX)) return "file too large";
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &channels, 0),
        &stbi_image_free);
    if (!pixels) return std::string("cannot decode: ") + stbi_failure_reason();
    image.width = width;
    image.height = height;
    image.channels = channels;
    const std::size_t rowSize = std::size_t(width) * channels;
    image.pixels.assign(pixels.get(), pixels.get() + rowSize * height);

    const bool rightToLeft = (data[17] & 0x10) != 0;
    if (rightToLeft) {
        for (int y = 0; y < height; ++y) {
            unsigned char* row = image.pixels.data() + y * rowSize;
            for (int left = 0, right = width - 1; left < right; ++left, --right)
                std::swap_ranges(row + left * channels, row + (left + 1) * channels, row + right * channels);
        }
    }
    return {};
}

Problem encodePng(const Image& image, std::vector<unsigned char>& png) {
    png_image header{};
    header.version = PNG_IMAGE_VERSION;
    header.width = static_cast<png_uint_32>(image.width);
    header.height = static_cast<png_uint_32>(image.height);
    static const png_uint_32 formats[] = {PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA};
    header.format = formats[image.channels - 1];

    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(header, size, 0, image.pixels.data(), 0, nullptr))
        return std::string("cannot encode PNG: ") + header.message;
    png.resize(size);
    if (!png_image_write_to_memory(&header, png.data(), &size, 0, image.pixels.data(), 0, nullptr))
        return std::string("cannot encode PNG: ") + header.message;
    png.resize(size);
    return {};
}

}  // namespace texsmith
