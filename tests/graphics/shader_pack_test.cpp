// The shader assembler, the pack layout and its loader, and the shader side of the state
// cache (indices, constants, declarations) over recording devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/log.h"
#include "graphics/device_state.h"
#include "graphics/draw_settings.h"
#include "graphics/shader_pack.h"
#include "graphics/shader_pack_image.h"
#include "graphics/shader_state.h"
#include "tests/graphics/recording_sink.h"
#include "tests/support/test_paths.h"
#include "tools/qla_writer/archive_writer.h"
#include "tools/qla_writer/lz_encode.h"
#include "tools/shaderasm/shader_assembler.h"
#include "tools/shaderasm/shader_pack_builder.h"

namespace {

using namespace quelt;
using quelt_tools::AssembleShader;
using quelt_tools::ShaderDefine;

// Assembles the text with the given defines and records a non-fatal failure carrying the
// assembler's error text when it is refused, so a test keeps running and compares whatever tokens
// came back, possibly none.
std::vector<uint32_t> Assemble(const std::string& text, const std::vector<ShaderDefine>& defines = {}) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(AssembleShader(text, defines, &tokens, &error)) << error;
  return tokens;
}

// Expects the text to be refused and returns the error message, which the tests search for a
// telling substring rather than compare whole.
std::string AssembleError(const std::string& text) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_FALSE(AssembleShader(text, {}, &tokens, &error));
  return error;
}

// --- Assembler ---------------------------------------------------------------------------------

TEST(ShaderAssembler, EncodesTheDirect3D9TokenLayout) {
  // Version, instruction tokens with their parameter counts, destination masks and
  // modifiers, source swizzles and negation, register types split over two fields, end.
  const std::vector<uint32_t> vs = Assemble(
      "vs_2_0\n"
      "dcl_position v0\n"
      "dcl_texcoord1 v5\n"
      "def c95, 1.0, -0.5, 0, 2.7182817\n"
      "mov oPos, v0\n"
      "mad_sat r1.xz, -c3.w, r2.yx, v5\n"
      "mov oFog, r1.x\n"
      "mov oD1, r1\n"
      "mov oT0.xy, v5\n");
  // Direct3D 9 tokens: the version token keeps 0xFFFE for vertex or 0xFFFF for pixel code above
  // 0x0200 for model 2.0; an instruction keeps its opcode in the low word and its parameter count
  // in bits 24 to 27 (def has 5). In mad_sat, mask xz is 0x5 at bit 16 plus saturate at bit 20,
  // giving 0x80150001; -c3.w sets negate (0x01000000) and swizzle 0xFF; r2.yx packs y, x, x, x as
  // 0x01.
  const std::vector<uint32_t> expected{
      0xFFFE0200,
      0x0200001F, 0x80000000, 0x900F0000,                      // dcl_position v0
      0x0200001F, 0x80010005, 0x900F0005,                      // dcl_texcoord1 v5
      0x05000051, 0xA00F005F, 0x3F800000, 0xBF000000, 0x00000000, std::bit_cast<uint32_t>(2.7182817f),
      0x02000001, 0xC00F0000, 0x90E40000,                      // mov oPos, v0
      0x04000004, 0x80150001, 0xA1FF0003, 0x80010002, 0x90E40005,  // mad_sat
      0x02000001, 0xC00F0001, 0x80000001,                      // mov oFog, r1.x
      0x02000001, 0xD00F0001, 0x80E40001,                      // oD1
      0x02000001, 0xE0030000, 0x90E40005,                      // oT0.xy
      0x0000FFFF};
  // The whole stream must match, end token 0x0000FFFF included.
  EXPECT_EQ(vs, expected);

  // A pixel shader reaches sampler registers and a colour output, whose register types need bits
  // beyond the three at bit 28.
  const std::vector<uint32_t> ps = Assemble(
      "ps_2_0\n"
      "dcl t0\n"
      "dcl_2d s0\n"
      "texld r0, t0, s0\n"
      "mov oC0, r0\n");
  // A type above 7 keeps its low three bits at bit 28 and the rest at bit 11: sampler type 10 is
  // 0xA0000000 plus 0x0800, and oC0's type 8 is 0x80000000 plus 0x0800; dcl_2d puts texture type 2
  // at bit 27, giving 0x90000000.
  const std::vector<uint32_t> expectedPs{0xFFFF0200, 0x0200001F, 0x80000000, 0xB00F0000,
                                         0x0200001F, 0x90000000, 0xA00F0800,  // s0: type 10 split
                                         0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800,
                                         0x02000001, 0x800F0800, 0x80E40000,  // oC0: type 8
                                         0x0000FFFF};
  EXPECT_EQ(ps, expectedPs);
}

TEST(ShaderAssembler, RefusesWhatIsOutsideTheSubset) {
  // Model 3.0 is outside the subset and is refused at the version line.
  EXPECT_NE(AssembleError("vs_3_0\nmov oPos, v0\n").find("line 1"), std::string::npos);
  EXPECT_NE(AssembleError("vs_2_0\n\nfrob r0, r1\n").find("line 3: unknown instruction"), std::string::npos);
  EXPECT_NE(AssembleError("vs_2_0\nmov r0\n").find("operand count"), std::string::npos);
  // A write mask whose components are out of xyzw order is refused.
  EXPECT_NE(AssembleError("vs_2_0\nmov r0.yx, r1\n").find("write mask"), std::string::npos);
  EXPECT_NE(AssembleError("vs_2_0\nmov r0, r1.xq\n").find("swizzle"), std::string::npos);
  // Output registers are checked against the shader kind: oC0 in a vertex shader and oPos in a
  // pixel shader are both refused.
  EXPECT_NE(AssembleError("vs_2_0\nmov oC0, r1\n").find("not in this model"), std::string::npos);
  EXPECT_NE(AssembleError("ps_2_0\nmov oPos, r1\n").find("not in this model"), std::string::npos);
  EXPECT_NE(AssembleError("vs_2_0\ntexld r0, t0, s0\n").find("texld in a vertex shader"), std::string::npos);
  EXPECT_NE(AssembleError("vs_2_0\ndef c0, 1, 2, x, 4\n").find("bad value"), std::string::npos);
  EXPECT_NE(AssembleError("vs_2_0\nmov r99999, r0\n").find("bad register"), std::string::npos);
}

// The preprocessor evaluates #if and #elif expressions over integer defines, with &&, ||, !,
// comparisons and nesting, keeping only the chosen branch.
TEST(ShaderAssembler, PreprocessorPicksTheVariant) {
  const std::string text =
      "vs_2_0\n"
      "#if LIGHTING && (LIGHT0 == 2 || LIGHT0 >= 3)\n"
      "mov r0, c1\n"
      "#elif !LIGHTING\n"
      "mov r0, c2\n"
      "#else\n"
      "mov r0, c3\n"
      "#if FOG != 0\n"
      "mov r1, c4\n"
      "#endif\n"
      "#endif\n";
  // Token 3 is the mov's source register token: version, instruction, destination, then source;
  // its low 11 bits hold the register number, so the result tells which constant the chosen branch
  // read.
  auto constOf = [&](const std::vector<ShaderDefine>& d) { return Assemble(text, d)[3] & 0x7FF; };
  // LIGHT0 == 2 satisfies the second half of the || just as LIGHT0 >= 3 does below.
  EXPECT_EQ(constOf({{"LIGHTING", 1}, {"LIGHT0", 2}}), 1u);
  EXPECT_EQ(constOf({{"LIGHTING", 1}, {"LIGHT0", 3}}), 1u);
  EXPECT_EQ(constOf({}), 2u);  // undefined names are 0
  // LIGHT0 = 1 fails the first test and LIGHTING = 1 fails !LIGHTING, so the #else runs; FOG is
  // undefined, hence 0, leaving one mov: 1 version + 3 + 1 end token = 5.
  EXPECT_EQ(Assemble(text, {{"LIGHTING", 1}, {"LIGHT0", 1}}).size(), 1u + 3u + 1u);
  // FOG = 3 adds the nested mov's three tokens, giving 8.
  EXPECT_EQ(Assemble(text, {{"LIGHTING", 1}, {"LIGHT0", 1}, {"FOG", 3}}).size(), 1u + 6u + 1u);

  std::string out, error;
  // An unterminated #if, a stray #endif, an unbalanced parenthesis and #define are each refused.
  EXPECT_FALSE(quelt_tools::PreprocessShaderText("#if A\n", {}, &out, &error));
  EXPECT_FALSE(quelt_tools::PreprocessShaderText("#endif\n", {}, &out, &error));
  EXPECT_FALSE(quelt_tools::PreprocessShaderText("#if (A\n#endif\n", {}, &out, &error));
  EXPECT_FALSE(quelt_tools::PreprocessShaderText("#define A 1\n", {}, &out, &error));
}

// --- Pack layout and loading -------------------------------------------------------------------

TEST(ShaderPackLayout, EveryIndexTheSchemeCanProduceIsFilled) {
  // Collects the slots the builder fills, split by kind, so every index the state can compute can
  // be checked against them.
  std::set<int32_t> vertex, pixel;
  for (const auto& v : quelt_tools::ShaderPackVariants()) (v.pixel ? pixel : vertex).insert(v.slot);
  // Walks every argument combination: two values each for the last two arguments and four for each
  // of the others.
  for (int32_t l = 0; l < 2; ++l)
    for (int32_t any = 0; any < 2; ++any)
      for (int32_t t0 = 0; t0 < 4; ++t0)
        for (int32_t t1 = 0; t1 < 4; ++t1)
          for (int32_t t2 = 0; t2 < 4; ++t2) {
            for (int32_t fog = 0; fog < 4; ++fog)
              EXPECT_TRUE(vertex.count(VertexShaderIndex(t0, t1, t2, fog, any, l)));
            // The pixel index takes no fog argument; all 256 pixel combinations land in a set of
            // only 109 slots, so many combinations share one.
            EXPECT_TRUE(pixel.count(PixelShaderIndex(t0, t1, t2, any, l)));
          }
  EXPECT_TRUE(vertex.count(TestVertexShaderSlot));
  EXPECT_TRUE(pixel.count(TestPixelShaderSlot));
  EXPECT_EQ(vertex.size(), 1025u);
  EXPECT_EQ(pixel.size(), 109u);
  // The scheme's worked values: the low three bits stay clear.
  EXPECT_EQ(VertexShaderIndex(3, 0, 1, 3, 1, 1), 8 * (1 + 48 + 192 + 512 + 3072));
  EXPECT_EQ(PixelShaderIndex(3, 0, 1, 1, 1), 8 * (1 + 18 + 54 + 216));
}

// Turns a brace list into a byte vector to stand as one slot's code.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return b; }

// Code is laid out slot after slot, vertex slots first, so an empty slot adds nothing and the next
// slot starts where the last code ended.
TEST(ShaderPackLayout, AnEmptySlotLeavesTheFollowingOffsetsAlone) {
  std::vector<std::vector<uint8_t>> vertex(VertexShaderSlotCount), pixel(PixelShaderSlotCount);
  vertex[3] = Bytes({1, 2, 3, 4});
  vertex[4] = {};
  vertex[5] = Bytes({5, 6, 7, 8, 9, 10, 11, 12});
  pixel[0] = Bytes({13, 14, 15, 16});
  const std::vector<uint8_t> pack = quelt_tools::LayOutShaderPack(vertex, pixel);
  // The pack is the size tables and code offset plus 4 + 8 + 4 bytes of code.
  ASSERT_EQ(pack.size(), ShaderPackCodeOffset + 16);
  std::array<const uint8_t*, VertexShaderSlotCount> vc{};
  std::array<const uint8_t*, PixelShaderSlotCount> pc{};
  ASSERT_TRUE(IndexShaderPack(pack.data(), static_cast<uint32_t>(pack.size()), &vc, &pc));
  EXPECT_EQ(vc[3], pack.data() + ShaderPackCodeOffset);
  EXPECT_EQ(vc[4], nullptr);
  EXPECT_EQ(vc[5], pack.data() + ShaderPackCodeOffset + 4);
  // Pixel code follows all vertex code: 4 bytes for slot 3 and 8 for slot 5 put it at +12.
  EXPECT_EQ(pc[0], pack.data() + ShaderPackCodeOffset + 12);
  EXPECT_EQ(*pc[0], 13);
  // Only slots with code get a pointer; empty slot 4 stays null.
  EXPECT_EQ(std::count_if(vc.begin(), vc.end(), [](const uint8_t* p) { return p != nullptr; }), 2);
}

// The loader checks that the sizes in the tables add up to the code it was given and clears every
// output pointer when they do not.
TEST(ShaderPackLayout, SizeTablesThatDoNotAddUpAreRefused) {
  std::vector<std::vector<uint8_t>> vertex(VertexShaderSlotCount), pixel(PixelShaderSlotCount);
  vertex[0] = Bytes({1, 2, 3, 4});
  pixel[PixelShaderSlotCount - 1] = Bytes({5, 6, 7, 8});
  std::vector<uint8_t> pack = quelt_tools::LayOutShaderPack(vertex, pixel);
  std::array<const uint8_t*, VertexShaderSlotCount> vc{};
  std::array<const uint8_t*, PixelShaderSlotCount> pc{};
  ASSERT_TRUE(IndexShaderPack(pack.data(), static_cast<uint32_t>(pack.size()), &vc, &pc));
  // A size that reaches past the end.
  std::vector<uint8_t> damaged = pack;
  damaged[VertexShaderSlotCount * 2 - 2] = 0xFF;
  EXPECT_FALSE(IndexShaderPack(damaged.data(), static_cast<uint32_t>(damaged.size()), &vc, &pc));
  EXPECT_EQ(vc[0], nullptr);
  EXPECT_EQ(pc[PixelShaderSlotCount - 1], nullptr);
  // Sizes that fall short of the code, a table cut short, no pack.
  damaged = pack;
  // Dropping vertex slot 0's size from 4 leaves the sizes short of the code actually present.
  damaged[0] = 0;
  EXPECT_FALSE(IndexShaderPack(damaged.data(), static_cast<uint32_t>(damaged.size()), &vc, &pc));
  EXPECT_FALSE(IndexShaderPack(pack.data(), ShaderPackCodeOffset - 2, &vc, &pc));
  EXPECT_FALSE(IndexShaderPack(nullptr, 0, &vc, &pc));
}

// TearDown frees the pack and points the source back at the embedded image, since several tests
// swap in images of their own.
class ShaderPackLoad : public ::testing::Test {
 protected:
  void TearDown() override {
    FreeShaderPack();
    ShaderPackSource = {EmbeddedShaderPackImage, EmbeddedShaderPackImageSize};
  }
};

// A second load keeps the pack already loaded instead of loading it again.
TEST_F(ShaderPackLoad, TheEmbeddedPackLoadsOnceAndFreesItsBlocks) {
  ASSERT_EQ(LoadShaderPack(), 1);
  const uint8_t* pack = ShaderPack.pack;
  EXPECT_EQ(LoadShaderPack(), 1);
  EXPECT_EQ(ShaderPack.pack, pack);  // loaded already
  ASSERT_NE(ShaderPack.vertexCode[TestVertexShaderSlot], nullptr);
  ASSERT_NE(ShaderPack.pixelCode[TestPixelShaderSlot], nullptr);
  uint32_t version = 0;
  // The first token of each slot is the version token of its kind, model 2.0.
  std::memcpy(&version, ShaderPack.vertexCode[TestVertexShaderSlot], 4);
  EXPECT_EQ(version, 0xFFFE0200u);
  std::memcpy(&version, ShaderPack.pixelCode[TestPixelShaderSlot], 4);
  EXPECT_EQ(version, 0xFFFF0200u);
  EXPECT_GT(ShaderCodeSize(0, TestVertexShaderSlot), 0u);
  // Slot 1 is empty, so its size is 0 and its pointer null.
  EXPECT_EQ(ShaderCodeSize(0, 1), 0u);
  EXPECT_EQ(ShaderPack.vertexCode[1], nullptr);
  // Freeing clears the pack, the archive image it came from and every slot pointer.
  FreeShaderPack();
  EXPECT_EQ(ShaderPack.pack, nullptr);
  EXPECT_EQ(ShaderPack.archiveImage, nullptr);
  EXPECT_EQ(ShaderPack.vertexCode[TestVertexShaderSlot], nullptr);
}

// Rebuilds the pack from the shader sources and compares it byte for byte with the embedded one,
// so a changed shader text fails here until the embedded image is built again.
TEST_F(ShaderPackLoad, TheEmbeddedPackMatchesTheShaderTexts) {
  std::vector<uint8_t> built;
  std::string error;
  const auto read = [](const std::string& name) { return quelt_test::ReadSourceFile("graphics/shaders/" + name); };
  ASSERT_TRUE(quelt_tools::BuildShaderPack(read("transform_light_fog.vsh"), read("combine.psh"), &built, &error)) << error;
  ASSERT_EQ(LoadShaderPack(), 1);
  ASSERT_EQ(ShaderPack.packSize, built.size());
  EXPECT_TRUE(std::equal(built.begin(), built.end(), ShaderPack.pack));
}

// Wraps a pack in the image form that ShaderPackSource points at, as the loader reads it.
std::vector<uint8_t> ImageOf(const std::vector<uint8_t>& pack) {
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(quelt_tools::BuildShaderPackImage(pack, &image, &error)) << error;
  return image;
}

TEST_F(ShaderPackLoad, DamagedPacksCountAsNoPack) {
  std::vector<std::vector<uint8_t>> vertex(VertexShaderSlotCount), pixel(PixelShaderSlotCount);
  // The smallest code a slot accepts: a version token (0xFFFE0200 little-endian) followed by the
  // end token 0x0000FFFF.
  vertex[TestVertexShaderSlot] = Bytes({0, 2, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0});
  pixel[TestPixelShaderSlot] = Bytes({0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
  const std::vector<uint8_t> pack = quelt_tools::LayOutShaderPack(vertex, pixel);
  std::vector<uint8_t> good = ImageOf(pack);
  ShaderPackSource = {good.data(), static_cast<uint32_t>(good.size())};
  ASSERT_EQ(LoadShaderPack(), 1);
  FreeShaderPack();

  // The size table claims more code than the pack holds.
  std::vector<uint8_t> damaged = pack;
  // Size 0x40 claims far more code than the slot's eight bytes.
  damaged[TestVertexShaderSlot * 2] = 0x40;
  std::vector<uint8_t> image = ImageOf(damaged);
  ShaderPackSource = {image.data(), static_cast<uint32_t>(image.size())};
  EXPECT_EQ(LoadShaderPack(), 0);
  EXPECT_EQ(ShaderPack.pack, nullptr);
  EXPECT_EQ(ShaderPack.archiveImage, nullptr);
  EXPECT_EQ(ShaderPack.vertexCode[TestVertexShaderSlot], nullptr);

  // Sizes that add up around code the device would read past its slot (Wine's reads past
  // the pack and faults): no end token, a comment longer than the slot, an instruction
  // whose operands run past the end, code of the other kind, model 1 code.
  const std::vector<std::vector<uint8_t>> badPixelCode{
      Bytes({0, 2, 0xFF, 0xFF}),
      Bytes({0, 2, 0xFF, 0xFF, 0xFE, 0xFF, 0x09, 0x00, 0xFF, 0xFF, 0, 0}),
      Bytes({0, 2, 0xFF, 0xFF, 0x01, 0, 0, 0x03, 0xFF, 0xFF, 0, 0}),
      Bytes({0, 2, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0}),
      Bytes({0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}),
  };
  // Each code is laid out into otherwise good pixel code: a version with no end token; a comment
  // token of length 9 with only two tokens after it; a mov claiming three operands before the end;
  // vertex code in a pixel slot; version 1.0.
  for (const std::vector<uint8_t>& code : badPixelCode) {
    std::vector<std::vector<uint8_t>> badPixel = pixel;
    badPixel[TestPixelShaderSlot] = code;
    image = ImageOf(quelt_tools::LayOutShaderPack(vertex, badPixel));
    ShaderPackSource = {image.data(), static_cast<uint32_t>(image.size())};
    EXPECT_EQ(LoadShaderPack(), 0) << code.size();
    EXPECT_EQ(ShaderPack.pack, nullptr);
  }
  // A comment and an instruction with its operands, ending on the end token, are code.
  std::vector<std::vector<uint8_t>> longer = pixel;
  // A comment token of length 1 skips the 0x51515151 token, then mov r0, v0 with its two operands,
  // then the end token, so the loader's walk lands exactly on the end.
  longer[TestPixelShaderSlot] = Bytes({0, 2, 0xFF, 0xFF, 0xFE, 0xFF, 0x01, 0x00, 0x51, 0x51, 0x51, 0x51,
                                       0x01, 0, 0, 0x02, 0, 0, 0x0F, 0x80, 0, 0, 0xE4, 0x90, 0xFF, 0xFF, 0, 0});
  image = ImageOf(quelt_tools::LayOutShaderPack(vertex, longer));
  ShaderPackSource = {image.data(), static_cast<uint32_t>(image.size())};
  EXPECT_EQ(LoadShaderPack(), 1);
  FreeShaderPack();

  // Truncated and scribbled images, an archive without the pack, no image.
  image = good;
  // Half an image, then one with every seventh byte from byte 9 flipped, must both be refused.
  image.resize(image.size() / 2);
  ShaderPackSource = {image.data(), static_cast<uint32_t>(image.size())};
  EXPECT_EQ(LoadShaderPack(), 0);
  image = good;
  for (size_t i = 9; i < image.size(); i += 7) image[i] ^= 0x5A;
  ShaderPackSource = {image.data(), static_cast<uint32_t>(image.size())};
  EXPECT_EQ(LoadShaderPack(), 0);
  // An archive whose only file is Other.bin holds no pack under the name the loader looks for, so
  // the load fails.
  quelt_tools::PackEntry root;
  root.directory = true;
  quelt_tools::PackEntry other;
  other.name = "Other.bin";
  other.data = pack;
  root.children.push_back(other);
  const std::vector<uint8_t> archive = quelt_tools::WriteArchive(root, {});
  image = quelt_tools::EncodeLzBlock(archive.data(), archive.size());
  ShaderPackSource = {image.data(), static_cast<uint32_t>(image.size())};
  EXPECT_EQ(LoadShaderPack(), 0);
  // With no image at all, the load fails and no archive image is kept.
  ShaderPackSource = {nullptr, 0};
  EXPECT_EQ(LoadShaderPack(), 0);
  EXPECT_EQ(ShaderPack.archiveImage, nullptr);
}

// --- Shader state over recording devices -------------------------------------------------------

struct ConstantWrite {
  char kind;  // 'v', 'p', 'b'
  uint32_t start;
  std::vector<float> values;
  std::vector<int32_t> bools;
};

// Counts what the sink was asked to make and release; the maps keep the last value per register,
// while writes keeps every float write in order.
struct ShaderRecorder {
  std::vector<ConstantWrite> writes;
  int vertexCreated = 0, pixelCreated = 0, declarations = 0, released = 0;
  // When set, CreateVs fails, so a setup whose vertex shader cannot be made can be tested.
  int failVertex = 0;
  std::vector<std::vector<VertexElement>> declarationElements;
  std::map<uint32_t, std::vector<float>> vertexConstants, pixelConstants;
  std::map<uint32_t, int32_t> bools;
};
// The sink functions get no context of their own, so they reach the fixture's recorder through
// this pointer; it must be set before any sink call.
ShaderRecorder* Recorder = nullptr;
// Every created object is handed this address, so all handles are the same non-null pointer.
int Tokens[1];

int32_t CreateVs(void*, const void*, void** out) {
  if (Recorder->failVertex) return -1;
  ++Recorder->vertexCreated;
  *out = &Tokens[0];
  return 0;
}
int32_t CreatePs(void*, const void*, void** out) {
  ++Recorder->pixelCreated;
  *out = &Tokens[0];
  return 0;
}
// Copies the elements up to and including the one with stream 0xFF, so each recorded list counts
// its end element.
int32_t CreateDecl(void*, const VertexElement* e, void** out) {
  std::vector<VertexElement> list;
  for (; e->stream != 0xFF; ++e) list.push_back(*e);
  list.push_back(*e);
  Recorder->declarationElements.push_back(list);
  ++Recorder->declarations;
  *out = &Tokens[0];
  return 0;
}
void Release(void*) { ++Recorder->released; }
// Each register takes four floats: register start + i reads v[4i] to v[4i + 3].
int32_t SetVf(void*, uint32_t start, const float* v, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Recorder->vertexConstants[start + i].assign(v + 4 * i, v + 4 * i + 4);
  Recorder->writes.push_back({'v', start, std::vector<float>(v, v + 4 * count), {}});
  return 0;
}
int32_t SetPf(void*, uint32_t start, const float* v, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Recorder->pixelConstants[start + i].assign(v + 4 * i, v + 4 * i + 4);
  Recorder->writes.push_back({'p', start, std::vector<float>(v, v + 4 * count), {}});
  return 0;
}
// Boolean constants only update the map and add nothing to writes.
int32_t SetB(void*, uint32_t start, const int32_t* v, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Recorder->bools[start + i] = v[i];
  return 0;
}
// The order must match ShaderSink's fields: vertex, pixel, declaration, release, then the three
// constant setters.
const ShaderSink RecordingShaderSink{CreateVs, CreatePs, CreateDecl, Release, SetVf, SetPf, SetB};

class ShaderStateTest : public ::testing::Test {
 protected:
  // Device facts claim vertex and pixel shader model 2.0, which SetupShaders needs before it makes
  // shaders.
  void SetUp() override {
    Recorder = &shaders;
    ActiveShaderSink = &RecordingShaderSink;
    InitDeviceDrawState();
    GraphicsDevice.facts.vertexShader20 = GraphicsDevice.facts.pixelShader20 = 1;
  }
  // Shaders and declarations are released while the recording sink is still installed, since their
  // release goes through it; the pack source goes back to the embedded image for later tests.
  void TearDown() override {
    ReleaseVertexDeclarations();
    ReleaseShaders();
    ShaderState.inUse = 0;
    FreeShaderPack();
    ShaderPackSource = {EmbeddedShaderPackImage, EmbeddedShaderPackImageSize};
    GraphicsDevice.facts = DeviceFacts{};
    ActiveShaderSink = nullptr;
    Recorder = nullptr;
  }
  std::vector<float> V(uint32_t c) { return shaders.vertexConstants[c]; }
  std::vector<float> P(uint32_t c) { return shaders.pixelConstants[c]; }

  // The device is declared before the scope that takes its address, so the scope is built after it
  // and destroyed before it.
  quelt_test::RecordingDevice device;
  quelt_test::RecordingDeviceScope scope{&device};
  ShaderRecorder shaders;
};

TEST_F(ShaderStateTest, SetupTestCreatesOneShaderOfEachKind) {
  // Setup loads the pack, makes only the test pair of shaders and writes their first constants.
  ASSERT_EQ(SetupShaders(), 0);
  EXPECT_TRUE(ShadersInUse());
  EXPECT_EQ(shaders.vertexCreated, 1);
  EXPECT_EQ(shaders.pixelCreated, 1);
  EXPECT_NE(ShaderState.vertexShaders[TestVertexShaderSlot], nullptr);
  EXPECT_EQ(V(0), (std::vector<float>{0, 1, 0, 0}));
  EXPECT_EQ(P(0), (std::vector<float>{0, 0.5f, 1, 2}));
  // Further objects come on first use; empty slots give none.
  EXPECT_NE(GetVertexShaderObject(0), nullptr);
  // An empty slot and an index one past the last give no object and create nothing.
  EXPECT_EQ(GetVertexShaderObject(1), nullptr);
  EXPECT_EQ(GetVertexShaderObject(VertexShaderSlotCount), nullptr);
  EXPECT_EQ(shaders.vertexCreated, 2);
  ReleaseShaders();
  // Three releases: the test vertex and pixel shaders and slot 0's shader made on first use.
  EXPECT_EQ(shaders.released, 3);
  EXPECT_EQ(ShaderState.vertexShaders[0], nullptr);
}

// Shaders stay off without pixel model 2.0, when the vertex shader cannot be made, or with no pack
// to load.
TEST_F(ShaderStateTest, NoShadersWithoutModel2OrAPackOrACreatedShader) {
  GraphicsDevice.facts.pixelShader20 = 0;
  SetupShaders();
  EXPECT_FALSE(ShadersInUse());
  EXPECT_EQ(shaders.vertexCreated, 0);

  GraphicsDevice.facts.pixelShader20 = 1;
  shaders.failVertex = 1;
  SetupShaders();
  EXPECT_FALSE(ShadersInUse());
  shaders.failVertex = 0;

  // Freeing the pack and emptying the source keeps SetupShaders from loading it again.
  FreeShaderPack();
  ShaderPackSource = {nullptr, 0};
  SetupShaders();
  EXPECT_FALSE(ShadersInUse());
  // Constants and indices stay untouched without shaders.
  const size_t writes = shaders.writes.size();
  // With shaders off, state changes update no shader constants.
  SetFogStartEnd(10.0f, 20.0f);
  SetLighting(1);
  EXPECT_EQ(shaders.writes.size(), writes);
}

TEST_F(ShaderStateTest, IndicesFollowLightsLightingAndFog) {
  ASSERT_EQ(SetupShaders(), 0);
  ASSERT_TRUE(ShadersInUse());
  SetLighting(0);
  SetFogEnable(0);
  EXPECT_EQ(ShaderState.vertexIndex, 0);
  EXPECT_EQ(ShaderState.pixelIndex, 0);
  // Type 3 is taken as directional here and type 2 as spot.
  DeviceLight directional{};
  directional.type = 3;
  directional.direction = {0, 0, 1};
  DeviceLight spot = directional;
  spot.type = 2;
  SetLight(&directional, 0);
  SetLight(&spot, 2);
  EnableLight(0, 1);
  EnableLight(2, 1);
  // Lighting off: the types do not count, the enabled lights do.
  EXPECT_EQ(ShaderState.vertexIndex, VertexShaderIndex(0, 0, 0, 0, 1, 0));
  SetLighting(1);
  // With lighting on, light 0's type 3 and light 2's type 2 enter the index; light 1 was never set
  // and counts 0.
  EXPECT_EQ(ShaderState.vertexIndex, VertexShaderIndex(3, 0, 2, 0, 1, 1));
  EXPECT_EQ(ShaderState.pixelIndex, PixelShaderIndex(3, 0, 2, 1, 1));
  // The fog mode counts only while fog is enabled.
  SetFogMode(2);
  EXPECT_EQ(ShaderState.vertexIndex, VertexShaderIndex(3, 0, 2, 0, 1, 1));  // fog still off
  SetFogEnable(1);
  EXPECT_EQ(ShaderState.vertexIndex, VertexShaderIndex(3, 0, 2, 2, 1, 1));
  // Booleans 0 to 3 follow which lights are enabled.
  EXPECT_EQ(shaders.bools[0], 1);
  EXPECT_EQ(shaders.bools[2], 1);
  EXPECT_EQ(shaders.bools[3], 0);
  EnableLight(0, 0);
  // Disabling light 0 takes its type out of the index; light 2 keeps the last argument at 1.
  EXPECT_EQ(ShaderState.vertexIndex, VertexShaderIndex(0, 0, 2, 2, 1, 1));
  EXPECT_EQ(shaders.bools[4], 0);
  EXPECT_EQ(shaders.bools[10], 1);  // light 2 enabled
  EXPECT_EQ(shaders.bools[11], 1);  // point or spot
  EXPECT_EQ(shaders.bools[12], 1);  // spot
  // Every index the state can reach has code in the embedded pack.
  EXPECT_NE(ShaderPack.vertexCode[ShaderState.vertexIndex], nullptr);
  EXPECT_NE(ShaderPack.pixelCode[ShaderState.pixelIndex], nullptr);
}

TEST_F(ShaderStateTest, ConstantsFollowTheCachedStates) {
  ASSERT_EQ(SetupShaders(), 0);
  SetFogDensity(0.5f);
  SetFogStartEnd(100.0f, 300.0f);
  // Fog start 100 and end 300 give end / (end - start) = 300 / 200 = 1.5 and -1 / 200, then the
  // density and e.
  EXPECT_EQ(V(10), (std::vector<float>{1.5f, -1.0f / 200.0f, 0.5f, 2.7182817f}));

  DeviceMaterial material{};
  material.diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
  material.ambient = {0.5f, 0.5f, 0.5f, 1.0f};
  material.specular = {1, 1, 1, 1};
  material.emissive = {0.125f, 0, 0, 0};
  material.power = 8.0f;
  SetMaterial(&material);
  SetAmbientColour(0xFF804000u);
  EXPECT_EQ(V(11), (std::vector<float>{0.5f, 0.25f, 1.0f, 1.0f}));
  EXPECT_EQ(V(13), (std::vector<float>{8.0f, 0, 0, 0}));
  EXPECT_EQ(P(2), V(11));
  const float red = 128 / 255.0f;
  // Ambient 0xFF804000 has red 128 and green 64: red 128 / 255 times material ambient 0.5 plus
  // emissive 0.125.
  EXPECT_FLOAT_EQ(V(1)[0], red * 0.5f + 0.125f);
  EXPECT_FLOAT_EQ(V(1)[1], 64 / 255.0f * 0.5f);
  EXPECT_EQ(P(1), V(1));

  // A light under a view that moves everything by (0, 0, 10).
  Matrix4 view{};
  for (int i = 0; i < 4; ++i) view.m[i][i] = 1.0f;
  view.m[3][2] = 10.0f;
  SetViewMatrix(&view);
  // The view's third column, m[0][2] to m[3][2], is (0, 0, 1, 10).
  EXPECT_EQ(V(8), (std::vector<float>{0, 0, 1, 10}));  // the view's third column
  DeviceLight point{};
  point.type = 1;
  point.position = {1, 2, 3};
  point.diffuse = {1, 0.5f, 0, 1};
  point.ambient = {0.5f, 1, 1, 1};
  point.range = 4.0f;
  point.attenuation0 = 1.0f;
  point.attenuation2 = 0.25f;
  SetLight(&point, 1);
  const uint32_t base = 14 + 7;
  // The point at (1, 2, 3) moves by 10 in z under the view, giving 13.
  EXPECT_EQ(V(base), (std::vector<float>{1, 2, 13, 1}));
  EXPECT_EQ(V(base + 2), (std::vector<float>{1, 0.5f, 0, 1}));
  // Light ambient (0.5, 1, 1, 1) times material ambient (0.5, 0.5, 0.5, 1).
  EXPECT_EQ(V(base + 4), (std::vector<float>{0.25f, 0.5f, 0.5f, 1}));  // light x material ambient
  // The first entry, 16, equals the range 4 squared.
  EXPECT_EQ(V(base + 5), (std::vector<float>{16, 0, 1, 0}));
  EXPECT_EQ(P(6 + 3), V(base + 2));
  EXPECT_EQ(P(6 + 5), V(base + 4));
  // A new view moves the light's view-space position with it.
  view.m[3][2] = 20.0f;
  SetViewMatrix(&view);
  // The cached light position is transformed again by the new view: 3 + 20 = 23.
  EXPECT_EQ(V(base), (std::vector<float>{1, 2, 23, 1}));
  // A new material changes the light's ambient product.
  material.ambient = {1, 1, 1, 1};
  SetMaterial(&material);
  EXPECT_EQ(V(base + 4), (std::vector<float>{0.5f, 1, 1, 1}));

  Matrix4 projection{};
  projection.m[0][1] = 7.0f;
  projection.m[3][0] = 5.0f;
  UploadProjectionTransform(&projection);
  // Registers 2 and 3 take the projection's first two columns: m[3][0] = 5 ends column 0, and
  // m[0][1] = 7 starts column 1.
  EXPECT_EQ(V(2), (std::vector<float>{0, 0, 0, 5}));
  EXPECT_EQ(V(3), (std::vector<float>{7, 0, 0, 0}));
}

TEST_F(ShaderStateTest, FiftyFourDeclarationsInTheirLayouts) {
  ASSERT_EQ(SetupShaders(), 0);
  CreateVertexDeclarations();
  // 2 groups x 3 layouts x 9 texture coordinate counts (0 to 8) = 54.
  ASSERT_EQ(shaders.declarations, VertexDeclarationCount);
  for (void* d : ShaderState.declarations) EXPECT_NE(d, nullptr);
  // Group 0, layout 0, no texture coordinates: position, normal, two colours, end.
  const auto& first = shaders.declarationElements[0];
  ASSERT_EQ(first.size(), 5u);
  // Type 2 is three floats, so the normal follows at 12 and the second colour at 12 + 12 + 4 = 28.
  EXPECT_EQ(first[0].type, 2);
  EXPECT_EQ(first[1].offset, 12);
  EXPECT_EQ(first[1].usage, 3);
  EXPECT_EQ(first[3].offset, 28);
  EXPECT_EQ(first[3].usageIndex, 1);
  EXPECT_EQ(first[4].stream, 0xFF);
  // The end element carries stream 0xFF and type 17.
  EXPECT_EQ(first[4].type, 17);
  // Group 1, layout 2 with eight texture coordinates: the last one at 96 + 56.
  const auto& last = shaders.declarationElements[53];
  ASSERT_EQ(last.size(), 1u + 9u + 8u + 1u);
  EXPECT_EQ(last[9].offset, 92);
  // Texture coordinates take 8 bytes each, so the eighth, usage index 7, sits at 96 + 7 x 8.
  EXPECT_EQ(last[17].offset, 96 + 56);
  EXPECT_EQ(last[17].usage, 5);
  EXPECT_EQ(last[17].usageIndex, 7);
  // Slot = (group x 3 + layout) x 9 + count.
  EXPECT_EQ(shaders.declarationElements[(1 * 3 + 1) * 9 + 2][9].offset, 76 + 8);
  ReleaseVertexDeclarations();
  EXPECT_EQ(shaders.released, VertexDeclarationCount);
  for (void* d : ShaderState.declarations) EXPECT_EQ(d, nullptr);
}

}  // namespace
