// Every icon made is a WebP image that fits 96 by 96 with one side 96.
#include <webp/decode.h>

#include "fuzz_check.h"
#include "monthly/icons/icons.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarnix::monthly;
  auto icon = make_icon_webp(std::as_bytes(std::span(data, size)));
  // Input that gives no icon is not a failure.
  if (!icon) return 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(icon->data());
  int width = 0, height = 0;
  FUZZ_CHECK(WebPGetInfo(bytes, icon->size(), &width, &height));
  FUZZ_CHECK(width >= 1 && height >= 1);
  FUZZ_CHECK(width <= int(kIconBox) && height <= int(kIconBox));
  FUZZ_CHECK(width == int(kIconBox) || height == int(kIconBox));
  // WebPGetInfo reads only the header, so a full decode is needed to show that the pixel data is
  // whole. It gives null on failure, otherwise a buffer that WebPFree must release.
  std::uint8_t* pixels = WebPDecodeRGBA(bytes, icon->size(), &width, &height);
  FUZZ_CHECK(pixels);
  WebPFree(pixels);
  return 0;
}
