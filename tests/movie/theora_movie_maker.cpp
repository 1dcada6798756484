/*
 * Builds Ogg Theora test movies in memory, optionally with a Vorbis tone track, and serves byte
 * buffers through an in-memory file access table. MakeTheoraMovie configures the encoder from a
 * MovieRecipe and writes the opening header pages of both streams before their remaining headers.
 * It then paints each frame with PaintFrame and FrameColour, encodes it, and feeds audio up to
 * that frame's end time. Registered buffers live in one static map keyed by name, and Open hands
 * out heap MemoryFile cursors into it that Close deletes. TestMovie prefers a freshly built movie
 * and falls back to a file named by MovieFileName.
 */
#include "movie/theora_movie_maker.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>

namespace quelt_test {

// Luma repeats every 36 frames and each chroma every 64, so the whole colour repeats every 576
// frames. For frame 40: y = 24 + 4 * 6 = 48, u = 96 + 520 % 64 = 104, v = 96 + 1160 % 64 = 104.
YuvColour FrameColour(int32_t frame) {
  // Luma steps of 6 over 36 frames, chroma along their own cycles.
  const int32_t y = 24 + (frame % 36) * 6;
  const int32_t u = 96 + (frame * 13) % 64;
  const int32_t v = 96 + (frame * 29) % 64;
  return {static_cast<uint8_t>(y), static_cast<uint8_t>(u), static_cast<uint8_t>(v)};
}

namespace {

// Copies the header and then the body, which is the page's layout in an Ogg file.
void Append(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// samplesWritten counts the mono samples already submitted, so each FeedVorbis call submits only
// the gap up to its target.
struct VorbisTrack {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_stream_state stream;
  int64_t samplesWritten = 0;
};

constexpr int32_t SampleRate = 22050;

// Sets up a mono 22050 Hz VBR encoder on stream serial 0x5157 and returns its three header
// packets. The caller must queue these in order, with the first one alone on its own page.
void StartVorbis(VorbisTrack& t, std::vector<ogg_packet>& headers) {
  vorbis_info_init(&t.info);
  vorbis_encode_init_vbr(&t.info, 1, SampleRate, 0.1f);
  vorbis_comment_init(&t.comment);
  vorbis_analysis_init(&t.dsp, &t.info);
  vorbis_block_init(&t.dsp, &t.block);
  ogg_stream_init(&t.stream, 0x5157);
  ogg_packet h[3];
  vorbis_analysis_headerout(&t.dsp, &t.comment, &h[0], &h[1], &h[2]);
  headers.assign(h, h + 3);
}

// Samples of a quiet tone up to `untilSample`, and the pages that come out.
void FeedVorbis(VorbisTrack& t, int64_t untilSample, bool last, std::vector<uint8_t>& out) {
  // A target at or below samplesWritten submits nothing but still drains any pending blocks.
  const int64_t count = untilSample - t.samplesWritten;
  if (count > 0) {
    float** buffer = vorbis_analysis_buffer(&t.dsp, static_cast<int>(count));
    for (int64_t i = 0; i < count; ++i) {
      // A 440 Hz sine at amplitude 0.2. Its phase comes from the absolute sample index, so the
      // tone stays continuous across calls.
      buffer[0][i] = 0.2f * static_cast<float>(std::sin((t.samplesWritten + i) * 2 * 3.14159265 * 440 / SampleRate));
    }
    vorbis_analysis_wrote(&t.dsp, static_cast<int>(count));
    t.samplesWritten = untilSample;
  }
  // Writing zero samples marks the end of input, so blockout drains the remaining blocks and the
  // final packet closes the stream.
  if (last) vorbis_analysis_wrote(&t.dsp, 0);
  ogg_packet packet;
  ogg_page page;
  while (vorbis_analysis_blockout(&t.dsp, &t.block) == 1) {
    vorbis_analysis(&t.block, nullptr);
    vorbis_bitrate_addblock(&t.block);
    while (vorbis_bitrate_flushpacket(&t.dsp, &packet) == 1) ogg_stream_packetin(&t.stream, &packet);
  }
  // The sound's pages go out beside the frames they belong to. Left to fill whole pages, a
  // short track ends up as one page that is both its first and its last, and vorbisfile
  // reads such a track as empty.
  while (ogg_stream_flush(&t.stream, &page) != 0) Append(out, page);
}

// Releases the state in the reverse order of StartVorbis.
void EndVorbis(VorbisTrack& t) {
  ogg_stream_clear(&t.stream);
  vorbis_block_clear(&t.block);
  vorbis_dsp_clear(&t.dsp);
  vorbis_comment_clear(&t.comment);
  vorbis_info_clear(&t.info);
}

// Flat frames: a still textured border around a centre of the frame's flat colour, so
// that the frames between key frames are coded from their predecessors.
bool InCentre(int32_t col, int32_t row, int32_t width, int32_t height) {
  // The middle half in each direction. For 64 x 48 that is columns 16..47 and rows 12..35.
  return col >= width / 4 && col < width - width / 4 && row >= height / 4 && row < height - height / 4;
}

// Row-major samples whose stride equals width.
struct Plane {
  std::vector<uint8_t> bytes;
  int32_t width, height;
};

// Chroma planes are halved horizontally for 4:2:0 and 4:2:2, vertically for 4:2:0.
int32_t ChromaShiftX(const MovieRecipe& r) { return r.pixelFormat == TH_PF_444 ? 0 : 1; }
// The recipe's pixelFormat holds libtheora's th_pixel_fmt value, so 2 gives 4:2:2 (shift x only)
// and 3 gives 4:4:4 (no shift).
int32_t ChromaShiftY(const MovieRecipe& r) { return r.pixelFormat == TH_PF_420 ? 1 : 0; }

// `y`, `u`, `v` cover the coded frame; the picture sits at (pictureX, pictureY) in it.
void PaintFrame(const MovieRecipe& r, int32_t frame, Plane& y, Plane& u, Plane& v) {
  // Luma outside the picture gets PaddingColour. Inside, the first matching mode wins: textured,
  // then split, then a still border around a flat centre.
  const YuvColour c = FrameColour(frame);
  auto inPicture = [&r](int32_t col, int32_t row) {
    return col >= r.pictureX && col < r.pictureX + r.width && row >= r.pictureY && row < r.pictureY + r.height;
  };
  for (int32_t row = 0; row < y.height; ++row) {
    for (int32_t col = 0; col < y.width; ++col) {
      const int32_t pc = col - r.pictureX;
      const int32_t pr = row - r.pictureY;
      uint8_t value = c.y;
      if (!inPicture(col, row)) {
        value = PaddingColour.y;
      } else if (r.textured) {
        // The pattern moves with the frame number, so no area stays still between frames.
        value = static_cast<uint8_t>(((pc + frame * 3) ^ (pr * 2 + frame)) & 0xFF);
      } else if (r.splitTopBottom) {
        // Luma 16 below the picture's middle row, and the frame's flat luma above it.
        value = pr >= r.height / 2 ? 16 : c.y;
      } else if (!InCentre(pc, pr, r.width, r.height)) {
        // The border has no frame term, so it is identical in every frame. pc and pr are
        // non-negative here, so the value stays within 64..191.
        value = static_cast<uint8_t>(64 + ((pc * 7) ^ (pr * 5)) % 128);
      }
      y.bytes[static_cast<size_t>(row) * y.width + col] = value;
    }
  }
  const int32_t sx = ChromaShiftX(r);
  const int32_t sy = ChromaShiftY(r);
  for (int32_t row = 0; row < u.height; ++row) {
    for (int32_t col = 0; col < u.width; ++col) {
      const size_t at = static_cast<size_t>(row) * u.width + col;
      // Each chroma sample is judged by the luma sample at its top-left. With 4:2:0 and pictureX
      // 7, chroma column 3 maps to luma column 6, which lies outside the picture, so that column
      // gets padding.
      const int32_t lumaCol = col << sx;
      const int32_t lumaRow = row << sy;
      const int32_t pc = lumaCol - r.pictureX;
      const int32_t pr = lumaRow - r.pictureY;
      uint8_t cu = c.u;
      uint8_t cv = c.v;
      if (!inPicture(lumaCol, lumaRow)) {
        cu = PaddingColour.u;
        cv = PaddingColour.v;
      } else if (r.textured) {
        // Textured chroma stays within 112..143.
        cu = static_cast<uint8_t>(128 + ((col + row + frame) % 32) - 16);
        cv = static_cast<uint8_t>(128 + ((col * 3 + frame) % 32) - 16);
      } else if (r.splitTopBottom) {
        if (pr >= r.height / 2) cu = cv = 128;
      } else if (!InCentre(pc, pr, r.width, r.height)) {
        cu = cv = 128;
      }
      u.bytes[at] = cu;
      v.bytes[at] = cv;
    }
  }
}

}  // namespace

// Returns an empty vector when the encoder rejects the settings.
std::vector<uint8_t> MakeTheoraMovie(const MovieRecipe& r) {
  std::vector<uint8_t> out;
  th_info info;
  th_info_init(&info);
  // Rounds the picture's far edge up to a multiple of 16. pictureX 6 with width 50 gives 56, which
  // becomes 64; pictureY 4 with height 30 gives 34, which becomes 48.
  info.frame_width = static_cast<ogg_uint32_t>((r.pictureX + r.width + 15) & ~15);
  info.frame_height = static_cast<ogg_uint32_t>((r.pictureY + r.height + 15) & ~15);
  info.pic_width = static_cast<ogg_uint32_t>(r.width);
  info.pic_height = static_cast<ogg_uint32_t>(r.height);
  info.pic_x = static_cast<ogg_uint32_t>(r.pictureX);
  info.pic_y = static_cast<ogg_uint32_t>(r.pictureY);
  info.colorspace = TH_CS_UNSPECIFIED;
  info.pixel_fmt = static_cast<th_pixel_fmt>(r.pixelFormat);
  info.target_bitrate = 0;
  // With target_bitrate 0 the encoder runs in quality mode, and 63 is its highest quality.
  info.quality = 63;
  info.fps_numerator = static_cast<ogg_uint32_t>(r.fps);
  info.fps_denominator = 1;
  // Granule positions keep the count of frames since the last key frame in their low 6 bits.
  info.keyframe_granule_shift = 6;
  th_enc_ctx* encoder = th_encode_alloc(&info);
  if (encoder == nullptr) {
    th_info_clear(&info);
    return out;
  }
  int keyInterval = r.keyInterval;
  th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &keyInterval, sizeof keyInterval);
  th_comment comment;
  th_comment_init(&comment);

  ogg_stream_state video;
  ogg_stream_init(&video, 0x7EA0);
  ogg_page page;
  ogg_packet packet;
  std::vector<ogg_packet> videoHeaders;
  std::vector<std::vector<uint8_t>> headerBytes;
  // Each header's bytes are copied, and the stored packet is repointed at the copy, because the
  // encoder owns the packet data it returns.
  while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
    headerBytes.emplace_back(packet.packet, packet.packet + packet.bytes);
    videoHeaders.push_back(packet);
    videoHeaders.back().packet = headerBytes.back().data();
  }
  // Each stream's first header alone on its opening page, the other headers after.
  ogg_stream_packetin(&video, &videoHeaders[0]);
  while (ogg_stream_flush(&video, &page) != 0) Append(out, page);
  VorbisTrack audio;
  std::vector<ogg_packet> audioHeaders;
  if (r.vorbis) {
    StartVorbis(audio, audioHeaders);
    ogg_stream_packetin(&audio.stream, &audioHeaders[0]);
    while (ogg_stream_flush(&audio.stream, &page) != 0) Append(out, page);
  }
  // The remaining headers are flushed before any frame, so every header page ends before the first
  // data page.
  for (size_t i = 1; i < videoHeaders.size(); ++i) ogg_stream_packetin(&video, &videoHeaders[i]);
  while (ogg_stream_flush(&video, &page) != 0) Append(out, page);
  if (r.vorbis) {
    ogg_stream_packetin(&audio.stream, &audioHeaders[1]);
    ogg_stream_packetin(&audio.stream, &audioHeaders[2]);
    while (ogg_stream_flush(&audio.stream, &page) != 0) Append(out, page);
  }

  const auto frameWidth = static_cast<int32_t>(info.frame_width);
  const auto frameHeight = static_cast<int32_t>(info.frame_height);
  // For 64 x 48 in 4:2:0 this gives 32 x 24 chroma planes.
  const int32_t chromaWidth = frameWidth >> ChromaShiftX(r);
  const int32_t chromaHeight = frameHeight >> ChromaShiftY(r);
  Plane y{std::vector<uint8_t>(static_cast<size_t>(frameWidth) * frameHeight), frameWidth, frameHeight};
  Plane u{std::vector<uint8_t>(static_cast<size_t>(chromaWidth) * chromaHeight), chromaWidth, chromaHeight};
  // v starts as a copy of u's size and is fully repainted every frame.
  Plane v = u;
  for (int32_t frame = 0; frame < r.frames; ++frame) {
    PaintFrame(r, frame, y, u, v);
    th_ycbcr_buffer buffer;
    // Each plane is passed as width, height, stride and data, with the stride equal to the width.
    buffer[0] = {y.width, y.height, y.width, y.bytes.data()};
    buffer[1] = {u.width, u.height, u.width, u.bytes.data()};
    buffer[2] = {v.width, v.height, v.width, v.bytes.data()};
    th_encode_ycbcr_in(encoder, buffer);
    const bool last = frame == r.frames - 1;
    // The final frame's flag of 1 makes its packet mark the end of the stream.
    while (th_encode_packetout(encoder, last ? 1 : 0, &packet) > 0) {
      ogg_stream_packetin(&video, &packet);
      // A nonzero framesPerPage forces a page break after every framesPerPage-th frame. With 3,
      // the breaks follow frames 2, 5, 8 and so on. Otherwise pages end only when pageout finds
      // one full.
      if (r.framesPerPage > 0 && (frame + 1) % r.framesPerPage == 0) {
        while (ogg_stream_flush(&video, &page) != 0) Append(out, page);
      }
      while (ogg_stream_pageout(&video, &page) != 0) Append(out, page);
    }
    // Audio is fed up to the end of this frame. At 24 fps, frame 0 reaches sample 22050 / 24 =
    // 918, truncated.
    if (r.vorbis) FeedVorbis(audio, int64_t{frame + 1} * SampleRate / r.fps, last, out);
  }
  while (ogg_stream_flush(&video, &page) != 0) Append(out, page);
  if (r.vorbis) EndVorbis(audio);
  ogg_stream_clear(&video);
  th_comment_clear(&comment);
  th_encode_free(encoder);
  th_info_clear(&info);
  return out;
}

namespace {

// position is a byte offset that is kept within 0..size. eof stays set until the next Seek.
struct MemoryFile {
  const std::vector<uint8_t>* bytes;
  int64_t position;
  int32_t eof;
};

// A function-local static, created on first use.
std::map<std::string, std::vector<uint8_t>>& Files() {
  static std::map<std::string, std::vector<uint8_t>> files;
  return files;
}

MemoryFile* AsFile(quelt::FileHandle h) { return reinterpret_cast<MemoryFile*>(h); }

// The mode arguments are ignored, and an unregistered name gives handle 0.
quelt::FileHandle Open(const char* path, int32_t, int32_t, int32_t) {
  auto found = Files().find(path);
  if (found == Files().end()) return 0;
  return reinterpret_cast<quelt::FileHandle>(new MemoryFile{&found->second, 0, 0});
}
int32_t Close(quelt::FileHandle h) {
  delete AsFile(h);
  return 0;
}
int32_t Tell(quelt::FileHandle h) { return static_cast<int32_t>(AsFile(h)->position); }
// Origin 0 is absolute, 1 is relative to the position and 2 is relative to the end. The result is
// clamped: with size 100, Seek(-10, 2) gives 90, and then Seek(50, 1) gives 100.
int32_t Seek(quelt::FileHandle h, int32_t offset, int32_t origin) {
  MemoryFile* f = AsFile(h);
  const auto size = static_cast<int64_t>(f->bytes->size());
  int64_t target = offset;
  if (origin == 1) target += f->position;
  if (origin == 2) target += size;
  f->position = std::clamp<int64_t>(target, 0, size);
  f->eof = 0;
  return 0;
}
// Copies only whole items. With size 10, position 4, itemSize 4 and count 3, it copies 1 item,
// sets eof and leaves the position at 8.
int32_t Read(void* dest, int32_t itemSize, int32_t count, quelt::FileHandle h) {
  MemoryFile* f = AsFile(h);
  if (itemSize <= 0 || count <= 0) return 0;
  const auto size = static_cast<int64_t>(f->bytes->size());
  const int64_t items = std::min<int64_t>(count, (size - f->position) / itemSize);
  if (items < count) f->eof = 1;
  if (items > 0) std::memcpy(dest, f->bytes->data() + f->position, static_cast<size_t>(items * itemSize));
  f->position += items * itemSize;
  return static_cast<int32_t>(items);
}
int32_t Eof(quelt::FileHandle h) { return AsFile(h)->eof; }
int32_t Idle(quelt::FileHandle) { return 1; }

// The last five entries of the table are left null.
const quelt::FileAccessTable Table = {Open, Close, Tell, Seek, Read, Eof, Idle, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

std::vector<MovieRecipe> TestMovieRecipes() {
  std::vector<MovieRecipe> list;
  // The returned reference is only valid until the next push_back, so each use finishes before the
  // next add.
  auto add = [&list](int32_t width, int32_t height, int32_t frames, int32_t framesPerPage, bool vorbis) -> MovieRecipe& {
    MovieRecipe r;
    r.width = width;
    r.height = height;
    r.frames = frames;
    r.framesPerPage = framesPerPage;
    r.vorbis = vorbis;
    list.push_back(r);
    return list.back();
  };
  add(64, 48, 24, 3, false);
  add(64, 48, 40, 2, false);
  for (int32_t frames : {1, 3, 4, 8, 10, 11, 12, 16, 17}) add(64, 48, frames, 0, false);
  add(64, 48, 12, 0, true);
  add(64, 48, 30, 0, true);
  // 2500 tiny frames, each on its own page.
  add(16, 16, 2500, 1, false);
  add(64, 48, 4, 0, false).splitTopBottom = true;
  // Chroma layouts beyond 4:2:0, and pictures that do not fill their coded frame.
  add(64, 48, 8, 0, false).pixelFormat = 2;
  add(64, 48, 8, 0, false).pixelFormat = 3;
  add(320, 240, 4, 0, false).pixelFormat = 2;
  add(320, 240, 4, 0, false).pixelFormat = 3;
  // Sizes that are not multiples of 16 make the coded frame larger than the picture. 322 x 242 is
  // coded as 336 x 256.
  add(322, 242, 4, 0, false);
  add(320, 242, 4, 0, false);
  add(322, 240, 4, 0, false);
  add(160, 120, 4, 0, false);
  for (const auto& [width, height] : {std::pair{50, 30}, std::pair{52, 28}}) {
    MovieRecipe& inset = add(width, height, 4, 0, false);
    inset.pictureX = 6;
    inset.pictureY = 4;
  }
  add(51, 31, 4, 0, false);  // odd in both directions
  // Pictures that start on the second luma sample of a halved chroma sample.
  for (const auto& [format, x, y, width, height] : {std::tuple{0, 7, 4, 50, 30}, std::tuple{0, 6, 5, 50, 30},
                                                    std::tuple{2, 7, 4, 50, 30}, std::tuple{0, 7, 5, 51, 31}}) {
    MovieRecipe& odd = add(width, height, 4, 0, false);
    odd.pixelFormat = format;
    odd.pictureX = x;
    odd.pictureY = y;
  }
  // A large textured movie that is never still, with a key frame every 32 frames.
  MovieRecipe& bench = add(640, 480, 150, 0, false);
  bench.textured = true;
  bench.keyInterval = 32;
  return list;
}

std::string MovieFileName(const MovieRecipe& r) {
  char name[128];
  // Each recipe field listed here appears in the name. snprintf truncates anything beyond 127
  // characters.
  std::snprintf(name, sizeof name, "m%dx%d_f%d_r%d_k%d_p%d_v%d_t%d_s%d_c%d_o%d_%d.ogv", r.width, r.height, r.frames,
                r.fps, r.keyInterval, r.framesPerPage, r.vorbis ? 1 : 0, r.textured ? 1 : 0, r.splitTopBottom ? 1 : 0,
                r.pixelFormat, r.pictureX, r.pictureY);
  return name;
}

std::vector<uint8_t> TestMovie(const MovieRecipe& recipe, const std::string& folder) {
  // An empty result means the encoder refused the recipe. Only then does the function look for a
  // prebuilt file, under QUELT_BINARY_DIR or "." when no folder is given. A missing file yields an
  // empty vector.
  std::vector<uint8_t> bytes = MakeTheoraMovie(recipe);
  if (!bytes.empty()) return bytes;
  std::string path = folder;
  if (path.empty()) {
    const char* binary = std::getenv("QUELT_BINARY_DIR");
    path = std::string(binary != nullptr ? binary : ".") + "/testwork/movie_files";
  }
  path += "/" + MovieFileName(recipe);
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
  }
  return bytes;
}

// Registering a name that already exists replaces its bytes.
void RegisterMemoryFile(const std::string& name, std::vector<uint8_t> bytes) { Files()[name] = std::move(bytes); }

const quelt::FileAccessTable& MemoryFileTable() { return Table; }

void ExpectedRgb(YuvColour c, uint8_t* blue, uint8_t* green, uint8_t* red) {
  auto clamp = [](int32_t x) { return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); };
  // Fixed point with 14 fractional bits, where 19070 / 16384 is about 1.164. Luma 235 with neutral
  // chroma gives 19070 * 219 / 16384 = 254 for each channel.
  const int32_t y = 19070 * (c.y - 16);
  *red = clamp((y + 26148 * (c.v - 128)) / 16384);
  *green = clamp((y - 6406 * (c.u - 128) - 13320 * (c.v - 128)) / 16384);
  *blue = clamp((y + 33062 * (c.u - 128)) / 16384);
}

}  // namespace quelt_test
