#pragma once
// Leaks inside Debian's libraries that no use of them avoids, suppressed by
// name in the target itself, so fuzz/run.sh and a replay by hand agree.
// Anything our code leaks, also a cairo or poppler object it forgets to free,
// is still reported. Include once, in a target that draws PDF pages.

extern "C" const char* __lsan_default_suppressions() {
  return
      // fontconfig's configuration, allocated once and never freed: reported
      // on the first input that draws text (poppler substitutes a font).
      "leak:libfontconfig.so\n"
      // cairo 1.16 loses memory while it writes a page whose text uses a
      // damaged embedded TrueType font (seed leak-cairo-damaged-truetype.pdf
      // of fuzz_vector_source); poppler-glib and cairo alone do it too. Only
      // memory allocated below cairo_surface_show_page matches: a surface we
      // fail to destroy is reported from where it was made. cairo has no
      // frame pointers, so the target must ask for the slow unwinder
      // (kSlowUnwind) for this name to be seen.
      "leak:cairo_surface_show_page\n";
}

// For a target that writes PDFs through cairo: __asan_default_options returning this.
inline constexpr const char* kSlowUnwind = "fast_unwind_on_malloc=0";
