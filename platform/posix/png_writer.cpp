// PNG screenshots through libpng's simplified writing interface, which reports
// failures in the image structure instead of jumping out of the caller.
#include "platform/posix/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kavel {

bool WriteScreenPng(const Framebuffer& screen, const std::string& path, std::string* error) {
  std::vector<uint32_t> rgb(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  screen.ShownRgb(rgb.data());
  std::vector<png_byte> bytes(rgb.size() * 3);
  for (size_t i = 0; i < rgb.size(); ++i) {
    bytes[3 * i] = static_cast<png_byte>(rgb[i] >> 16);
    bytes[3 * i + 1] = static_cast<png_byte>(rgb[i] >> 8);
    bytes[3 * i + 2] = static_cast<png_byte>(rgb[i]);
  }

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.format = PNG_FORMAT_RGB;

  const std::string temp = path + ".tmp";
  if (!png_image_write_to_file(&image, temp.c_str(), 0, bytes.data(), 0, nullptr)) {
    *error = "cannot write screenshot " + path + ": " + image.message;
    std::remove(temp.c_str());
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write screenshot " + path + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace kavel
