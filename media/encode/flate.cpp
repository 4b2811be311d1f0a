#include "flate.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <memory>
#include <zlib.h>


namespace rtv::media {
namespace {

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

template <class Bound, class Compress>
Result<std::vector<std::uint8_t>> run(std::span<const std::uint8_t> bytes, int level, Bound bound, Compress compress) {
  std::unique_ptr<libdeflate_compressor, CompressorFree> c(libdeflate_alloc_compressor(level));
  if (!c) return fail(FailureCode::image_failed, "libdeflate: out of memory for the compressor");
  std::vector<std::uint8_t> out(bound(c.get(), bytes.size()));
  const std::size_t n = compress(c.get(), bytes.data(), bytes.size(), out.data(), out.size());
  if (n == 0) return fail(FailureCode::image_failed, "libdeflate: the output does not fit");
  out.resize(n);
  return out;
}

inline std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

/**
 * Writes the filter byte and the row under the filter whose output has the
 * least sum of absolute values; returns that sum. Candidates are whole rows so
 * that the loops vectorise.
 */
std::uint64_t choose_filter(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                            std::vector<std::uint8_t> (&c)[5], std::uint8_t* out) {
  // A row like the one above (flat areas, vertical strips): Up leaves zeros.
  if (std::memcmp(cur, prev, n) == 0) {
    out[0] = static_cast<std::uint8_t>(RowFilter::up);
    std::memset(out + 1, 0, n);
    return 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], d = i >= bpp ? prev[i - bpp] : 0;
    c[0][i] = cur[i];
    c[1][i] = static_cast<std::uint8_t>(cur[i] - a);
    c[2][i] = static_cast<std::uint8_t>(cur[i] - b);
    c[3][i] = static_cast<std::uint8_t>(cur[i] - ((a + b) >> 1));
    c[4][i] = static_cast<std::uint8_t>(cur[i] - paeth(a, b, d));
  }
  int best = 0;
  std::uint64_t best_sum = UINT64_MAX;
  for (int k = 0; k < 5; ++k) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<unsigned>(std::abs(static_cast<std::int8_t>(c[k][i])));
    if (sum < best_sum) best_sum = sum, best = k;
  }
  out[0] = static_cast<std::uint8_t>(best);
  std::copy(c[best].begin(), c[best].end(), out + 1);
  return best_sum;
}

/** Writes the filter byte and the row under `filter` (not adaptive). */
void apply_filter(RowFilter filter, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                  std::uint8_t* out) {
  *out++ = static_cast<std::uint8_t>(filter);
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], d = i >= bpp ? prev[i - bpp] : 0;
    int predicted = 0;
    switch (filter) {
      case RowFilter::sub: predicted = a; break;
      case RowFilter::up: predicted = b; break;
      case RowFilter::average: predicted = (a + b) >> 1; break;
      case RowFilter::paeth: predicted = paeth(a, b, d); break;
      default: break;
    }
    out[i] = static_cast<std::uint8_t>(cur[i] - predicted);
  }
}

/** Picks `channels` channels from `first` of each RGBA pixel of row `y`. */
void pick_channels(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t y, unsigned first, unsigned channels,
                   std::uint8_t* row) {
  const std::uint8_t* src = rgba + std::size_t{y} * width * 4 + first;
  if (channels == 4) {
    std::memcpy(row, src, std::size_t{width} * 4);
    return;
  }
  for (std::uint32_t x = 0; x < width; ++x)
    for (unsigned k = 0; k < channels; ++k) row[std::size_t{x} * channels + k] = src[std::size_t{x} * 4 + k];
}

/** Filters rows into a caller's buffer band by band; adaptive picks the filter per row. */
class RowFilterer {
 public:
  RowFilterer(const std::uint8_t* rgba, std::uint32_t width, unsigned first, unsigned channels, RowFilter filter)
      : rgba_(rgba), width_(width), first_(first), channels_(channels), filter_(filter),
        row_bytes_(std::size_t{width} * channels), prev_(row_bytes_, 0), cur_(row_bytes_) {
    if (filter == RowFilter::adaptive)
      for (auto& c : candidates_) c.resize(row_bytes_);
  }

  std::size_t row_bytes() const { return row_bytes_; }

  /**
   * Filters rows [from, to) into `out` ((row_bytes + 1) each); returns the
   * sum of the filtered magnitudes (0 unless adaptive).
   */
  std::uint64_t band(std::uint32_t from, std::uint32_t to, std::uint8_t* out) {
    std::uint64_t total = 0;
    for (std::uint32_t y = from; y < to; ++y) {
      pick_channels(rgba_, width_, y, first_, channels_, cur_.data());
      if (filter_ == RowFilter::adaptive)
        total += choose_filter(cur_.data(), prev_.data(), row_bytes_, channels_, candidates_, out);
      else
        apply_filter(filter_, cur_.data(), prev_.data(), row_bytes_, channels_, out);
      out += row_bytes_ + 1;
      std::swap(prev_, cur_);
    }
    return total;
  }

 private:
  const std::uint8_t* rgba_;
  std::uint32_t width_;
  unsigned first_, channels_;
  RowFilter filter_;
  std::size_t row_bytes_;
  std::vector<std::uint8_t> prev_, cur_;  // channels picked out; a zero row above the first
  std::vector<std::uint8_t> candidates_[5];
};

}  // namespace

Result<std::vector<std::uint8_t>> zlib_compress(std::span<const std::uint8_t> bytes, int level) {
  return run(bytes, level, libdeflate_zlib_compress_bound, libdeflate_zlib_compress);
}

namespace {

/**
 * zlib's deflate fed band by band, its output handed out in pieces. zlib
 * counts in 32 bits; bands and pieces stay far below that.
 */
class BandDeflater {
 public:
  explicit BandDeflater(const CompressedPiece& emit) : emit_(emit), out_(kPiece) {
    started_ = deflateInit2(&z_, 6, Z_DEFLATED, 15, 8, strategy_) == Z_OK;
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
  }
  ~BandDeflater() {
    if (started_) deflateEnd(&z_);
  }
  BandDeflater(const BandDeflater&) = delete;
  BandDeflater& operator=(const BandDeflater&) = delete;

  Result<void> started() const {
    if (!started_) return fail(FailureCode::image_failed, "zlib: cannot start");
    return {};
  }

  /** Later input is matched with `strategy`; the block so far is closed first, as zlib requires. */
  Result<void> use(int strategy) {
    if (strategy == strategy_) return {};
    if (auto flushed = run({}, Z_BLOCK); !flushed) return Error(flushed.error());
    // With everything flushed this cannot fail; if it did, the old strategy stays (still a valid stream).
    if (deflateParams(&z_, 6, strategy) == Z_OK) strategy_ = strategy;
    return {};
  }

  Result<void> feed(std::span<const std::uint8_t> bytes) {
    auto fed = run(bytes, Z_NO_FLUSH);
    if (!fed) return Error(fed.error());
    return {};
  }

  Result<void> finish() {
    auto ended = run({}, Z_FINISH);
    if (!ended) return Error(ended.error());
    if (*ended != Z_STREAM_END) return fail(FailureCode::image_failed, "zlib: compression failed");
    return hand_out();
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{1} << 18;

  Result<void> hand_out() {
    const std::size_t n = out_.size() - z_.avail_out;
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
    if (n > 0) return emit_(std::span<const std::uint8_t>(out_.data(), n));
    return {};
  }

  Result<int> run(std::span<const std::uint8_t> bytes, int flush) {
    z_.next_in = const_cast<Bytef*>(bytes.data());
    z_.avail_in = static_cast<uInt>(bytes.size());
    for (;;) {
      const int rc = deflate(&z_, flush);
      if (rc == Z_STREAM_ERROR) return fail(FailureCode::image_failed, "zlib: compression failed");
      if (rc == Z_STREAM_END) return rc;
      // Done when the input is taken and zlib left room in the output (nothing more pending).
      if (z_.avail_in == 0 && z_.avail_out > 0) return rc;
      if (z_.avail_out == 0)
        if (auto out = hand_out(); !out) return Error(out.error());
    }
  }

  const CompressedPiece& emit_;
  z_stream z_{};
  bool started_ = false;
  int strategy_ = Z_RLE;
  std::vector<std::uint8_t> out_;
};

// Rows per band: the unit of filtering, feeding and choosing the strategy.
constexpr std::uint32_t kBandRows = 16;

/**
 * Which zlib strategy suits the coming rows, judged by trying both on a few
 * rows. Busy rows (photos, noise, even faint noise) are coded as runs, as
 * small as full matching there and several times faster; flat areas,
 * gradients and text repeat at distances a run cannot reach, and full
 * matching is cheap on them. A verdict holds for later bands as long as their
 * filtered magnitude stays near the one it was judged at, and for a few
 * bands at most.
 */
class StrategyChooser {
 public:
  StrategyChooser() {
    runs_started_ = deflateInit2(&runs_, 6, Z_DEFLATED, 15, 8, Z_RLE) == Z_OK;
    matches_started_ = deflateInit2(&matches_, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~StrategyChooser() {
    if (runs_started_) deflateEnd(&runs_);
    if (matches_started_) deflateEnd(&matches_);
  }
  StrategyChooser(const StrategyChooser&) = delete;
  StrategyChooser& operator=(const StrategyChooser&) = delete;

  Result<void> started() const {
    if (!runs_started_ || !matches_started_) return fail(FailureCode::image_failed, "zlib: cannot start");
    return {};
  }

  /** `band` holds whole filtered rows of `stride` bytes; `magnitude` is their sum of filtered magnitudes. */
  Result<int> choose(std::span<const std::uint8_t> band, std::size_t stride, std::uint64_t magnitude) {
    const double mean = static_cast<double>(magnitude) / static_cast<double>(band.size());
    const bool near = std::abs(mean - judged_mean_) <= 0.15 + 0.15 * judged_mean_;
    if (bands_left_ > 0 && near) {
      --bands_left_;
      return verdict_;
    }
    // The last rows: where a band changes, they are what the next bands look like.
    const auto sample = band.last(std::min(band.size(), stride * kSampleRows));
    const auto by_runs_trial = trial(runs_, sample), by_matches_trial = trial(matches_, sample);
    if (!by_runs_trial) return Error(by_runs_trial.error());
    if (!by_matches_trial) return Error(by_matches_trial.error());
    const std::size_t by_runs = *by_runs_trial, by_matches = *by_matches_trial;
    // Runs unless matching saves clearly: they are the faster of the two. On
    // rows that shrink to almost nothing a sample says little (a gradient
    // steps every few rows), and matching is cheap there: it wins near ties.
    const bool clearly_smaller = by_matches * 100 < by_runs * 97;
    const bool tiny_and_near = by_runs * 16 < sample.size() && by_matches <= by_runs + by_runs / 8 + 8;
    verdict_ = clearly_smaller || tiny_and_near ? Z_DEFAULT_STRATEGY : Z_RLE;
    judged_mean_ = mean;
    bands_left_ = kBandsPerVerdict - 1;
    return verdict_;
  }

 private:
  static constexpr std::size_t kSampleRows = 4;
  static constexpr int kBandsPerVerdict = 16;

  Result<std::size_t> trial(z_stream& z, std::span<const std::uint8_t> sample) {
    deflateReset(&z);
    scratch_.resize(deflateBound(&z, sample.size()));
    z.next_in = const_cast<Bytef*>(sample.data());
    z.avail_in = static_cast<uInt>(sample.size());
    z.next_out = scratch_.data();
    z.avail_out = static_cast<uInt>(scratch_.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) return fail(FailureCode::image_failed, "zlib: compression failed");
    return std::size_t{z.total_out};
  }

  z_stream runs_{}, matches_{};
  bool runs_started_ = false, matches_started_ = false;
  std::vector<std::uint8_t> scratch_;
  int verdict_ = Z_RLE;
  double judged_mean_ = 0;
  int bands_left_ = 0;
};

}  // namespace

Result<void> deflate_image_rows(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, unsigned first,
                                unsigned channels, RowFilter filter, const CompressedPiece& emit) {
  RowFilterer rows(rgba, width, first, channels, filter);
  const std::size_t stride = rows.row_bytes() + 1;
  std::vector<std::uint8_t> band(stride * std::min(height, kBandRows));
  StrategyChooser chooser;
  if (auto ready = chooser.started(); !ready) return ready;
  BandDeflater deflater(emit);
  if (auto ready = deflater.started(); !ready) return ready;
  for (std::uint32_t y = 0; y < height; y += kBandRows) {
    const std::uint32_t to = std::min(height, y + kBandRows);
    const std::uint64_t magnitude = rows.band(y, to, band.data());
    const auto filtered = std::span(band).first(stride * (to - y));
    const auto strategy = chooser.choose(filtered, stride, magnitude);
    if (!strategy) return Error(strategy.error());
    if (auto used = deflater.use(*strategy); !used) return used;
    if (auto fed = deflater.feed(filtered); !fed) return fed;
  }
  return deflater.finish();
}

Result<std::vector<std::uint8_t>> zlib_compress_image_rows(const std::uint8_t* rgba, std::uint32_t width,
                                                           std::uint32_t height, unsigned first, unsigned channels,
                                                           RowFilter filter) {
  std::vector<std::uint8_t> out;
  auto done = deflate_image_rows(rgba, width, height, first, channels, filter,
                                 [&](std::span<const std::uint8_t> piece) -> Result<void> {
                                   out.insert(out.end(), piece.begin(), piece.end());
                                   return {};
                                 });
  if (!done) return Error(done.error());
  return out;
}

Result<std::vector<std::uint8_t>> deflate_compress(std::span<const std::uint8_t> bytes, int level) {
  return run(bytes, level, libdeflate_deflate_compress_bound, libdeflate_deflate_compress);
}

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  // libdeflate answers 0 for a null buffer whatever the running value (an
  // empty chunk such as IEND has no data pointer).
  if (bytes.empty()) return crc;
  return libdeflate_crc32(crc, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> filtered_rows(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                        unsigned first, unsigned channels, RowFilter filter) {
  RowFilterer rows(rgba, width, first, channels, filter);
  std::vector<std::uint8_t> out((rows.row_bytes() + 1) * height);
  rows.band(0, height, out.data());
  return out;
}

}  // namespace rtv::media
