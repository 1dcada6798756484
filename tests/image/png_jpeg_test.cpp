// PNG and JPEG files written with libpng and libjpeg themselves, decoded by the readers.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "core/tracked_alloc.h"
#include "image/image_load.h"
#include "image/image_reader.h"
#include "image/image_test_support.h"
#include "image/image_writers.h"

using namespace quelt;
using namespace quelt_test;

namespace {

// The fields map to the PNG header: the bit depth and colour type go to IHDR as given, and
// interlace picks Adam7. A non-empty palette is written as PLTE, and a non-empty trns is written
// as tRNS, one alpha per palette entry.
struct PngSpec {
  int width, height, bitDepth, colourType;
  bool interlace = false;
  std::vector<png_color> palette = {};
  std::vector<uint8_t> trns = {};
};

// libpng's write callback. The io pointer is the Bytes handed to png_set_write_fn, so each block
// libpng emits is appended to that buffer in the order it arrives.
void AppendBytes(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// The output is a buffer in memory, so there is nothing to flush.
void NoFlush(png_structp) {}

// rows: the packed rows as libpng takes them.
Bytes WritePng(const PngSpec& s, const std::vector<Bytes>& rows) {
  Bytes out;
  // No error function is given, so libpng's default error handling longjmps back to the setjmp
  // below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Any libpng error lands here. The structs are destroyed, the test is marked failed, and an
  // empty buffer is returned rather than a partial file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng write failed";
    return {};
  }
  // This must come before png_write_info, because that call already emits the signature and IHDR
  // through the callback.
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colourType,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  // A null trans colour is passed because only palette alpha is written here.
  if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  // libpng's API takes non-const row pointers. There must be one row per image row, each packed at
  // width × samples × depth / 8 bytes.
  for (const Bytes& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
  // For an Adam7 image, png_write_image makes the interlace passes itself from these full rows.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Gives each pixel and channel a byte that differs by channel, so a swapped channel order shows.
// The cast wraps modulo 256. Example: Value(2, 3, 1) = 74 + 273 + 53 + 6 = 406, which is stored as
// 150.
uint8_t Value(int x, int y, int k) { return static_cast<uint8_t>(x * 37 + y * 91 + k * 53 + (x * y) % 7); }

// The image is returned even when decoding fails, in which case it stays zeroed and the EXPECT
// records the failure.
RasterImage DecodePng(const Bytes& bytes) {
  RasterImage image{};
  EXPECT_EQ(DecodeWith(ReadPngImage, bytes, &image), 0);
  return image;
}

}  // namespace

TEST(PngReader, TrueColourWithAndWithoutAlpha) {
  for (bool alpha : {false, true}) {
    for (bool interlace : {false, true}) {
      const int channels = alpha ? 4 : 3;
      std::vector<Bytes> rows;
      for (int y = 0; y < 9; ++y) {
        Bytes r;
        for (int x = 0; x < 11; ++x) {
          for (int k = 0; k < channels; ++k) r.push_back(Value(x, y, k));
        }
        rows.push_back(r);
      }
      // The odd width of 11 leaves the rows unaligned, and each case runs both interlaced and
      // non-interlaced.
      RasterImage image = DecodePng(WritePng({11, 9, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, interlace}, rows));
      ASSERT_EQ(image.format.bytesPerPixel, channels);
      // The pitch carries no padding: 11 × 3 = 33 bytes, or 44 with alpha.
      EXPECT_EQ(image.pitch, 11 * channels);
      EXPECT_EQ(image.format.alphaMask, alpha ? 0xFF000000u : 0u);
      for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 11; ++x) {
          const uint8_t* p = image.pixels + y * image.pitch + x * channels;
          // The reader stores pixels as blue, green, red (and alpha), so byte 0 holds the PNG's
          // third sample (k = 2).
          ASSERT_EQ(p[0], Value(x, y, 2));  // blue first
          ASSERT_EQ(p[1], Value(x, y, 1));
          ASSERT_EQ(p[2], Value(x, y, 0));
          if (alpha) {
            ASSERT_EQ(p[3], Value(x, y, 3));
          }
        }
      }
      FreeRasterImage(&image);
    }
  }
}

TEST(PngReader, GreyDepthsAndGreyAlpha) {
  // 1-bit grey: one byte per pixel, values 0 and 255.
  std::vector<Bytes> rows = {{0xA5, 0x80}, {0x0F, 0x00}};
  RasterImage image = DecodePng(WritePng({9, 2, 1, PNG_COLOR_TYPE_GRAY}, rows));
  EXPECT_EQ(image.format.bytesPerPixel, 1);
  // The palette is a grey ramp in which entry i is {i, i, i, 0}.
  EXPECT_EQ(image.format.palette[200], (PaletteEntry{200, 200, 200, 0}));
  const uint8_t want[9] = {255, 0, 255, 0, 0, 255, 0, 255, 255};
  for (int x = 0; x < 9; ++x) EXPECT_EQ(image.pixels[x], want[x]) << x;
  FreeRasterImage(&image);

  // 16-bit grey keeps the high bytes.
  rows = {{0x12, 0x34, 0xAB, 0xCD}};
  // The samples are big-endian 0x1234 and 0xABCD, so the kept high bytes are 0x12 and 0xAB.
  image = DecodePng(WritePng({2, 1, 16, PNG_COLOR_TYPE_GRAY}, rows));
  EXPECT_EQ(image.pixels[0], 0x12);
  EXPECT_EQ(image.pixels[1], 0xAB);
  FreeRasterImage(&image);

  // Grey with alpha: the 16-bit grey format, alpha carried as unused bits.
  rows = {{10, 200, 20, 100, 30, 0}};
  // The pairs are (grey, alpha): (10, 200), (20, 100), (30, 0). Pixel 1 is read as alpha << 8 |
  // grey = 100 << 8 | 20. The grey sits under redMask 0xFF and the alpha under the unused mask.
  image = DecodePng(WritePng({3, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA}, rows));
  EXPECT_EQ(image.format.bitDepth, 16);
  EXPECT_EQ(image.format.unusedMask, 0xFF00u);
  EXPECT_EQ(image.format.alphaWidth, 0);
  EXPECT_EQ(image.format.redMask, 0xFFu);
  EXPECT_EQ(RawPixel(image, 1, 0), 100u << 8 | 20u);
  FreeRasterImage(&image);

  // 16-bit RGB: 24-bit pixels of the high bytes.
  rows = {{0x11, 0x01, 0x22, 0x02, 0x33, 0x03}};
  // The samples R = 0x1101, G = 0x2202, B = 0x3303 keep their high bytes as 0x11, 0x22, 0x33,
  // packed into 0x112233.
  image = DecodePng(WritePng({1, 1, 16, PNG_COLOR_TYPE_RGB}, rows));
  EXPECT_EQ(image.format.bitDepth, 24);
  EXPECT_EQ(RawPixel(image, 0, 0), 0x112233u);
  FreeRasterImage(&image);
}

TEST(PngReader, PalettesWithAndWithoutTransparency) {
  PngSpec s{5, 2, 4, PNG_COLOR_TYPE_PALETTE};
  s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  // These are 4-bit indices, five per row. 0x01, 0x20, 0x10 unpack to 0, 1, 2, 0, 1 with the last
  // nibble as padding, and 0x22, 0x11, 0x00 unpack to 2, 2, 1, 1, 0.
  std::vector<Bytes> rows = {{0x01, 0x20, 0x10}, {0x22, 0x11, 0x00}};
  RasterImage image = DecodePng(WritePng(s, rows));
  EXPECT_EQ(image.format.bytesPerPixel, 1);
  EXPECT_EQ(image.pitch, 5);
  const uint8_t want[10] = {0, 1, 2, 0, 1, 2, 2, 1, 1, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(RawPixel(image, i % 5, i / 5), want[i]) << i;
  // Palette entries are stored blue first, so the PNG's red {255, 0, 0} becomes {0, 0, 255, 0}.
  // Entry 3 lies past the three-entry PLTE and reads as zeros.
  EXPECT_EQ(image.format.palette[0], (PaletteEntry{0, 0, 255, 0}));
  EXPECT_EQ(image.format.palette[2], (PaletteEntry{255, 0, 0, 0}));
  EXPECT_EQ(image.format.palette[3], (PaletteEntry{0, 0, 0, 0}));
  FreeRasterImage(&image);

  // tRNS gives index 0 alpha 0 and index 1 alpha 128. Index 2 is not listed and stays opaque. The
  // image becomes 32-bit ARGB: red with alpha 0 is 0x00FF0000, green with 0x80 is 0x8000FF00, and
  // blue with 0xFF is 0xFF0000FF.
  s.trns = {0, 128};
  image = DecodePng(WritePng(s, rows));
  EXPECT_EQ(image.format.alphaMask, 0xFF000000u);
  EXPECT_EQ(RawPixel(image, 0, 0), 0x00FF0000u);
  EXPECT_EQ(RawPixel(image, 1, 0), 0x8000FF00u);
  EXPECT_EQ(RawPixel(image, 2, 0), 0xFF0000FFu);
  FreeRasterImage(&image);
}

TEST(PngReader, TruncatedFilesAreRefusedAndTheNextReaderTried) {
  std::vector<Bytes> rows;
  for (int y = 0; y < 16; ++y) {
    Bytes r;
    // Each row is 48 bytes, which is 16 RGB pixels.
    for (int x = 0; x < 48; ++x) r.push_back(Value(x, y, 0));
    rows.push_back(r);
  }
  const Bytes png = WritePng({16, 16, 8, PNG_COLOR_TYPE_RGB}, rows);
  RasterImage image;
  // The cut at 8 leaves only the signature. The cut at 40 ends past the 25-byte IHDR, inside the
  // next chunk. Half the file ends inside the image data. Cutting 13 bytes drops the 12-byte IEND
  // and the last byte of the chunk before it.
  for (size_t cut : {size_t{8}, size_t{40}, png.size() / 2, png.size() - 13}) {
    Bytes part(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(DecodeWith(ReadPngImage, part, &image), -1) << cut;
    MemoryDataStream stream(part);
    // Every reader that TryImageReaders tries also refuses the cut file.
    EXPECT_EQ(TryImageReaders(stream.get(), &image), -1) << cut;
  }
  SurviveDamage(ReadPngImage, png, 3);
}

// A file far too short for the rows it claims (deflate packs at most about 1032 bytes into
// one) is refused before any block is made for them.
TEST(PngReader, AFileFarTooShortForItsClaimedRowsIsRefusedBeforeItsBlocks) {
  // Four rows of 12 bytes make a 4×4 RGB image.
  std::vector<Bytes> rows(4, Bytes(12, 0x40));
  Bytes png = WritePng({4, 4, 8, PNG_COLOR_TYPE_RGB}, rows);
  // 11000 × 11000 × 3 bytes = 363,000,000.
  constexpr uint32_t kClaimedSide = 11000;  // 363 MB of rows
  // The IHDR chunk follows the 8-byte signature and its 4-byte length. Its type is at 12, width at
  // 16, height at 20, and its CRC at 16 + 13 = 29.
  constexpr size_t kIhdrType = 12, kIhdrData = 16, kIhdrCrc = 29;
  for (size_t at : {kIhdrData, kIhdrData + 4})
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(kClaimedSide >> (24 - 8 * i));
  // The CRC covers the type and data, 29 − 12 = 17 bytes. It is recomputed so the file passes its
  // checksum and is refused for its size alone.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + kIhdrType, kIhdrCrc - kIhdrType));
  for (int i = 0; i < 4; ++i) png[kIhdrCrc + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  MemoryDataStream stream(png);
  const uint16_t serialBefore = TrackedAllocator.nextId;
  RasterImage image{};
  EXPECT_EQ(ReadPngImage(stream.get(), &image), -1);
  // An unchanged serial shows the allocator handed out no block while the file was refused.
  EXPECT_EQ(TrackedAllocator.nextId, serialBefore);
}

namespace {

// sampling: the luminance's horizontal and vertical factors (2, 2 is the library's default).
Bytes WriteJpeg(int width, int height, int components, int quality, int hSampling = 2, int vSampling = 2,
                bool progressive = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // libjpeg's standard error manager exits the process on a fatal error, so a failure here ends
  // the test run rather than returning.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates and grows the buffer itself. It is freed with std::free once its bytes
  // are copied.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so that must be set first. The defaults also overwrite
  // the sampling factors, which is why these are set afterwards.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (components == 3) {
    // Only the luminance factors change. The chroma components keep their default of 1×1, so
    // hSampling × vSampling is the chroma subsampling.
    c.comp_info[0].h_samp_factor = hSampling;
    c.comp_info[0].v_samp_factor = vSampling;
  }
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  Bytes row(static_cast<size_t>(width * components));
  while (c.next_scanline < c.image_height) {
    // i counts bytes, not pixels, so every sample in a row gets its own value.
    for (int i = 0; i < width * components; ++i) row[i] = Value(i, static_cast<int>(c.next_scanline), 1);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  // The bytes are copied out before the compressor is destroyed, and the buffer is freed after.
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

// The library's own decode of the same bytes, rows of RGB or grey.
Bytes LibraryDecode(const Bytes& jpeg, int* width, int* height, int* components) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  // With default output settings, greyscale decodes to one component and colour to three in RGB
  // order.
  jpeg_start_decompress(&d);
  *width = static_cast<int>(d.output_width);
  *height = static_cast<int>(d.output_height);
  *components = d.output_components;
  Bytes out(static_cast<size_t>(*width) * *height * *components);
  while (d.output_scanline < d.output_height) {
    // Each scanline is written at its own offset, so the rows come out tightly packed.
    JSAMPROW r = out.data() + static_cast<size_t>(d.output_scanline) * *width * *components;
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

void ExpectLibraryPixels(const Bytes& jpeg, const RasterImage& image) {
  int w = 0, h = 0, n = 0;
  const Bytes want = LibraryDecode(jpeg, &w, &h, &n);
  ASSERT_EQ(image.width, w);
  ASSERT_EQ(image.height, h);
  // Requiring pitch == w × n lets the loop below index pixels as i × n without a row stride.
  ASSERT_EQ(image.pitch, w * n);
  for (int i = 0; i < w * h; ++i) {
    const uint8_t* p = image.pixels + static_cast<size_t>(i) * n;
    if (n == 1) {
      ASSERT_EQ(p[0], want[i]);
    } else {
      // The library's output is RGB while the reader's is BGR, so bytes 0 and 2 are swapped in the
      // comparison.
      ASSERT_EQ(p[0], want[i * 3 + 2]) << i;
      ASSERT_EQ(p[1], want[i * 3 + 1]) << i;
      ASSERT_EQ(p[2], want[i * 3]) << i;
    }
  }
}

}  // namespace

TEST(JpegReader, ColourAndGreyEqualTheLibrarysDecode) {
  for (int components : {1, 3}) {
    const Bytes jpeg = WriteJpeg(37, 21, components, 85);
    RasterImage image{};
    ASSERT_EQ(DecodeWith(ReadJpegImage, jpeg, &image), 0);
    // Grey decodes to 8 bits per pixel and colour to 24.
    EXPECT_EQ(image.format.bitDepth, components == 1 ? 8 : 24);
    ExpectLibraryPixels(jpeg, image);
    FreeRasterImage(&image);
  }
  const Bytes narrow = WriteJpeg(3, 2, 3, 90);
  RasterImage image{};
  ASSERT_EQ(DecodeWith(ReadJpegImage, narrow, &image), 0);
  // 3 pixels × 3 bytes = 9, with no padding of rows to four bytes.
  EXPECT_EQ(image.pitch, 9);
  FreeRasterImage(&image);
}

// Rows are decoded straight into the image several at a time, in blue, green, red order:
// every chroma sampling, odd widths and heights that end inside a batch of rows.
TEST(JpegReader, EverySamplingAndSizeEqualsTheLibrarysDecode) {
  // These are the luminance factors over 1×1 chroma: no subsampling, horizontal only, vertical
  // only, and both.
  const int samplings[][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
  // None of these sizes is a whole number of 16-pixel blocks, so every case ends inside a block.
  const int sizes[][2] = {{1, 1}, {17, 3}, {67, 35}, {301, 70}};
  for (const auto& sampling : samplings) {
    for (const auto& size : sizes) {
      const Bytes jpeg = WriteJpeg(size[0], size[1], 3, 90, sampling[0], sampling[1]);
      RasterImage image{};
      ASSERT_EQ(DecodeWith(ReadJpegImage, jpeg, &image), 0);
      ExpectLibraryPixels(jpeg, image);
      FreeRasterImage(&image);
      // A failed ASSERT inside ExpectLibraryPixels only returns from that helper. This check stops
      // the test and names the failing sampling and size.
      if (HasFatalFailure()) {
        ADD_FAILURE() << "sampling " << sampling[0] << "x" << sampling[1] << ", " << size[0] << "x" << size[1];
        return;
      }
    }
  }
  const Bytes grey = WriteJpeg(301, 70, 1, 90);
  RasterImage image{};
  ASSERT_EQ(DecodeWith(ReadJpegImage, grey, &image), 0);
  ExpectLibraryPixels(grey, image);
  FreeRasterImage(&image);
}

TEST(JpegReader, CutAndEmptyStreams) {
  const Bytes jpeg = WriteJpeg(64, 48, 3, 80);
  // The last bytes missing: every row still decodes (the rest from the fake end code).
  Bytes cut(jpeg.begin(), jpeg.end() - 200);
  RasterImage image{};
  ASSERT_EQ(DecodeWith(ReadJpegImage, cut, &image), 0);
  EXPECT_EQ(image.height, 48);
  FreeRasterImage(&image);
  // An empty stream is refused.
  EXPECT_EQ(DecodeWith(ReadJpegImage, Bytes{}, &image), -1);
  SurviveDamage(ReadJpegImage, WriteJpeg(16, 8, 3, 50), 11);
}

// A progressive file claiming more than an image may hold is refused from its header: the
// reader never goes on to read its scans.
TEST(JpegReader, AClaimedSizeBeyondTheLimitIsRefusedBeforeTheScans) {
  // Quality 100 at 512×512 makes the file larger than two source buffers, which the assertion
  // below requires.
  Bytes jpeg = WriteJpeg(512, 512, 3, 100, 2, 2, true);
  constexpr size_t kSourceBufferBytes = 64 * 1024;
  // A file that fits in two buffers could not show whether the scans were read.
  ASSERT_GT(jpeg.size(), 2 * kSourceBufferBytes);
  const uint8_t sof2[] = {0xFF, 0xC2};
  const auto sof = std::search(jpeg.begin(), jpeg.end(), std::begin(sof2), std::end(sof2));
  ASSERT_NE(sof, jpeg.end());
  // 16000 × 16000 × 3 bytes = 768,000,000.
  constexpr int kClaimedSide = 16000;  // 768 MB of rows
  // In the SOF segment the two marker bytes are followed by a 2-byte length and a 1-byte
  // precision. The height sits at bytes 5–6 and the width at 7–8, both big-endian.
  for (int field : {5, 7}) {
    sof[field] = kClaimedSide >> 8;
    sof[field + 1] = kClaimedSide & 0xFF;
  }
  MemoryDataStream stream(jpeg);
  RasterImage image{};
  EXPECT_EQ(ReadJpegImage(stream.get(), &image), -1);
  // The stream position is no further than one source buffer, so the reader stopped after its
  // first fill.
  EXPECT_LE(stream.get()->ops.tell(stream.get()->handle), static_cast<int64_t>(kSourceBufferBytes));
}

// Every scan is a pass over the whole image: a file that repeats its last scan (a few dozen
// bytes each) is read up to a hundred scans and refused beyond.
TEST(JpegReader, AFileOfMoreThanAHundredScansIsRefused) {
  const Bytes jpeg = WriteJpeg(64, 48, 3, 90, 2, 2, true);
  const uint8_t sosMarker[] = {0xFF, 0xDA};
  std::vector<Bytes::const_iterator> scans;
  // Every FF DA in the file marks a scan start, since any FF byte inside entropy data is followed
  // by a stuffed 00.
  for (auto at = jpeg.begin(); (at = std::search(at, jpeg.end(), std::begin(sosMarker), std::end(sosMarker))) != jpeg.end(); ++at)
    scans.push_back(at);
  // A progressive file with fewer than three scans would leave no earlier scan to search back
  // from.
  ASSERT_GE(scans.size(), 3u);
  // The last scan with the tables before it: from the marker that ends the scan before it.
  auto last = scans[scans.size() - 2] + 2;
  while (!(last[0] == 0xFF && last[1] != 0 && (last[1] < 0xD0 || last[1] > 0xD7))) ++last;
  // From two bytes past the second-to-last scan marker, the loop above moves forward to the first
  // marker that is neither stuffing (FF 00) nor a restart (D0–D7). That marker is where the last
  // scan's tables begin, and [last, end) is the part repeated.
  const auto end = jpeg.end() - 2;  // the end-of-image code
  for (size_t total : {size_t{100}, size_t{101}}) {
    Bytes many(jpeg.begin(), end);
    // The original scans plus (total − scans.size()) copies make exactly total scans, before the
    // end-of-image bytes are put back.
    for (size_t n = scans.size(); n < total; ++n) many.insert(many.end(), last, end);
    many.insert(many.end(), end, jpeg.end());
    RasterImage image{};
    // One hundred scans decode and one hundred and one are refused.
    ASSERT_EQ(DecodeWith(ReadJpegImage, many, &image), total <= 100 ? 0 : -1) << total << " scans";
    if (total <= 100) ExpectLibraryPixels(many, image);
    FreeRasterImage(&image);
  }
}

TEST(LibraryReaders, FromFilesAndMemoryWithAlphaImages) {
  InstallTestFileAccess();
  const Bytes jpeg = WriteJpeg(20, 10, 3, 75);
  std::vector<Bytes> rows;
  // Each grey row y holds the value y × 20, so row 5 holds 100.
  for (int y = 0; y < 10; ++y) rows.push_back(Bytes(20, static_cast<uint8_t>(y * 20)));
  const Bytes alphaPng = WritePng({20, 10, 8, PNG_COLOR_TYPE_GRAY}, rows);
  ASSERT_TRUE(SaveFile("photo.jpg", jpeg));
  ASSERT_TRUE(SaveFile("photo_a.jpg", alphaPng));  // a PNG under a JPEG name: content decides
  RasterImage image{}, alpha{};
  // Only photo.jpg is named, yet the alpha comes back with the saved PNG's values, so the alpha
  // image is found as photo_a.jpg.
  ASSERT_EQ(LoadImageWithAlphaFile("photo.jpg", nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0), 0);
  ExpectLibraryPixels(jpeg, image);
  EXPECT_EQ(alpha.format.bytesPerPixel, 1);
  EXPECT_EQ(alpha.pixels[5 * alpha.pitch], 100);
  FreeRasterImage(&image);
  FreeRasterImage(&alpha);
  // The same pair is loaded from memory this time, with no file name.
  ASSERT_EQ(LoadImageWithAlphaFile(nullptr, jpeg.data(), static_cast<int32_t>(jpeg.size()), 1, alphaPng.data(),
                                   static_cast<int32_t>(alphaPng.size()), 1, &image, &alpha, 0), 0);
  ExpectLibraryPixels(jpeg, image);
  FreeRasterImage(&image);
  FreeRasterImage(&alpha);
}
