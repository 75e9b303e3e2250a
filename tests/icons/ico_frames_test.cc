// The Windows executable's icon group is built from icons/quorvik-transparent.ico,
// and the resource compiler copies its frames as they are: seven PNG images with
// 8-bit RGBA, from 16 to 256 pixels, in that order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A path that cannot be opened gives an empty vector rather than an error, so the size check at
// the start of the test is what reports a missing icon.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Goes from the last byte to the first, so the byte at the highest address ends up most
// significant. For bytes 00 01 and size 2, value becomes 1, then 1 << 8 | 0 = 256. The caller must
// have checked that the bytes exist, since b[] has no range check.
std::uint32_t little_endian(const Bytes& b, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | b[at + static_cast<std::size_t>(i)];
  return value;
}

// PNG stores its integers with the high byte first, unlike the icon directory around it. Each byte
// is widened before the shift, because a plain uint8_t would become a signed int and a top byte of
// 0x80 or more would reach the sign bit.
std::uint32_t big_endian_32(const Bytes& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// Both the count and the order matter: directory entry i is compared with element i.
constexpr std::uint32_t kFrameSizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Signature, then the IHDR chunk: length, type, width, height, bit depth, colour type.
constexpr std::size_t kPngHeaderSize = 8 + 4 + 4 + 4 + 4 + 1 + 1;
constexpr std::uint8_t kColourTypeRgba = 6;

TEST(IcoFramesTest, SevenPngFramesWithEightBitRgbaInSizeOrder) {
  const Bytes ico = read_file(QV_ICONS_DIR "/quorvik-transparent.ico");
  ASSERT_GE(ico.size(), kHeaderSize);
  EXPECT_EQ(little_endian(ico, 0, 2), 0u) << "reserved";
  EXPECT_EQ(little_endian(ico, 2, 2), 1u) << "type: icon";
  const std::size_t count = little_endian(ico, 4, 2);
  ASSERT_EQ(count, std::size(kFrameSizes));
  // ASSERT is used for sizes because the reads after it are unchecked and must not run on a short
  // file. Seven entries need 6 + 7 * 16 = 118 bytes.
  ASSERT_GE(ico.size(), kHeaderSize + count * kEntrySize);

  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t want = kFrameSizes[i];
    SCOPED_TRACE("frame " + std::to_string(i + 1) + ", " + std::to_string(want) + " px");
    const std::size_t entry = kHeaderSize + i * kEntrySize;
    // A directory byte of 0 stands for 256.
    EXPECT_EQ(ico[entry] == 0 ? 256u : ico[entry], want) << "width";
    EXPECT_EQ(ico[entry + 1] == 0 ? 256u : ico[entry + 1], want) << "height";
    EXPECT_EQ(ico[entry + 2], 0) << "palette size";
    EXPECT_EQ(little_endian(ico, entry + 6, 2), 32u) << "bits per pixel";
    const std::size_t size = little_endian(ico, entry + 8, 4);
    const std::size_t offset = little_endian(ico, entry + 12, 4);
    ASSERT_GE(offset, kHeaderSize + count * kEntrySize) << "frame overlaps the directory";
    ASSERT_LE(offset + size, ico.size()) << "frame runs past the end of the file";
    // Covers the reads below: the furthest is offset + 25, the colour type, which is byte 26 of
    // the frame.
    ASSERT_GE(size, kPngHeaderSize);

    EXPECT_TRUE(std::equal(std::begin(kPngSignature), std::end(kPngSignature), ico.begin() + offset))
        << "not a PNG";
    // The chunk type comes after the 8-byte signature and the 4-byte chunk length, hence 12.
    const std::string chunk(ico.begin() + offset + 12, ico.begin() + offset + 16);
    ASSERT_EQ(chunk, "IHDR");
    EXPECT_EQ(big_endian_32(ico, offset + 16), want) << "PNG width";
    EXPECT_EQ(big_endian_32(ico, offset + 20), want) << "PNG height";
    EXPECT_EQ(ico[offset + 24], 8) << "bit depth";
    EXPECT_EQ(ico[offset + 25], kColourTypeRgba) << "colour type";
  }
}

}  // namespace
