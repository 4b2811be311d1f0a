// The native decoders: HEIC files made here with libheif's own encoder, PDFs
// written by hand, each checked for size, pixels and the failure the page shows.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <libheif/heif.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decode/colour_to_srgb.hpp"
#include "decode/heic_decoder.hpp"
#include "decode/pdf_document.hpp"

using namespace rtv;
using namespace rtv::media;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct Rgb {
  int r, g, b;
};

// ---- HEIC fixtures ----

struct HeicSpec {
  int width = 64, height = 48;
  Rgb left{240, 40, 35};
  Rgb right{240, 40, 35};  // a different right half shows the orientation
  bool nclx = true;
  // This pair is the one nclx_is_srgb accepts as sRGB below, so a default spec needs no colour
  // conversion.
  int primaries = 1, transfer = 13;
  Bytes icc;
  heif_orientation orientation = heif_orientation_normal;
};

// The caller owns the result and must release it with heif_image_release. The halves meet at width
// / 2: for a width of 64, columns 0 to 31 get `left` and 32 to 63 get `right`.
heif_image* flat_image(const HeicSpec& s) {
  heif_image* img = nullptr;
  heif_image_create(s.width, s.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
  heif_image_add_plane(img, heif_channel_interleaved, s.width, s.height, 8);
  int stride = 0;
  std::uint8_t* p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const Rgb c = x < s.width / 2 ? s.left : s.right;
      // Rows lie `stride` bytes apart, which may be more than width * 3, so the row start must not
      // be computed from the width.
      std::uint8_t* px = p + y * stride + x * 3;
      px[0] = std::uint8_t(c.r), px[1] = std::uint8_t(c.g), px[2] = std::uint8_t(c.b);
    }
  return img;
}

// Writer callback for heif_context_write, which passes its last argument through as `userdata`.
// The data is copied because the buffer belongs to libheif.
heif_error write_bytes(heif_context*, const void* data, size_t size, void* userdata) {
  auto* out = static_cast<Bytes*>(userdata);
  const auto* d = static_cast<const std::uint8_t*>(data);
  out->assign(d, d + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Encodes the specs in order into one file; the first becomes the primary image, which
// SeveralImagesGiveThePrimaryOne relies on. The result is empty when libheif has no HEVC encoder,
// so a caller has to tell that apart from a decoder failure.
Bytes make_heic(const std::vector<HeicSpec>& images) {
  heif_context* ctx = heif_context_alloc();
  heif_encoder* enc = nullptr;
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code != heif_error_Ok) {
    heif_context_free(ctx);
    return {};
  }
  heif_encoder_set_lossy_quality(enc, 95);
  // Without chroma subsampling the colours of the two halves do not bleed into each other at the
  // seam, and the pixel tolerances can stay small.
  heif_encoder_set_parameter(enc, "chroma", "444");
  for (const auto& s : images) {
    heif_image* img = flat_image(s);
    heif_encoding_options* o = heif_encoding_options_alloc();
    o->image_orientation = s.orientation;
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->full_range_flag = 1;
    heif_nclx_color_profile_set_color_primaries(nclx, std::uint16_t(s.primaries));
    heif_nclx_color_profile_set_transfer_characteristics(nclx, std::uint16_t(s.transfer));
    heif_nclx_color_profile_set_matrix_coefficients(nclx, 6);
    // The options hold only a pointer to the profile, so it is freed after the encode call and not
    // before.
    if (s.nclx) o->output_nclx_profile = nclx;
    else o->macOS_compatibility_workaround_no_nclx_profile = 1;
    if (!s.icc.empty()) heif_image_set_raw_color_profile(img, "prof", s.icc.data(), s.icc.size());
    heif_context_encode_image(ctx, img, enc, o, nullptr);
    heif_nclx_color_profile_free(nclx);
    heif_encoding_options_free(o);
    heif_image_release(img);
  }
  heif_encoder_release(enc);
  Bytes out;
  heif_writer writer{1, write_bytes};
  heif_context_write(ctx, &writer, &out);
  heif_context_free(ctx);
  return out;
}

// Builds the profile in memory, so no fixture file is needed. The exponent 563 / 256 is
// 2.19921875, the gamma Adobe RGB defines.
Bytes adobe_rgb_icc() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE prim{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* g = cmsBuildGamma(nullptr, 563.0 / 256.0);
  // One curve serves all three channels and is therefore freed just once.
  cmsToneCurve* curves[3] = {g, g, g};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &prim, curves);
  cmsUInt32Number n = 0;
  // With a null buffer this call only reports the size; the second call fills a buffer of that
  // size.
  cmsSaveProfileToMem(p, nullptr, &n);
  Bytes icc(n);
  cmsSaveProfileToMem(p, icc.data(), &n);
  cmsCloseProfile(p);
  cmsFreeToneCurve(g);
  return icc;
}

struct Raster {
  RasterSize size;
  Bytes rgba;
};

// Takes the steps in the order the decoder needs: open, read the size, allocate exactly that many
// bytes, decode into them. An error from either step is passed on as it is, so the failure cases
// see the code whichever step refused the file.
Result<Raster> decode_heic(const Bytes& file) {
  auto image = HeicImage::open(file);
  if (!image) return Error(image.error());
  Raster d{image->size(), Bytes(image->size().rgba_bytes())};
  auto done = image->decode_into(d.rgba);
  if (!done) return Error(done.error());
  return d;
}

// Four bytes per pixel and no padding between rows: in a 64 pixel wide raster, (32, 24) starts at
// byte (24 * 64 + 32) * 4 = 6272. The coordinates are not checked, so a test must be sure of the
// size first.
Rgb pixel(const Raster& d, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = d.rgba.data() + (std::size_t(y) * d.size.width + x) * 4;
  return {p[0], p[1], p[2]};
}

void expect_near(Rgb got, Rgb want, int tolerance, const std::string& what) {
  EXPECT_NEAR(got.r, want.r, tolerance) << what;
  EXPECT_NEAR(got.g, want.g, tolerance) << what;
  EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

// Rewrites every `ispe` box of the file to claim this size.
Bytes claim_size(Bytes file, std::uint32_t w, std::uint32_t h) {
  // `i` is where the box type would stand. It starts at 4 because a 4-byte box length comes before
  // the type, and 16 bytes must remain: type, version and flags, width, height.
  for (std::size_t i = 4; i + 16 <= file.size(); ++i) {
    if (file[i] != 'i' || file[i + 1] != 's' || file[i + 2] != 'p' || file[i + 3] != 'e') continue;
    for (int k = 0; k < 4; ++k) {
      // Box numbers are big-endian, highest byte first: 100000 is 0x000186A0 and is written as 00
      // 01 86 A0.
      file[i + 8 + k] = std::uint8_t(w >> (24 - 8 * k));
      file[i + 12 + k] = std::uint8_t(h >> (24 - 8 * k));
    }
  }
  return file;
}

// ---- PDF fixtures ----

struct PdfPageSpec {
  // These strings go into the page dictionary as written, so a case can pass a malformed value
  // such as /Big. An empty crop or user unit, or a rotation of 0, leaves the key out altogether.
  std::string media = "0 0 595.28 841.89";
  std::string crop;
  int rotate = 0;
  std::string user_unit;
  std::string content = "1 0 0 rg 0 0 100 100 re f";  // red square at the lower-left corner
};

// Objects are numbered by their place in the list: 1 is the catalog, 2 the page tree, then a page
// and its content stream for each spec, then the font, then the extra object. With one page these
// are 3 and 4, 5 and 6, so a trailer can refer to the extra object as 6 0 R.
std::string make_pdf(const std::vector<PdfPageSpec>& pages, const std::string& trailer_extra = "",
                     const std::string& extra_object = "") {
  std::vector<std::string> objects;
  std::string kids;
  const int first_page = 3;
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(first_page + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  const int font = first_page + 2 * int(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto& p = pages[i];
    std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [" + p.media + "]";
    if (!p.crop.empty()) page += " /CropBox [" + p.crop + "]";
    if (p.rotate) page += " /Rotate " + std::to_string(p.rotate);
    if (!p.user_unit.empty()) page += " /UserUnit " + p.user_unit;
    page += " /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> /Contents " +
            std::to_string(first_page + 2 * i + 1) + " 0 R >>";
    objects.push_back(page);
    objects.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content + "\nendstream");
  }
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  if (!extra_object.empty()) objects.push_back(extra_object);
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, since the xref table needs the byte position at which
    // "N 0 obj" begins.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // Entry 0 is the head of the free list and is no real object, hence the one added here and in
  // /Size.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto o : offsets) {
    char line[32];
    // Each entry must be exactly 20 bytes, as readers may seek to it by number: ten digits, a
    // space, five digits, a space, the letter, a space and the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailer_extra +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

// ---- HEIC ----

struct HeicColourCase {
  const char* name;
  HeicSpec spec;
  Rgb want;
};

class HeicColours : public testing::TestWithParam<HeicColourCase> {};

TEST_P(HeicColours, FlatPatchComesOutInSrgb) {
  const auto& c = GetParam();
  const Bytes file = make_heic({c.spec});
  // Stops here when there was nothing to encode with, so that a missing encoder is not reported as
  // a decoding error.
  ASSERT_FALSE(file.empty()) << "no HEVC encoder";
  auto d = decode_heic(file);
  ASSERT_TRUE(d) << code_name(d.error().code);
  EXPECT_EQ(d->size, (RasterSize{64, 48}));
  // Column 32 is the first of the right half. Each row paints both halves alike, so the seam does
  // not matter.
  expect_near(pixel(*d, 32, 24), c.want, 3, c.name);
}

// The rows without an ICC profile must come back unchanged. The Adobe RGB row must change: 201,
// 40, 30 is a stronger red in that wider colour space and becomes 234, 35, 23 in sRGB.
INSTANTIATE_TEST_SUITE_P(
    Media, HeicColours,
    testing::Values(
        // Full range must stay full range: limited-range reading gave (255, 29, 24).
        HeicColourCase{"full_range_nclx_red", {.left{240, 40, 35}, .right{240, 40, 35}}, {240, 40, 35}},
        HeicColourCase{"full_range_nclx_yellow", {.left{240, 240, 44}, .right{240, 240, 44}}, {240, 240, 44}},
        HeicColourCase{"full_range_no_nclx", {.left{201, 40, 30}, .right{201, 40, 30}, .nclx = false}, {201, 40, 30}},
        // What the web view shows for a JPEG carrying the same Adobe RGB profile.
        HeicColourCase{"adobe_rgb_icc",
                       {.left{201, 40, 30}, .right{201, 40, 30}, .icc = adobe_rgb_icc()},
                       {234, 35, 23}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaHeic, IrotTurnsThePictureUpright) {
  // Left half red, right half blue; turned a quarter clockwise the red half is on top.
  HeicSpec s{.width = 64, .height = 32, .left{220, 30, 30}, .right{30, 30, 220}};
  s.orientation = heif_orientation_rotate_90_cw;
  auto d = decode_heic(make_heic({s}));
  ASSERT_TRUE(d);
  // The quarter turn swaps the sides. The seam now lies at row 32, and the rows sampled below, 8
  // and 56, are both 24 away from it.
  EXPECT_EQ(d->size, (RasterSize{32, 64}));
  expect_near(pixel(*d, 16, 8), {220, 30, 30}, 6, "top");
  expect_near(pixel(*d, 16, 56), {30, 30, 220}, 6, "bottom");
}

// The two images differ in both size and colour, so picking the wrong one, or mixing the size of
// one with the pixels of the other, shows up.
TEST(MediaHeic, SeveralImagesGiveThePrimaryOne) {
  HeicSpec first{.width = 40, .height = 30, .left{220, 30, 30}, .right{220, 30, 30}};
  HeicSpec second{.width = 50, .height = 20, .left{30, 30, 220}, .right{30, 30, 220}};
  auto d = decode_heic(make_heic({first, second}));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->size, (RasterSize{40, 30}));
  expect_near(pixel(*d, 20, 15), {220, 30, 30}, 6, "primary");
}

// A file that decodes whole, to be damaged by a failure case; without one the
// case would only refuse an empty file and prove nothing, so it fails instead.
Bytes whole_heic() {
  Bytes b = make_heic({HeicSpec{}});
  // ADD_FAILURE marks the test as failed and carries on; the ASSERT macros return without a value
  // and so cannot be used in a function that returns Bytes.
  if (b.empty() || !decode_heic(b)) ADD_FAILURE() << "no whole HEIC to damage (no HEVC encoder?)";
  return b;
}

struct HeicFailureCase {
  const char* name;
  // A function and not the bytes themselves, so that encoding, and a failure in it, happens while
  // the test runs and not while the parameter list is being built.
  Bytes (*make)();
  FailureCode want;
};

class HeicFailures : public testing::TestWithParam<HeicFailureCase> {};

TEST_P(HeicFailures, RefusedWithThePagesMessage) {
  auto d = decode_heic(GetParam().make());
  ASSERT_FALSE(d);
  // Comparing the names makes a mismatch print readable codes.
  EXPECT_EQ(code_name(d.error().code), code_name(GetParam().want));
}

// In the two claim rows the picture data stays small, so the refusal has to come from the claimed
// size. 100000 x 100000 pixels of 4 bytes are 40,000,000,000 bytes, more than 32 bits can hold;
// 20000 x 20000 are 1,600,000,000, which fit, so that row cannot pass by an overflow check alone.
INSTANTIATE_TEST_SUITE_P(
    Media, HeicFailures,
    testing::Values(
        HeicFailureCase{"truncated",
                        [] {
                          Bytes b = whole_heic();
                          // The start of the file survives, so this is a damaged HEIC and not
                          // merely an unknown format like the JPEG and PNG rows.
                          b.resize(b.size() / 2);
                          return b;
                        },
                        FailureCode::heic_unreadable},
        HeicFailureCase{"jpeg_named_heic",
                        [] { return Bytes{0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1}; },
                        FailureCode::heic_unreadable},
        HeicFailureCase{"png_named_heic",
                        [] { return Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}; },
                        FailureCode::heic_unreadable},
        HeicFailureCase{"empty", [] { return Bytes{}; }, FailureCode::heic_unreadable},
        HeicFailureCase{"header_claims_100000_square",
                        [] { return claim_size(whole_heic(), 100000, 100000); }, FailureCode::too_large},
        HeicFailureCase{"header_claims_20000_square",
                        [] { return claim_size(whole_heic(), 20000, 20000); }, FailureCode::too_large}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaHeic, FailureTextsAreThePagesTexts) {
  // The file name passed as second argument ends the text; the other three messages are asked for
  // without a name.
  EXPECT_EQ(page_message(FailureCode::heic_unreadable, "foto.heic"),
            "No se pudo convertir el archivo HEIC/HEIF: foto.heic");
  EXPECT_EQ(page_message(FailureCode::too_large), "La imagen es demasiado grande para procesarla.");
  EXPECT_EQ(page_message(FailureCode::pdf_damaged), "Invalid PDF structure.");
  EXPECT_EQ(page_message(FailureCode::pdf_password), "No password given");
}

// libheif 1.15 writes no nclx box of its own, so the nclx conversion is
// checked on pixels here (the phone-like grid fixtures carry the boxes).
struct NclxCase {
  const char* name;
  NclxColour nclx;
  Rgb in, want;
};

class NclxConversion : public testing::TestWithParam<NclxCase> {};

TEST_P(NclxConversion, PrimariesAndTransferToSrgb) {
  const auto& c = GetParam();
  // Two pixels of the same colour with different alpha: the second shows that the conversion goes
  // past the first pixel, and the first that a partial alpha neither changes nor affects the
  // colour.
  std::uint8_t px[8] = {std::uint8_t(c.in.r), std::uint8_t(c.in.g), std::uint8_t(c.in.b), 77,
                        std::uint8_t(c.in.r), std::uint8_t(c.in.g), std::uint8_t(c.in.b), 255};
  // True is expected for the sRGB row as well, although its pixels stay as they are.
  ASSERT_TRUE(nclx_to_srgb(c.nclx, px, 2));
  for (int i = 0; i < 2; ++i) expect_near({px[4 * i], px[4 * i + 1], px[4 * i + 2]}, c.want, 3, c.name);
  EXPECT_EQ(px[3], 77);  // alpha kept
}

// The eight decimals are the x, y pairs of red, green, blue and white; the BT.709 rows leave them
// at the defaults of NclxColour. The linear row can be worked by hand: 128 / 255 is 0.502, the
// sRGB curve gives 1.055 * 0.502^(1 / 2.4) - 0.055 = 0.737, and times 255 that is 188.
INSTANTIATE_TEST_SUITE_P(
    Media, NclxConversion,
    testing::Values(
        NclxCase{"srgb_untouched", {.primaries = 1, .transfer = 13}, {180, 120, 90}, {180, 120, 90}},
        NclxCase{"display_p3",
                 {12, 13, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290},
                 {180, 120, 90},
                 {190, 117, 84}},
        NclxCase{"bt2020_srgb_curve",
                 {9, 13, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290},
                 {180, 120, 90},
                 {209, 110, 83}},
        NclxCase{"linear_bt709", {.primaries = 1, .transfer = 8}, {128, 128, 128}, {188, 188, 188}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaColour, SrgbDescriptionsAreLeftAlone) {
  EXPECT_TRUE(nclx_is_srgb({.primaries = 1, .transfer = 13}));
  // Code 2 means "unspecified" in the nclx tables; such a picture is taken to be sRGB already.
  EXPECT_TRUE(nclx_is_srgb({.primaries = 2, .transfer = 2}));
  EXPECT_FALSE(nclx_is_srgb({.primaries = 12, .transfer = 13}));
  EXPECT_FALSE(nclx_is_srgb({.primaries = 1, .transfer = 8}));
  std::uint8_t px[4] = {10, 20, 30, 40};
  EXPECT_FALSE(icc_to_srgb(std::vector<std::uint8_t>{1, 2, 3, 4}, px, 1));  // damaged profile: untouched
  EXPECT_EQ(px[0], 10);
  EXPECT_EQ(px[3], 40);
}

// ---- PDF ----

struct PdfSizeCase {
  const char* name;
  PdfPageSpec page;
  RasterSize want;
};

class PdfSizes : public testing::TestWithParam<PdfSizeCase> {};

TEST_P(PdfSizes, RasterSizeFollowsTheScaleRule) {
  const std::string pdf = make_pdf({GetParam().page});
  auto doc = PdfDocument::open(as_bytes(pdf));
  ASSERT_TRUE(doc) << code_name(doc.error().code);
  auto size = doc->raster_size(1);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, GetParam().want);
  // The buffer starts as zeros, so the alpha of 255 checked below was written by the render.
  Bytes rgba(size->rgba_bytes());
  ASSERT_TRUE(doc->render_into(1, rgba));
  EXPECT_EQ(rgba[3], 255);  // opaque
}

// The expected sizes are points times 2, rounded up: A4 gives 1190.56 x 1683.78, so 1191 x 1684.
// The longer side stops at 3000: A0 would be 6741 high, so its scale drops to 3000 / 3370.39 =
// 0.890 and the width becomes 2122. A crop box counts only where it overlaps the media box: -50 to
// 400 on a 200 x 100 page leaves 200 x 100, so 400 x 200. A rotation by 90 swaps the sides at the
// end.
INSTANTIATE_TEST_SUITE_P(
    Media, PdfSizes,
    testing::Values(PdfSizeCase{"a4", {}, {1191, 1684}},
                    PdfSizeCase{"a4_landscape", {.media = "0 0 841.89 595.28"}, {1684, 1191}},
                    PdfSizeCase{"letter", {.media = "0 0 612 792"}, {1224, 1584}},
                    PdfSizeCase{"a0", {.media = "0 0 2383.94 3370.39"}, {2122, 3000}},
                    PdfSizeCase{"a4_rotated_90", {.rotate = 90}, {1684, 1191}},
                    PdfSizeCase{"crop_box", {.crop = "50 50 350 450"}, {600, 800}},
                    PdfSizeCase{"crop_box_beyond_media", {.media = "0 0 200 100", .crop = "-50 -50 400 400"}, {400, 200}},
                    // The user unit scales the page before the scale rule: 300 x 200 units of 2.5/72 inch.
                    PdfSizeCase{"user_unit", {.media = "0 0 300 200", .user_unit = "2.5"}, {1500, 1000}},
                    PdfSizeCase{"user_unit_up_to_the_ceiling", {.media = "0 0 1000 500", .user_unit = "4"}, {3000, 1500}},
                    PdfSizeCase{"user_unit_below_one", {.media = "0 0 595.28 841.89", .user_unit = "0.5"}, {596, 842}},
                    PdfSizeCase{"user_unit_rotated", {.media = "0 0 300 200", .rotate = 90, .user_unit = "2"}, {800, 1200}},
                    // Not a positive number: ignored, as pdf.js does.
                    PdfSizeCase{"user_unit_zero", {.media = "0 0 300 200", .user_unit = "0"}, {600, 400}},
                    PdfSizeCase{"user_unit_negative", {.media = "0 0 300 200", .user_unit = "-3"}, {600, 400}},
                    PdfSizeCase{"user_unit_not_a_number", {.media = "0 0 300 200", .user_unit = "/Big"}, {600, 400}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaPdf, PagesAreDrawnOnWhiteTheRightWayUp) {
  // Red square at the lower-left corner of the page, drawn at scale 2.
  const std::string pdf = make_pdf({{.media = "0 0 300 200"}, {.media = "0 0 300 200", .rotate = 90}});
  auto doc = PdfDocument::open(as_bytes(pdf));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->page_count(), 2);
  Raster plain{*doc->raster_size(1), {}};
  plain.rgba.resize(plain.size.rgba_bytes());
  ASSERT_TRUE(doc->render_into(1, plain.rgba));
  // PDF y runs upwards and raster rows run downwards. On this 600 x 400 raster the square covers
  // columns 0 to 199 and rows 200 to 399, so (20, 380) is inside it and (580, 20) is in the
  // opposite corner.
  expect_near(pixel(plain, 20, 380), {255, 0, 0}, 2, "lower-left red");
  expect_near(pixel(plain, 580, 20), {255, 255, 255}, 0, "white paper");
  // Turned a quarter clockwise, the lower-left corner goes to the upper left.
  Raster turned{*doc->raster_size(2), {}};
  // An ASSERT, since pixel() would read outside the buffer if the size were wrong.
  ASSERT_EQ(turned.size, (RasterSize{400, 600}));
  turned.rgba.resize(turned.size.rgba_bytes());
  ASSERT_TRUE(doc->render_into(2, turned.rgba));
  expect_near(pixel(turned, 20, 20), {255, 0, 0}, 2, "turned: upper-left red");
  expect_near(pixel(turned, 380, 580), {255, 255, 255}, 0, "turned: white");
}

TEST(MediaPdf, UserUnitScalesTheDrawingWithThePage) {
  // 100 units of 2.5/72 inch at scale 2: the red square is 500 px wide, not 200.
  const std::string pdf = make_pdf({{.media = "0 0 300 200", .user_unit = "2.5"}});
  auto doc = PdfDocument::open(as_bytes(pdf));
  ASSERT_TRUE(doc);
  Raster r{*doc->raster_size(1), {}};
  ASSERT_EQ(r.size, (RasterSize{1500, 1000}));
  r.rgba.resize(r.size.rgba_bytes());
  ASSERT_TRUE(doc->render_into(1, r.rgba));
  // The square covers columns 0 to 499 and rows 500 to 999. The two samples sit 20 pixels inside
  // and outside its corner on both axes, so a square of the wrong size fails one of them.
  expect_near(pixel(r, 480, 520), {255, 0, 0}, 2, "inside the scaled square");
  expect_near(pixel(r, 520, 480), {255, 255, 255}, 0, "just outside it");
}

// A reduced scale draws the same page, user unit included, with fewer pixels;
// a fraction outside (0, 1] is refused.
TEST(MediaPdf, AFractionOfTheScaleDrawsTheSamePageSmaller) {
  const std::string pdf = make_pdf({{.media = "0 0 300 200", .user_unit = "2.5"}});
  auto doc = PdfDocument::open(as_bytes(pdf));
  ASSERT_TRUE(doc);
  // 300 units * 2.5 * 2 * 0.25 is 375, and 200 units give 250.
  Raster r{*doc->raster_size(1, 0.25), {}};
  ASSERT_EQ(r.size, (RasterSize{375, 250}));
  r.rgba.resize(r.size.rgba_bytes());
  ASSERT_TRUE(doc->render_into(1, r.rgba, 0.25));
  // The 100-unit square is 125 px wide at a quarter of the scale.
  expect_near(pixel(r, 120, 130), {255, 0, 0}, 2, "inside the square");
  expect_near(pixel(r, 130, 120), {255, 255, 255}, 0, "just outside it");
  // The buffer has to match the size for the same fraction: 1500 x 1000 x 4 is 6,000,000 bytes,
  // where a quarter of the scale needs 375 x 250 x 4 = 375,000. A larger buffer is refused too.
  Bytes full_size(doc->raster_size(1)->rgba_bytes());
  EXPECT_FALSE(doc->render_into(1, full_size, 0.25));
  // NaN has its own entry because each ordered comparison with it is false, so a test for "too
  // small or too large" would let it pass.
  for (double bad : {0.0, -0.5, 1.01, std::nan("")}) {
    EXPECT_FALSE(doc->raster_size(1, bad)) << bad;
    EXPECT_FALSE(doc->render_into(1, r.rgba, bad)) << bad;
  }
}

TEST(MediaPdf, TextPageHasInk) {
  const std::string pdf = make_pdf({{.content = "BT /F1 36 Tf 72 700 Td (Informe anual de actividades) Tj ET"}});
  auto doc = PdfDocument::open(as_bytes(pdf));
  ASSERT_TRUE(doc);
  Bytes rgba(doc->raster_size(1)->rgba_bytes());
  ASSERT_TRUE(doc->render_into(1, rgba));
  std::size_t dark = 0, grey = 0;
  // Reading the red channel is enough for black text on white. Values from 192 up count as paper
  // and go into neither sum.
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    dark += rgba[i] < 64;
    grey += rgba[i] >= 64 && rgba[i] < 192;  // antialiased edges
  }
  // Lower bounds only: Helvetica is named but not embedded, so the exact counts depend on the font
  // the renderer uses for it.
  EXPECT_GT(dark, 2000u);
  EXPECT_GT(grey, 200u);
}

struct PdfFailureCase {
  const char* name;
  std::string bytes;
  FailureCode want;
};

class PdfFailures : public testing::TestWithParam<PdfFailureCase> {};

TEST_P(PdfFailures, OpenFailsDistinctly) {
  auto doc = PdfDocument::open(as_bytes(GetParam().bytes));
  ASSERT_FALSE(doc);
  EXPECT_EQ(code_name(doc.error().code), code_name(GetParam().want));
}

// The password row has one page, which makes its encryption dictionary object 6, the number
// /Encrypt refers to. Its /O and /U strings are 64 hex digits, the 32 bytes each that this handler
// expects.
INSTANTIATE_TEST_SUITE_P(
    Media, PdfFailures,
    testing::Values(
        PdfFailureCase{"damaged", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pa", FailureCode::pdf_damaged},
        PdfFailureCase{"empty", "", FailureCode::pdf_damaged},
        PdfFailureCase{"not_a_pdf", "Esto no es un PDF.\n", FailureCode::pdf_damaged},
        // Standard security handler whose user password is not the empty one.
        PdfFailureCase{"password",
                       make_pdf({{}}, "/Encrypt 6 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]",
                                "<< /Filter /Standard /V 1 /R 2 /P -4 /O <" + std::string(64, 'a') + "> /U <" +
                                    std::string(64, '5') + "> >>"),
                       FailureCode::pdf_password}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaPdf, PageOutsideTheDocumentIsRefused) {
  auto doc = PdfDocument::open(as_bytes(make_pdf({{}})));
  ASSERT_TRUE(doc);
  // Page numbers start at 1, so both 0 and 2 fall outside a document of one page.
  EXPECT_FALSE(doc->raster_size(0));
  EXPECT_FALSE(doc->raster_size(2));
  Bytes wrong(16);
  EXPECT_FALSE(doc->render_into(1, wrong));  // buffer of the wrong size
}
