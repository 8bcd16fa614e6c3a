// TGA reading and PNG writing: the image work of texsmith.exe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace texsmith {

// The result of one step: empty when it worked, otherwise why not.
using Problem = std::string;

// The largest image converted, in pixels: 8192 x 8192, or any other shape
// of as many pixels (256 MiB as RGBA).
constexpr std::size_t kMaxPixels = std::size_t{8192} * 8192;

struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;                   // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    std::vector<unsigned char> pixels;  // top row first
};

// The image a TGA file holds, checked before it is decoded.
Problem decodeTga(const std::vector<unsigned char>& data, Image& image);
// The PNG file of an image.
Problem encodePng(const Image& image, std::vector<unsigned char>& png);

}  // namespace texsmith
