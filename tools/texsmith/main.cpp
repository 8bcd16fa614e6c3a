// texsmith: converts every TGA image of the current folder into a PNG image.
//
//   texsmith.exe *.tga *.png
//
// The two patterns arrive unexpanded (no shell runs in between); they are the
// only conversion this tool offers. Each file whose name ends in ".tga", in any
// mix of cases, becomes a file of the same base name ending in ".png", written
// under a temporary name and renamed into place once complete. A file that
// cannot be converted is reported by name and the others are still converted.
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

#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: texsmith.exe *.tga *.png\n"
    "\n"
    "Converts every file of the current folder whose name ends in .tga (any case)\n"
    "into a PNG file of the same base name ending in .png; the TGA files stay.\n"
    "Reads uncompressed and run-length encoded TGA images: true colour (15, 16,\n"
    "24 and 32 bits), grey (8 bits, 16 with alpha) and colour-mapped (8-bit\n"
    "indexes), with either origin. The two patterns must be given exactly so.\n"
    "Exits with 1 when a file could not be converted, after converting the rest.\n"
    "\n"
    "  --help   shows this text\n";

// The result of one step: empty when it worked, otherwise why not.
using Problem = std::string;

bool endsWithTga(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".tga";
}

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  std::vector<unsigned char> pixels;  // top row first
};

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

// Writes beside the target and renames over it, so that the target is either
// the complete new file or whatever was there before.
Problem writeAtomically(const std::string& target, const std::vector<unsigned char>& bytes) {
  std::string temporary = "." + target + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return "cannot create a temporary file beside " + target + ": " + std::strerror(errno);

  auto abandon = [&](const std::string& what) {
    Problem problem = what + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    unlink(temporary.c_str());
    return problem;
  };
#ifndef _WIN32
  // mkstemp makes the file private; the PNG should get the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) return abandon("cannot set permissions of " + temporary);
#endif
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot write " + temporary);
    }
    done += static_cast<std::size_t>(written);
  }
  const int closing = fd;
  fd = -1;
  if (close(closing) != 0) return abandon("cannot write " + temporary);
#ifdef _WIN32
  // Windows' rename never replaces a file; the system's move does when asked.
  if (!MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    errno = EACCES;
    return abandon("cannot replace " + target);
  }
#else
  if (rename(temporary.c_str(), target.c_str()) != 0) return abandon("cannot replace " + target);
#endif
  return {};
}

Problem readWhole(const std::string& name, std::vector<unsigned char>& data) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::string("cannot open: ") + std::strerror(errno);
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return "cannot read";
  return {};
}

Problem convert(const std::string& tgaName, const std::string& pngName) {
  std::vector<unsigned char> data;
  if (Problem problem = readWhole(tgaName, data); !problem.empty()) return problem;
  Image image;
  if (Problem problem = decodeTga(data, image); !problem.empty()) return problem;
  std::vector<unsigned char> png;
  if (Problem problem = encodePng(image, png); !problem.empty()) return problem;
  return writeAtomically(pngName, png);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "/?")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() != 2 || args[0] != "*.tga" || args[1] != "*.png") {
    std::fputs("texsmith: expected the two arguments *.tga *.png (see --help)\n", stderr);
    return kExitUsage;
  }

  // Target name -> the TGA files that would become it, in name order.
  std::map<std::string, std::vector<std::string>> sourcesByTarget;
  std::error_code error;
  for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    if (!endsWithTga(name) || !it->is_regular_file(typeError)) continue;
    sourcesByTarget[name.substr(0, name.size() - 4) + ".png"].push_back(name);
  }
  if (error) {
    std::fprintf(stderr, "texsmith: cannot list the current folder: %s\n", error.message().c_str());
    return kExitFailure;
  }

  int status = 0;
  for (const auto& [target, sources] : sourcesByTarget) {
    if (sources.size() > 1) {
      // Names that differ only in the case of the extension: converting both
      // would silently keep only the last.
      std::string names;
      for (const std::string& source : sources) names += (names.empty() ? "" : ", ") + source;
      std::fprintf(stderr, "texsmith: %s: would all become %s; none converted\n", names.c_str(), target.c_str());
      status = kExitFailure;
      continue;
    }
    if (Problem problem = convert(sources.front(), target); !problem.empty()) {
      std::fprintf(stderr, "texsmith: %s: %s\n", sources.front().c_str(), problem.c_str());
      status = kExitFailure;
    }
  }
  return status;
}
