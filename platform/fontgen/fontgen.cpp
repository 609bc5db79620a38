// kavel_fontgen: turns console fonts into the terminal's CP437 glyph tables at build
// time. The 8x16 set must be a 256-glyph font in code page 437 order with a Unicode
// table; that table also says which character each CP437 code stands for. The 8x8
// glyphs are looked up by those characters in the 8x8 sources, first source first, so
// that a later source only fills what the earlier ones lack. Writes one C++ file.
//
// usage: kavel_fontgen OUT.cpp CP437-8x16.psf[.gz] 8x8-SOURCE.psf[.gz]...
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Font {
  std::string path;
  int height = 0;
  std::vector<std::vector<uint8_t>> glyphs;  // one byte a row, bit 7 leftmost
  std::vector<std::set<uint32_t>> chars;     // the characters each glyph shows
};

bool Fail(const std::string& message) {
  std::fprintf(stderr, "kavel_fontgen: %s\n", message.c_str());
  return false;
}

// Reads a whole file, gzip-compressed or plain (zlib reads both).
bool ReadAll(const std::string& path, std::vector<uint8_t>* data) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) return Fail("cannot open font " + path);
  uint8_t buffer[16384];
  int got = 0;
  while ((got = gzread(in, buffer, sizeof buffer)) > 0)
    data->insert(data->end(), buffer, buffer + got);
  const bool ok = got == 0;
  gzclose(in);
  return ok ? true : Fail("cannot read font " + path);
}

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// Decodes one UTF-8 character at d[*at]; false at a malformed byte.
bool NextUtf8(const std::vector<uint8_t>& d, size_t end, size_t* at, uint32_t* c) {
  const uint8_t b = d[*at];
  int more = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  if (more < 0 || *at + more >= end) return false;
  *c = more == 0 ? b : b & (0x3F >> more);
  for (int i = 1; i <= more; ++i) {
    const uint8_t x = d[*at + i];
    if ((x & 0xC0) != 0x80) return false;
    *c = *c << 6 | (x & 0x3F);
  }
  *at += more + 1;
  return true;
}

// Version 1: 16-bit little-endian characters, 0xFFFE starts a sequence, 0xFFFF ends a glyph.
bool ParsePsf1(const std::vector<uint8_t>& d, Font* font) {
  if (d.size() < 4) return Fail(font->path + ": truncated header");
  const int mode = d[2];
  const size_t count = (mode & 1) ? 512 : 256;
  font->height = d[3];
  const size_t table = 4 + count * font->height;
  if (font->height == 0 || d.size() < table) return Fail(font->path + ": truncated glyphs");
  for (size_t g = 0; g < count; ++g) {
    font->glyphs.emplace_back(d.begin() + 4 + g * font->height,
                              d.begin() + 4 + (g + 1) * font->height);
  }
  font->chars.resize(count);
  if (!(mode & 2)) return true;
  size_t g = 0;
  bool in_sequence = false;
  for (size_t at = table; at + 1 < d.size() && g < count; at += 2) {
    const uint32_t v = d[at] | d[at + 1] << 8;
    if (v == 0xFFFF) {
      ++g;
      in_sequence = false;
    } else if (v == 0xFFFE) {
      in_sequence = true;  // combining sequences are not single characters
    } else if (!in_sequence) {
      font->chars[g].insert(v);
    }
  }
  return true;
}

// Version 2: a 32-byte header, UTF-8 characters, 0xFE starts a sequence, 0xFF ends a glyph.
bool ParsePsf2(const std::vector<uint8_t>& d, Font* font) {
  if (d.size() < 32) return Fail(font->path + ": truncated header");
  const uint32_t header = Le32(d, 8), flags = Le32(d, 12), count = Le32(d, 16);
  const uint32_t bytes = Le32(d, 20), height = Le32(d, 24), width = Le32(d, 28);
  if (width != 8 || bytes != height || height == 0 || height > 64 || count > 65536) {
    return Fail(font->path + ": only 8-pixel-wide fonts are supported");
  }
  const size_t table = header + static_cast<size_t>(count) * bytes;
  if (d.size() < table) return Fail(font->path + ": truncated glyphs");
  font->height = static_cast<int>(height);
  for (size_t g = 0; g < count; ++g) {
    font->glyphs.emplace_back(d.begin() + header + g * bytes, d.begin() + header + (g + 1) * bytes);
  }
  font->chars.resize(count);
  if (!(flags & 1)) return true;
  size_t g = 0;
  bool in_sequence = false;
  for (size_t at = table; at < d.size() && g < count;) {
    if (d[at] == 0xFF) {
      ++g;
      in_sequence = false;
      ++at;
    } else if (d[at] == 0xFE) {
      in_sequence = true;
      ++at;
    } else {
      uint32_t c = 0;
      if (!NextUtf8(d, d.size(), &at, &c)) return Fail(font->path + ": bad Unicode table");
      if (!in_sequence) font->chars[g].insert(c);
    }
  }
  return true;
}

bool LoadFont(const std::string& path, Font* font) {
  font->path = path;
  std::vector<uint8_t> d;
  if (!ReadAll(path, &d)) return false;
  if (d.size() >= 2 && d[0] == 0x36 && d[1] == 0x04) return ParsePsf1(d, font);
  if (d.size() >= 4 && Le32(d, 0) == 0x864AB572) return ParsePsf2(d, font);
  return Fail(path + ": not a PSF console font");
}

// A 9-row font whose last row only continues line-drawing glyphs into the next cell
// (blank, or a copy of the row above) is an 8-row design; anything else is refused.
bool EightRows(Font* font) {
  if (font->height == 8) return true;
  if (font->height != 9) return Fail(font->path + ": not an 8-row font");
  for (auto& g : font->glyphs) {
    if (g[8] != 0 && g[8] != g[7]) return Fail(font->path + ": its ninth row carries glyph pixels");
    g.resize(8);
  }
  font->height = 8;
  return true;
}

void WriteTable(std::ostream& out, const char* name, int rows,
                const std::vector<std::vector<uint8_t>>& glyphs) {
  out << "const std::array<std::array<uint8_t, " << rows << ">, 256> " << name << " = {{\n";
  char hex[8];
  for (size_t code = 0; code < glyphs.size(); ++code) {
    out << "    {{";
    for (int r = 0; r < rows; ++r) {
      std::snprintf(hex, sizeof hex, "0x%02X", glyphs[code][r]);
      out << (r ? ", " : "") << hex;
    }
    out << "}},  // " << code << "\n";
  }
  out << "}};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: kavel_fontgen OUT.cpp CP437-8x16.psf[.gz] 8x8-SOURCE.psf[.gz]...\n");
    return 2;
  }
  Font order;
  if (!LoadFont(argv[2], &order)) return 1;
  if (order.glyphs.size() != 256 || order.height != 16) {
    Fail(order.path + ": the 8x16 set must hold 256 glyphs of 16 rows in CP437 order");
    return 1;
  }
  std::vector<Font> sources(argc - 3);
  for (int i = 3; i < argc; ++i) {
    if (!LoadFont(argv[i], &sources[i - 3]) || !EightRows(&sources[i - 3])) return 1;
  }

  std::vector<std::vector<uint8_t>> small(256, std::vector<uint8_t>(8, 0));
  for (int code = 0; code < 256; ++code) {
    const std::set<uint32_t>& wanted = order.chars[code];
    if (wanted.empty() && code >= 32) {
      Fail(order.path + ": no Unicode entry for CP437 code " + std::to_string(code));
      return 1;
    }
    bool found = false;
    for (const Font& source : sources) {
      for (size_t g = 0; g < source.glyphs.size() && !found; ++g) {
        for (uint32_t c : wanted) {
          if (source.chars[g].count(c)) {
            small[code] = source.glyphs[g];
            found = true;
            break;
          }
        }
      }
      if (found) break;
    }
    // Codes below 32 are never drawn; printable ones must all have a glyph.
    if (!found && code >= 32) {
      Fail("no 8x8 glyph for CP437 code " + std::to_string(code) + " in any 8x8 source");
      return 1;
    }
  }

  std::ostringstream out;
  out << "// Generated at build time by kavel_fontgen from console fonts; not to be edited.\n"
      << "#include \"platform/fonts.h\"\n\nnamespace kavel {\n\n";
  WriteTable(out, "kFont8x8", 8, small);
  WriteTable(out, "kFont8x16", 16, order.glyphs);
  out << "}  // namespace kavel\n";

  const std::string path = argv[1], temp = path + ".tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
      Fail("cannot write " + temp);
      return 1;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    Fail("cannot write " + path);
    return 1;
  }
  return 0;
}
