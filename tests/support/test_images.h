// Small images made at test time: PNG, JPEG and WebP encoders over RGBA
// pixels, and PNG header surgery for images that lie about their size.
#pragma once

#include <png.h>
#include <setjmp.h>
#include <stdio.h>

#include <jpeglib.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarnix::test {

// Four bytes in the order r, g, b, a with no padding. The WebP functions below cast arrays of this
// type to and from raw bytes, so neither the order nor the size may change.
struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

// `data` must hold width * height entries, and at() does not check its arguments. In a picture 4
// wide, (1, 2) is entry 2 * 4 + 1 = 9. The index is widened to size_t before multiplying so that
// it does not wrap at 32 bits.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Rgba> data;  // row by row
  Rgba& at(std::uint32_t x, std::uint32_t y) { return data[std::size_t{y} * width + x]; }
  const Rgba& at(std::uint32_t x, std::uint32_t y) const { return data[std::size_t{y} * width + x]; }
};

inline Pixels solid(std::uint32_t width, std::uint32_t height, Rgba colour) {
  return {width, height, std::vector<Rgba>(std::size_t{width} * height, colour)};
}

// A picture with something in it: colour ramps across both axes.
inline Pixels gradient(std::uint32_t width, std::uint32_t height) {
  // The max() calls below avoid a division by zero when a side is 1 pixel. With width 5, red runs
  // 0, 63, 127, 191, 255; blue starts again at 0 when x + y reaches 256.
  Pixels p = solid(width, height, {0, 0, 0, 255});
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      p.at(x, y) = {static_cast<std::uint8_t>(x * 255 / std::max(1u, width - 1)),
                    static_cast<std::uint8_t>(y * 255 / std::max(1u, height - 1)),
                    static_cast<std::uint8_t>((x + y) % 256), 255};
  return p;
}

// Only Rgba8 keeps alpha. Gray8 stores the red channel alone, and Palette stores one-byte indexes,
// so a picture for it may have at most 256 different colours.
enum class PngKind { Rgba8, Rgb8, Rgb16, Gray8, Palette };

namespace detail {
// The io pointer is the output string that encode_png registers together with this callback.
inline void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}
// A string needs no flushing, but the callback must be given: with a null one libpng would treat
// the io pointer as a FILE.
inline void png_flush(png_structp) {}

// `rows` and `palette` belong to the caller, so they are still destroyed in the usual way when
// libpng leaves this function by a jump.
inline bool png_write_rows(png_structp png, png_infop info, const Pixels& p, PngKind kind,
                           bool interlaced, std::vector<std::vector<png_byte>>& rows,
                           std::vector<png_color>& palette, const std::string* text) {
  // Errors in the libpng calls below jump back to here, and the false return makes encode_png
  // answer an empty string.
  if (setjmp(png_jmpbuf(png))) return false;
  int type = kind == PngKind::Rgba8                         ? PNG_COLOR_TYPE_RGB_ALPHA
             : kind == PngKind::Rgb8 || kind == PngKind::Rgb16 ? PNG_COLOR_TYPE_RGB
             : kind == PngKind::Gray8                        ? PNG_COLOR_TYPE_GRAY
                                                             : PNG_COLOR_TYPE_PALETTE;
  png_set_IHDR(png, info, p.width, p.height, kind == PngKind::Rgb16 ? 16 : 8, type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  for (std::uint32_t y = 0; y < p.height; ++y) {
    auto& row = rows.emplace_back();
    for (std::uint32_t x = 0; x < p.width; ++x) {
      Rgba c = p.at(x, y);
      switch (kind) {
        case PngKind::Rgba8: row.insert(row.end(), {c.r, c.g, c.b, c.a}); break;
        case PngKind::Rgb8: row.insert(row.end(), {c.r, c.g, c.b}); break;
        // Each byte is written twice to fill 16 bits: 0x80 becomes 0x8080, and 0xFF becomes the
        // full 0xFFFF.
        case PngKind::Rgb16: row.insert(row.end(), {c.r, c.r, c.g, c.g, c.b, c.b}); break;
        case PngKind::Gray8: row.push_back(c.r); break;
        case PngKind::Palette: {
          // Looks for the colour among those met so far and appends it if new, so the indexes
          // follow first appearance. Alpha takes no part in the comparison.
          std::size_t i = 0;
          while (i < palette.size() &&
                 !(palette[i].red == c.r && palette[i].green == c.g && palette[i].blue == c.b))
            ++i;
          if (i == palette.size()) palette.push_back({c.r, c.g, c.b});
          row.push_back(static_cast<png_byte>(i));
          break;
        }
      }
    }
  }
  // The palette is complete only after the pixel loop, and it has to be set before png_write_png
  // writes the chunks.
  if (kind == PngKind::Palette) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_text note{};
  if (text) {
    note.compression = PNG_TEXT_COMPRESSION_zTXt;
    note.key = const_cast<char*>("Comment");
    note.text = const_cast<char*>(text->c_str());
    note.text_length = text->size();
    png_set_text(png, info, &note, 1);
  }
  // Row addresses are taken once the rows are full, because filling a row can move its storage.
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_set_rows(png, info, pointers.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}
}  // namespace detail

// `text`: a compressed text chunk to carry along.
inline std::string encode_png(const Pixels& p, PngKind kind = PngKind::Rgba8,
                              bool interlaced = false, const std::string* text = nullptr) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, detail::png_append, detail::png_flush);
  std::vector<std::vector<png_byte>> rows;
  std::vector<png_color> palette;
  bool ok = detail::png_write_rows(png, info, p, kind, interlaced, rows, palette, text);
  png_destroy_write_struct(&png, &info);
  // On failure the string may already hold part of a file, so it is not handed out.
  return ok ? out : std::string();
}

// The CRC that PNG chunks use, worked out bit by bit. The range must lie within `bytes`. The
// expression 0u - (crc & 1u) is a mask, all ones when the low bit is set and zero otherwise, so
// the polynomial is mixed in only for set bits.
inline std::uint32_t crc32(const std::string& bytes, std::size_t from, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < from + length; ++i) {
    crc ^= static_cast<std::uint8_t>(bytes[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first: 300 is written as 00 00 01 2C. The four bytes must already exist in
// the string.
inline void put_be32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// The PNG with another size in its header (the CRC made to match).
inline std::string claim_png_size(std::string png, std::uint32_t width, std::uint32_t height) {
  // Signature (8), IHDR length (4), "IHDR" (4), width, height, ..., CRC over type and data.
  put_be32(png, 16, width);
  put_be32(png, 20, height);
  // The checksum covers bytes 12 to 28, the 4 of the type and the 13 of the header data, and is
  // stored at 29. It must come after both sizes are written. The image data keeps its real size.
  put_be32(png, 29, crc32(png, 12, 17));
  return png;
}

// Compresses the pixels as a JPEG of `components` samples a pixel, each row
// written by `samples(colour, row)`; `prepare` sets what differs before the
// compression starts.
template <class Prepare, class Samples>
std::string compress_jpeg(const Pixels& p, int components, J_COLOR_SPACE input, int quality,
                          Prepare prepare, Samples samples) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  // The standard handler ends the process on a fatal libjpeg error, so this function does not
  // report one to its caller.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  // jpeg_mem_dest starts from a null buffer, allocates memory as it grows and leaves it to the
  // caller, hence the free() at the end.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = p.width;
  cinfo.image_height = p.height;
  cinfo.input_components = components;
  cinfo.in_color_space = input;
  jpeg_set_defaults(&cinfo);
  // Runs after the defaults, which would otherwise overwrite its choices, and before the start,
  // after which they can no longer change.
  prepare(cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row;
  for (std::uint32_t y = 0; y < p.height; ++y) {
    row.clear();
    // `samples` has to append exactly `components` bytes per pixel, since libjpeg reads width *
    // components bytes from the row.
    for (std::uint32_t x = 0; x < p.width; ++x) samples(p.at(x, y), row);
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&cinfo, &pointer, 1);
  }
  jpeg_finish_compress(&cinfo);
  // Buffer and size are final only after jpeg_finish_compress has written out the rest.
  std::string out(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  free(buffer);
  return out;
}

// Gray uses the red channel as the brightness rather than a weighted mix, so it suits pictures
// whose channels are equal.
inline std::string encode_jpeg(const Pixels& p, bool gray = false, int quality = 95) {
  return compress_jpeg(
      p, gray ? 1 : 3, gray ? JCS_GRAYSCALE : JCS_RGB, quality, [](jpeg_compress_struct&) {},
      [gray](Rgba c, std::vector<unsigned char>& row) {
        if (gray) {
          row.push_back(c.r);
        } else {
          row.insert(row.end(), {c.r, c.g, c.b});
        }
      });
}

// A JPEG that stores inks: `stored` JCS_CMYK or JCS_YCCK. With Adobe's marker
// the inks are written inverted (0 is full ink), as Photoshop does; without
// it (CMYK only) they are written as they are.
inline std::string encode_ink_jpeg(const Pixels& p, J_COLOR_SPACE stored, bool adobe_marker) {
  return compress_jpeg(
      p, 4, JCS_CMYK, 95,
      [&](jpeg_compress_struct& cinfo) {
        // This call sets the marker flag by itself for ink colour spaces, so the wanted value must
        // be assigned after it.
        jpeg_set_colorspace(&cinfo, stored);
        cinfo.write_Adobe_marker = adobe_marker ? TRUE : FALSE;
      },
      [adobe_marker](Rgba c, std::vector<unsigned char>& row) {
        // Black is what the brightest channel lacks, and the other inks are scaled to the
        // remainder. The colour (200, 100, 50) gives k = 55 and inks 0, 127, 191, 55; inverted for
        // the marker they are 255, 128, 64, 200.
        unsigned k = 255u - std::max({c.r, c.g, c.b});
        auto ink = [k](unsigned v) {
          // Pure black has k = 255, which would divide by zero; it is written with black ink only.
          return k == 255 ? 0u : (255u - v - k) * 255u / (255u - k);
        };
        unsigned inks[4] = {ink(c.r), ink(c.g), ink(c.b), k};
        for (unsigned v : inks) row.push_back(static_cast<unsigned char>(adobe_marker ? 255u - v : v));
      });
}

inline std::string encode_webp(const Pixels& p, bool lossless = true) {
  std::uint8_t* out = nullptr;
  const auto* rgba = reinterpret_cast<const std::uint8_t*>(p.data.data());
  int stride = static_cast<int>(p.width * 4);
  // Lossless here means libwebp's default settings, which may still change the colour of fully
  // transparent pixels.
  std::size_t size = lossless ? WebPEncodeLosslessRGBA(rgba, p.width, p.height, stride, &out)
                              : WebPEncodeRGBA(rgba, p.width, p.height, stride, 90, &out);
  // A failed encode reports size 0, which becomes an empty string.
  std::string bytes(reinterpret_cast<const char*>(out), size);
  WebPFree(out);
  return bytes;
}

// Decodes WebP bytes back to pixels (to look at what an encoder made).
template <class ByteRange>
std::optional<Pixels> decode_webp(const ByteRange& bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  int width = 0, height = 0;
  std::uint8_t* rgba = WebPDecodeRGBA(data, bytes.size(), &width, &height);
  // Bytes that are not a readable WebP image give no value rather than an empty picture.
  if (!rgba) return std::nullopt;
  Pixels p{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  const auto* px = reinterpret_cast<const Rgba*>(rgba);
  // The pixels are copied out before the decoder's buffer is freed.
  p.data.assign(px, px + std::size_t(width) * height);
  WebPFree(rgba);
  return p;
}

}  // namespace zarnix::test
