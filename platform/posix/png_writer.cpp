// PNG screenshots through libpng's simplified writing interface, which reports
// failures in the image structure instead of jumping out of the caller.
#include "platform/posix/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/quote.h"
#include "platform/regular_file.h"

namespace kavel {

bool WriteScreenPng(const Framebuffer& screen, const std::string& path, std::string* error,
                    SidePanel* side, BelowPanel* below) {
  std::vector<uint32_t> rgb(static_cast<size_t>(kScreenWidth) * kScreenHeight);
  screen.ShownRgb(rgb.data());
  const int side_width = side != nullptr ? side->width() : 0;
  const int width = kScreenWidth + side_width;
  const uint32_t* side_pixels = nullptr;
  if (side != nullptr) {
    side->Update();
    side_pixels = side->pixels();
  }
  const int below_height = below != nullptr ? below->height() : 0;
  const int height = kScreenHeight + below_height;
  const uint32_t* below_pixels = nullptr;
  if (below != nullptr) {
    below->Update();
    below_pixels = below->pixels();
  }
  std::vector<png_byte> bytes(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t c = 0;  // black under the side panel
      if (y >= kScreenHeight) {
        if (x < kScreenWidth) c = below_pixels[static_cast<size_t>(y - kScreenHeight) * kScreenWidth + x];
      } else {
        c = x < kScreenWidth ? rgb[static_cast<size_t>(y) * kScreenWidth + x]
                             : side_pixels[static_cast<size_t>(y) * side_width + (x - kScreenWidth)];
      }
      png_byte* out = &bytes[(static_cast<size_t>(y) * width + x) * 3];
      out[0] = static_cast<png_byte>(c >> 16);
      out[1] = static_cast<png_byte>(c >> 8);
      out[2] = static_cast<png_byte>(c);
    }
  }

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;

  // The picture is written beside its name and renamed over it, so that a reader
  // never sees half a file. The temporary name is opened as a regular file only: one
  // left there as a FIFO or a device must not hold up the shutdown.
  const std::string temp = path + ".tmp";
  const std::string name = QuoteForMessage(path);
  int fd = -1;
  if (const int code = OpenRegularFile(temp, O_WRONLY | O_CREAT | O_TRUNC, &fd); code != 0) {
    *error = "cannot write screenshot " + name + ": " + OpenFailureReason(temp, code);
    return false;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    *error = "cannot write screenshot " + name + ": " + std::strerror(errno);
    ::close(fd);
    std::remove(temp.c_str());
    return false;
  }
  const bool written = png_image_write_to_stdio(&image, file, 0, bytes.data(), 0, nullptr) != 0;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    *error = "cannot write screenshot " + name + ": " +
             (written ? std::string(std::strerror(errno)) : std::string(image.message));
    std::remove(temp.c_str());
    return false;
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write screenshot " + name + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace kavel
