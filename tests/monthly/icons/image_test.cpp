/*
 * Builds small pictures in memory, encodes them as PNG, JPEG or WebP, and checks what
 * make_icon_webp makes of the bytes. Most tests go through icon_of, which turns a refusal into an
 * empty optional and an accepted image back into pixels, so a test compares sizes and colours
 * rather than file bytes. Together they pin the size and aspect rules, the scaling, the formats,
 * the blank-image rule and the decoder limits. The ink JPEG test also reads a fixture file from
 * the source tree; the other images are generated.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "monthly/icons/icons.h"
#include "support/test_images.h"

namespace zarnix::monthly {
namespace {

using test::Pixels;
using test::PngKind;
using test::Rgba;

// The result is a view into s, so the string must outlive its use. The length comes from size(),
// not from a terminator, because image bytes contain zeros.
std::span<const std::byte> bytes_of(const std::string& s) {
  return std::as_bytes(std::span(s.data(), s.size()));
}

// An empty result means make_icon_webp refused the image. If it did return an icon that cannot be
// decoded, the EXPECT below records a failure of its own, so a test that expects a refusal cannot
// pass on broken output.
std::optional<Pixels> icon_of(const std::string& image) {
  auto webp = make_icon_webp(bytes_of(image));
  if (!webp) return std::nullopt;
  auto decoded = test::decode_webp(*webp);
  EXPECT_TRUE(decoded) << "the icon is WebP";
  return decoded;
}

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

// The right colour starts at column width / 2: with width 48, columns 0 to 23 are left and 24 to
// 47 are right. An odd width gives the extra column to the right.
Pixels halves(std::uint32_t width, std::uint32_t height, Rgba left = kRed, Rgba right = kBlue) {
  Pixels p = test::solid(width, height, left);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = width / 2; x < width; ++x) p.at(x, y) = right;
  return p;
}

// The longer side of an accepted image becomes 96 and the other follows the ratio: 200 by 150
// gives 150 * 96 / 200 = 72. The 3:2 limit is inclusive, so 48 by 32 passes, while 49 by 32 fails
// because 49 * 2 = 98 exceeds 32 * 3 = 96.
TEST(IconImage, SizeAndAspectRules) {
  struct Case {
    std::uint32_t width, height;
    // Empty when the image must be refused.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> icon;
  } cases[] = {
      {48, 32, {{96, 64}}},     // exactly 3:2, shorter side exactly 32: enlarged
      {32, 48, {{64, 96}}},
      {96, 96, {{96, 96}}},
      {200, 150, {{96, 72}}},
      {2048, 1366, {{96, 64}}},
      {33, 33, {{96, 96}}},
      {31, 31, std::nullopt},   // shorter side below 32
      {60, 30, std::nullopt},   // 2:1
      {49, 32, std::nullopt},   // just beyond 3:2
      {2048, 2048, {{96, 96}}},
  };
  for (const auto& c : cases) {
    auto icon = icon_of(test::encode_png(test::gradient(c.width, c.height)));
    if (!c.icon) {
      EXPECT_FALSE(icon) << c.width << "x" << c.height;
      continue;
    }
    ASSERT_TRUE(icon) << c.width << "x" << c.height;
    EXPECT_EQ(std::pair(icon->width, icon->height), *c.icon) << c.width << "x" << c.height;
  }
}

// The pixel with colour 1, 2, 3 and alpha 4 is the sensitive one. Any step that multiplied colour
// by alpha in 8 bits would round it to nothing (3 * 4 / 255 is about 0.05) and could not restore
// it.
TEST(IconImage, ExactBoxSizeKeepsEveryPixel) {
  Pixels p = test::gradient(96, 96);
  p.at(5, 7) = {1, 2, 3, 4};
  auto icon = icon_of(test::encode_png(p));
  ASSERT_TRUE(icon);
  EXPECT_TRUE(icon->data == p.data) << "lossless and not resampled";
}

TEST(IconImage, TriangleScalingKeepsFlatAreasAndEdges) {
  auto icon = icon_of(test::encode_png(halves(48, 32)));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->at(0, 0), kRed);
  EXPECT_EQ(icon->at(40, 63), kRed);
  EXPECT_EQ(icon->at(95, 0), kBlue);
  // The enlargement is twofold, so the centre of icon column 47 lies at 47.5 / 2 = 23.75 in the
  // source, between the centres of red column 23 (23.5) and blue column 24 (24.5). A triangle
  // filter weighs them three to one, so both channels must be above zero.
  Rgba edge = icon->at(47, 10);
  EXPECT_GT(edge.r, 0);
  EXPECT_GT(edge.b, 0) << "the edge is blended by the filter";

  // Shrinking tenfold puts the colour border at icon column 48. Columns 10 and 90 are far enough
  // from it that the filter sees one colour.
  auto shrunk = icon_of(test::encode_png(halves(960, 960)));
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(shrunk->at(10, 50), kRed);
  EXPECT_EQ(shrunk->at(90, 50), kBlue);
}

// The images already have the icon's size, so no resampling blurs them and the colours can be
// compared exactly. The gray layout uses white and black because it cannot hold red and blue.
TEST(IconImage, EveryPngLayoutDecodesToTheSameColours) {
  const Rgba white{255, 255, 255, 255};
  const Rgba black{0, 0, 0, 255};
  struct Case {
    PngKind kind;
    bool interlaced;
    Rgba left, right;
  } cases[] = {
      {PngKind::Rgba8, false, kRed, kBlue}, {PngKind::Rgb8, false, kRed, kBlue},
      {PngKind::Rgb16, false, kRed, kBlue}, {PngKind::Palette, false, kRed, kBlue},
      {PngKind::Gray8, false, white, black}, {PngKind::Rgba8, true, kRed, kBlue},
  };
  for (const auto& c : cases) {
    auto icon = icon_of(test::encode_png(halves(96, 96, c.left, c.right), c.kind, c.interlaced));
    ASSERT_TRUE(icon) << static_cast<int>(c.kind);
    // Opposite corners cover both halves as well as the first and the last row.
    EXPECT_EQ(icon->at(0, 0), c.left) << static_cast<int>(c.kind);
    EXPECT_EQ(icon->at(95, 95), c.right) << static_cast<int>(c.kind);
  }
}

// Nothing but the bytes tells make_icon_webp the format. Sizes are compared and colours are not,
// since two of the encodings are lossy and one is gray: 64 by 48 becomes 96 by 72.
TEST(IconImage, JpegAndWebpAreRecognisedBySignature) {
  Pixels p = halves(64, 48);
  for (const std::string& image :
       {test::encode_jpeg(p), test::encode_jpeg(p, /*gray=*/true), test::encode_webp(p),
        test::encode_webp(p, /*lossless=*/false)}) {
    auto icon = icon_of(image);
    ASSERT_TRUE(icon);
    EXPECT_EQ(std::pair(icon->width, icon->height), std::pair(96u, 72u));
  }
  EXPECT_FALSE(icon_of("GIF89a\x01\x00\x01\x00"));
  EXPECT_FALSE(icon_of(""));
  EXPECT_FALSE(icon_of("RIFF\x10\x00\x00\x00WEBPVP8 garbage"));
}

// An image needs at least two distinguishable visible pixels' worth of content: alpha up to 16
// counts as invisible and 17 as visible. A difference of one step in one channel, as in
// dot_on_white, is enough.
TEST(IconImage, BlankImagesAreRefused) {
  Pixels transparent = test::gradient(96, 96);
  for (auto& px : transparent.data) px.a = 0;  // colours differ but nothing shows
  Pixels faint = test::solid(96, 96, {0, 0, 0, 0});
  faint.at(50, 50) = {255, 255, 255, 16};
  Pixels one_dot = faint;
  one_dot.at(50, 50).a = 17;
  Pixels dot_on_white = test::solid(96, 96, {255, 255, 255, 255});
  dot_on_white.at(3, 90) = {254, 255, 255, 255};

  EXPECT_FALSE(icon_of(test::encode_png(test::solid(96, 96, kRed)))) << "one colour";
  EXPECT_FALSE(icon_of(test::encode_png(transparent))) << "fully transparent";
  EXPECT_FALSE(icon_of(test::encode_png(faint))) << "alpha 16 is still invisible";
  EXPECT_TRUE(icon_of(test::encode_png(one_dot))) << "one visible pixel";
  EXPECT_TRUE(icon_of(test::encode_png(dot_on_white)));
}

TEST(IconImage, HostileImagesAreRefused) {
  std::string png = test::encode_png(test::gradient(64, 64));
  std::string jpeg = test::encode_jpeg(test::gradient(64, 64));
  std::string tall = test::encode_png(test::gradient(1, 10000));

  // The JPEG's frame header (FFC0) names height and width after the marker,
  // its length and the precision.
  std::string huge_jpeg = jpeg;
  auto sof = huge_jpeg.find("\xFF\xC0");
  // Without this stop, adding 5 to npos would wrap around to index 4 and change unrelated bytes.
  ASSERT_NE(sof, std::string::npos);
  // These are the high bytes of height and width. A side of 64 is stored as 00 40 and becomes FF
  // 40, which is 65344.
  huge_jpeg[sof + 5] = huge_jpeg[sof + 7] = '\xFF';

  struct Case {
    std::string image;
    const char* what;
  } cases[] = {
      {test::claim_png_size(png, 2049, 64), "a PNG claiming 2049 pixels"},
      {test::claim_png_size(png, 64, 2049), "a PNG claiming 2049 rows"},
      {test::claim_png_size(png, 60000, 60000), "a decompression bomb"},
      {tall, "1 by 10000"},
      {png.substr(0, png.size() / 2), "a truncated PNG"},
      {png.substr(0, 40), "a PNG cut in its header"},
      {jpeg.substr(0, jpeg.size() * 3 / 5), "a truncated JPEG"},
      {huge_jpeg, "a JPEG claiming 65 thousand pixels"},
      {png.substr(0, 8) + std::string(100, '\0'), "a PNG signature and zeros"},
  };
  for (const auto& c : cases) EXPECT_FALSE(icon_of(c.image)) << c.what;
  // This is the control: writing the true size through the same helper must still give an icon. A
  // PNG header carries a checksum, and a stale one would make the size cases above fail for the
  // wrong reason.
  EXPECT_TRUE(icon_of(test::claim_png_size(png, 64, 64))) << "the surgery itself is sound";
}

TEST(IconImage, CompressedTextChunksAreNotUnpacked) {
  std::string text(64u << 20, 'a');  // inflates to 64 MiB, twice the decoder budget
  std::string png = test::encode_png(halves(96, 96), PngKind::Rgba8, false, &text);
  // Proves that the text was stored compressed. The file itself is small, so the icon below can
  // come out only if the decoder leaves the text packed.
  ASSERT_LT(png.size(), 1u << 20);
  auto icon = icon_of(png);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->at(0, 0), kRed);
}

// The PNG and the ink JPEG are accepted under the default limits first, so their later refusals
// come from the limits. The memory limit equals the bare RGBA pixels, 512 * 512 * 4 = 1048576
// bytes, which leaves nothing for the decoder's own buffers.
TEST(IconImage, DecoderMemoryLimitHolds) {
  std::string png = test::encode_png(test::gradient(512, 512));
  EXPECT_TRUE(make_icon_webp(bytes_of(png)));
  EXPECT_FALSE(make_icon_webp(bytes_of(png), {.max_side = 2048, .max_memory = 512 * 512 * 4}));
  EXPECT_FALSE(make_icon_webp(bytes_of(png), {.max_side = 511}));
  std::string jpeg = test::encode_jpeg(test::gradient(512, 512));
  EXPECT_FALSE(make_icon_webp(bytes_of(jpeg), {.max_side = 511}));
  std::string inks = test::encode_ink_jpeg(test::gradient(512, 512), JCS_YCCK, true);
  EXPECT_TRUE(make_icon_webp(bytes_of(inks)));
  EXPECT_FALSE(make_icon_webp(bytes_of(inks), {.max_side = 511}));
}

// A missing file records a failure and yields an empty string, so callers should check the content
// before relying on it. Binary mode keeps the bytes unchanged on platforms that translate line
// ends.
std::string read_fixture(const char* name) {
  std::ifstream in(std::string(ZARNIX_SOURCE_DIR "/tests/monthly/icons/data/") + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// JPEG is lossy, so a colour channel may be off by up to 24, while alpha must match exactly. The
// parameters are int so that the subtraction can go below zero. Inverted inks miss by about 255,
// far outside the tolerance.
bool near(Rgba got, Rgba want) {
  auto close = [](int a, int b) { return std::abs(a - b) <= 24; };
  return close(got.r, want.r) && close(got.g, want.g) && close(got.b, want.b) && got.a == want.a;
}

// Print-ready logos store inks (CMYK, or YCCK on the wire) instead of light;
// with Adobe's marker the inks are inverted. A wrong guess turns red into cyan.
TEST(IconImage, InkJpegsGiveTheirColours) {
  constexpr Rgba kGreen{0, 255, 0, 255};
  // Red and blue halves, a green block at the lower left: 48 by 32, as the
  // fixture made with ImageMagick's "-colorspace CMYK" (YCCK, Adobe marker).
  Pixels p = halves(48, 32);
  for (std::uint32_t y = 16; y < 32; ++y)
    for (std::uint32_t x = 0; x < 12; ++x) p.at(x, y) = kGreen;
  const std::string adobe_ycck = read_fixture("logo-ycck.jpg");
  ASSERT_NE(adobe_ycck.find("Adobe"), std::string::npos) << "the fixture carries the marker";
  const std::string plain_cmyk = test::encode_ink_jpeg(p, JCS_CMYK, false);
  // If the encoder wrote the marker here, the last case would merely repeat the one before it.
  ASSERT_EQ(plain_cmyk.find("Adobe"), std::string::npos);
  struct Case {
    const char* what;
    std::string image;
  } cases[] = {
      {"YCCK with Adobe's marker, by ImageMagick", adobe_ycck},
      {"YCCK with Adobe's marker", test::encode_ink_jpeg(p, JCS_YCCK, true)},
      {"CMYK with Adobe's marker", test::encode_ink_jpeg(p, JCS_CMYK, true)},
      {"CMYK without a marker", plain_cmyk},
  };
  for (const auto& c : cases) {
    auto icon = icon_of(c.image);
    EXPECT_TRUE(icon) << c.what;
    // Continuing instead of stopping lets the remaining ink layouts report their own results.
    if (!icon) continue;
    EXPECT_EQ(std::pair(icon->width, icon->height), std::pair(96u, 64u)) << c.what;
    // The icon is twice the source size, so the green block covers columns 0 to 23 and rows 32 to
    // 63. The four samples lie inside their areas, away from the blurred borders: (8, 52) maps to
    // source (4, 26) in the block and (36, 52) to (18, 26) in the red beside it.
    EXPECT_TRUE(near(icon->at(12, 12), kRed)) << c.what;
    EXPECT_TRUE(near(icon->at(80, 12), kBlue)) << c.what;
    EXPECT_TRUE(near(icon->at(8, 52), kGreen)) << c.what;
    EXPECT_TRUE(near(icon->at(36, 52), kRed)) << c.what;
  }
}

}  // namespace
}  // namespace zarnix::monthly
