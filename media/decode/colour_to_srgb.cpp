#include "colour_to_srgb.hpp"

#include <lcms2.h>

#include <memory>

namespace rtv::media {
namespace {

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct CurveFree {
  void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFree>;

bool is_bt709_family(int transfer) {
  return transfer == 1 || transfer == 6 || transfer == 14 || transfer == 15;
}

// Display transfer of an H.273 code point as an lcms curve. BT.709-family
// curves are taken as the camera's encoding; PQ and HLG are not tone-mapped
// (no phone writes 8-bit SDR that way) and fall back to the sRGB curve.
Curve transfer_curve(int transfer) {
  if (transfer == 8) return Curve(cmsBuildGamma(nullptr, 1.0));
  if (transfer == 4) return Curve(cmsBuildGamma(nullptr, 2.2));
  if (transfer == 5) return Curve(cmsBuildGamma(nullptr, 2.8));
  if (is_bt709_family(transfer)) {
    const cmsFloat64Number p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
    return Curve(cmsBuildParametricToneCurve(nullptr, 4, p));
  }
  const cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return Curve(cmsBuildParametricToneCurve(nullptr, 4, p));
}

bool transform_to_srgb(cmsHPROFILE source, std::uint8_t* rgba, std::size_t pixels) {
  if (!source || cmsGetColorSpace(source) != cmsSigRgbData) return false;
  Profile srgb(cmsCreate_sRGBProfile());
  cmsHTRANSFORM t = cmsCreateTransform(source, TYPE_RGBA_8, srgb.get(), TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                       cmsFLAGS_COPY_ALPHA);
  if (!t) return false;
  // lcms works on whole rows at a time; one long run is the same for it.
  constexpr std::size_t kChunk = 1 << 20;
  for (std::size_t done = 0; done < pixels; done += kChunk) {
    const std::size_t n = pixels - done < kChunk ? pixels - done : kChunk;
    cmsDoTransform(t, rgba + done * 4, rgba + done * 4, cmsUInt32Number(n));
  }
  cmsDeleteTransform(t);
  return true;
}

}  // namespace

bool nclx_is_srgb(const NclxColour& nclx) {
  const bool primaries = nclx.primaries == 1 || nclx.primaries == 2;
  const bool transfer = nclx.transfer == 2 || nclx.transfer == 13 || is_bt709_family(nclx.transfer);
  return primaries && transfer;
}

bool icc_to_srgb(std::span<const std::uint8_t> icc, std::uint8_t* rgba, std::size_t pixels) {
  if (icc.empty()) return false;
  Profile source(cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())));
  return transform_to_srgb(source.get(), rgba, pixels);
}

bool nclx_to_srgb(const NclxColour& nclx, std::uint8_t* rgba, std::size_t pixels) {
  if (nclx_is_srgb(nclx)) return true;
  const cmsCIExyY white{nclx.white_x, nclx.white_y, 1.0};
  const cmsCIExyYTRIPLE primaries{{nclx.red_x, nclx.red_y, 1.0},
                                  {nclx.green_x, nclx.green_y, 1.0},
                                  {nclx.blue_x, nclx.blue_y, 1.0}};
  Curve curve = transfer_curve(nclx.transfer);
  if (!curve) return false;
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  Profile source(cmsCreateRGBProfile(&white, &primaries, curves));
  return transform_to_srgb(source.get(), rgba, pixels);
}

}  // namespace rtv::media
