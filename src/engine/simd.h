#pragma once
// Vector types and the one way the program builds AVX2 variants.
//
// Portable vector code uses GCC's vector extensions below; the compiler turns
// them into SSE2, or into AVX2 inside an AVX2 variant.
//
// An AVX2 variant is a function defined between VELUMBRA_AVX2_BEGIN and
// VELUMBRA_AVX2_END (the functions there are compiled for AVX2, intrinsics
// included), and called only when detail::UseAvx2() says so. Everything to do
// with it sits inside `#ifdef VELUMBRA_HAS_AVX2_VARIANTS`, so other processors
// build the baseline alone:
//
//   #ifdef VELUMBRA_HAS_AVX2_VARIANTS
//   VELUMBRA_AVX2_BEGIN
//   int ScaleRowAvx2(…) { … return pixels done; }
//   VELUMBRA_AVX2_END
//   #endif
//   …
//   #ifdef VELUMBRA_HAS_AVX2_VARIANTS
//       if (detail::UseAvx2())
//           x = ScaleRowAvx2(…);
//   #endif
//       (the baseline finishes the row from x)
//
// The AVX2 variant must give exactly the baseline's pixels; tests compare the
// two with detail::AllowAvx2(false).

#include <cstdint>

namespace velumbra {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
using UInt4 = std::uint32_t __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));
using Int8 = std::int32_t __attribute__((vector_size(32)));

namespace detail {

//! Whether the AVX2 variants run (when the processor has AVX2). Tests turn
//! them off to check the baseline versions too.
bool UseAvx2();
void AllowAvx2(bool allowed);

} // namespace detail

} // namespace velumbra

#if defined(__x86_64__) || defined(__i386__)
#define VELUMBRA_HAS_AVX2_VARIANTS 1
#ifdef __clang__
#define VELUMBRA_AVX2_BEGIN                                                                                  \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define VELUMBRA_AVX2_END _Pragma("clang attribute pop")
#else
#define VELUMBRA_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define VELUMBRA_AVX2_END _Pragma("GCC pop_options")
#endif
#endif
