/*
    UTF-8, 16 bytes at a time with the vector instructions every x86-64 (SSE2) and arm64 (NEON)
    processor has: the errors that keep bytes from being plain UTF-8 (see
    EVyrByteScanner::isPlainUtf8), and runs of two- and three-byte characters decoded to UTF-16.
    Elsewhere EVYR_UTF8_VECTORS is not defined and the callers go a character at a time. The
    choice is made when the code is compiled, for each architecture of a universal build.
*/
#ifndef EVYRUTF8_P_H
#define EVYRUTF8_P_H

#include <QtGlobal>

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define EVYR_UTF8_SSE2
#define EVYR_UTF8_VECTORS
#elif defined(__ARM_NEON) || defined(__aarch64__)
#include <arm_neon.h>
#define EVYR_UTF8_NEON
#define EVYR_UTF8_VECTORS
#endif

#if defined(EVYR_UTF8_VECTORS)
namespace EVyrUtf8 {

#if defined(EVYR_UTF8_SSE2)
using Vector = __m128i;

inline Vector load(const unsigned char *bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
}
inline Vector splat(unsigned char c)
{
    return _mm_set1_epi8(char(c));
}
inline Vector both(Vector a, Vector b)
{
    return _mm_and_si128(a, b);
}
inline Vector either(Vector a, Vector b)
{
    return _mm_or_si128(a, b);
}
inline Vector differ(Vector a, Vector b)
{
    return _mm_xor_si128(a, b);
}
inline Vector equal(Vector a, unsigned char c)
{
    return _mm_cmpeq_epi8(a, splat(c));
}
inline Vector atLeast(Vector a, unsigned char c)
{
    return _mm_cmpeq_epi8(_mm_max_epu8(a, splat(c)), a);
}
inline Vector atMost(Vector a, unsigned char c)
{
    return _mm_cmpeq_epi8(_mm_min_epu8(a, splat(c)), a);
}
/// The bytes of a less c where a is above c, zero elsewhere.
inline Vector above(Vector a, unsigned char c)
{
    return _mm_subs_epu8(a, splat(c));
}
inline Vector isZero(Vector a)
{
    return _mm_cmpeq_epi8(a, _mm_setzero_si128());
}
inline Vector same(Vector a, Vector b)
{
    return _mm_cmpeq_epi8(a, b);
}
inline Vector notZero(Vector a)
{
    return _mm_xor_si128(isZero(a), splat(0xFF));
}
/// The bytes 80 to BF of a, marked.
inline Vector continuationOf(Vector a)
{
    return _mm_cmplt_epi8(a, splat(0xC0));
}
/// The bytes 80 to 9F of a, marked.
inline Vector belowA0(Vector a)
{
    return _mm_cmplt_epi8(a, splat(0xA0));
}
/// The bytes marked in a but not in b.
inline Vector bothNot(Vector a, Vector b)
{
    return _mm_andnot_si128(b, a);
}
/// The 16 bytes that start k before cur: the last k of prev, then the first 16 - k of cur.
template<int k>
inline Vector before(Vector prev, Vector cur)
{
    return _mm_or_si128(_mm_slli_si128(cur, k), _mm_srli_si128(prev, 16 - k));
}
/// The bytes of a that are not ASCII, one bit each (bit i for byte i).
inline unsigned highBits(Vector a)
{
    return unsigned(_mm_movemask_epi8(a));
}
inline bool anyMarked(Vector a)
{
    return _mm_movemask_epi8(a) != 0;
}
/// Whether a byte of a is not ASCII.
inline bool anyHigh(Vector a)
{
    return _mm_movemask_epi8(a) != 0;
}

/// Widens 16 bytes of ASCII to UTF-16 at out.
inline void widen(Vector a, char16_t *out)
{
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(a, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(a, zero));
}

/// The characters decodeThrees takes, and the bytes it may read.
constexpr int threes = 4;
constexpr int threesRead = 16;

/// Decodes the threes characters at bytes (valid UTF-8) to UTF-16 at out where they all take
/// three bytes; returns whether they did.
inline bool decodeThrees(const unsigned char *bytes, char16_t *out)
{
    const __m128i v = load(bytes);
    // Lane i: the bytes 3 i to 3 i + 3, lead byte lowest.
    const __m128i lanes =
        _mm_unpacklo_epi64(_mm_unpacklo_epi32(v, _mm_srli_si128(v, 3)),
                           _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9)));
    const __m128i leads = _mm_and_si128(lanes, _mm_set1_epi32(0xF0));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(leads, _mm_set1_epi32(0xE0))) != 0xFFFF)
        return false;
    const __m128i point = _mm_or_si128(
        _mm_slli_epi32(_mm_and_si128(lanes, _mm_set1_epi32(0x0F)), 12),
        _mm_or_si128(_mm_srli_epi32(_mm_and_si128(lanes, _mm_set1_epi32(0x3F00)), 2),
                     _mm_srli_epi32(_mm_and_si128(lanes, _mm_set1_epi32(0x3F0000)), 16)));
    // Packed with signed saturation, so moved into its range and back.
    const __m128i offset = _mm_set1_epi32(0x8000);
    const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(point, offset), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out),
                     _mm_add_epi16(packed, _mm_set1_epi16(short(0x8000))));
    return true;
}

/// The characters decodeTwos takes, from twice as many bytes.
constexpr int twos = 8;

/// Decodes the twos characters at bytes (valid UTF-8) where they all take two bytes.
inline bool decodeTwos(const unsigned char *bytes, char16_t *out)
{
    const __m128i lanes = load(bytes); // lead byte low in each 16-bit lane
    const __m128i leads = _mm_and_si128(lanes, _mm_set1_epi16(0xE0));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(leads, _mm_set1_epi16(0xC0))) != 0xFFFF)
        return false;
    const __m128i point =
        _mm_or_si128(_mm_slli_epi16(_mm_and_si128(lanes, _mm_set1_epi16(0x1F)), 6),
                     _mm_and_si128(_mm_srli_epi16(lanes, 8), _mm_set1_epi16(0x3F)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), point);
    return true;
}
#else // NEON
using Vector = uint8x16_t;

inline Vector load(const unsigned char *bytes)
{
    return vld1q_u8(bytes);
}
inline Vector splat(unsigned char c)
{
    return vdupq_n_u8(c);
}
inline Vector both(Vector a, Vector b)
{
    return vandq_u8(a, b);
}
inline Vector either(Vector a, Vector b)
{
    return vorrq_u8(a, b);
}
inline Vector differ(Vector a, Vector b)
{
    return veorq_u8(a, b);
}
inline Vector equal(Vector a, unsigned char c)
{
    return vceqq_u8(a, splat(c));
}
inline Vector atLeast(Vector a, unsigned char c)
{
    return vcgeq_u8(a, splat(c));
}
inline Vector atMost(Vector a, unsigned char c)
{
    return vcleq_u8(a, splat(c));
}
inline Vector above(Vector a, unsigned char c)
{
    return vqsubq_u8(a, splat(c));
}
inline Vector isZero(Vector a)
{
    return vceqq_u8(a, vdupq_n_u8(0));
}
inline Vector same(Vector a, Vector b)
{
    return vceqq_u8(a, b);
}
inline Vector notZero(Vector a)
{
    return vtstq_u8(a, a);
}
inline Vector continuationOf(Vector a)
{
    return vandq_u8(vcgeq_u8(a, vdupq_n_u8(0x80)), vcleq_u8(a, vdupq_n_u8(0xBF)));
}
inline Vector belowA0(Vector a)
{
    return vandq_u8(vcgeq_u8(a, vdupq_n_u8(0x80)), vcleq_u8(a, vdupq_n_u8(0x9F)));
}
inline Vector bothNot(Vector a, Vector b)
{
    return vbicq_u8(a, b);
}
template<int k>
inline Vector before(Vector prev, Vector cur)
{
    return vextq_u8(prev, cur, 16 - k);
}
inline unsigned highBits(Vector a)
{
    static const uint8_t bitOfByte[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t marked = vandq_u8(vcgeq_u8(a, vdupq_n_u8(0x80)), vld1q_u8(bitOfByte));
    return unsigned(vaddv_u8(vget_low_u8(marked))) | unsigned(vaddv_u8(vget_high_u8(marked))) << 8;
}
inline bool anyMarked(Vector a)
{
    return vmaxvq_u8(a) != 0;
}
inline bool anyHigh(Vector a)
{
    return vmaxvq_u8(a) >= 0x80;
}

inline void widen(Vector a, char16_t *out)
{
    vst1q_u16(reinterpret_cast<uint16_t *>(out), vmovl_u8(vget_low_u8(a)));
    vst1q_u16(reinterpret_cast<uint16_t *>(out + 8), vmovl_u8(vget_high_u8(a)));
}

constexpr int threes = 8;
constexpr int threesRead = 24;

inline bool decodeThrees(const unsigned char *bytes, char16_t *out)
{
    const uint8x8x3_t v = vld3_u8(bytes); // lead bytes, second bytes, third bytes
    if (vminv_u8(v.val[0]) < 0xE0 || vmaxv_u8(v.val[0]) > 0xEF)
        return false;
    const uint16x8_t high = vshlq_n_u16(vmovl_u8(vand_u8(v.val[0], vdup_n_u8(0x0F))), 12);
    const uint16x8_t middle = vshlq_n_u16(vmovl_u8(vand_u8(v.val[1], vdup_n_u8(0x3F))), 6);
    const uint16x8_t low = vmovl_u8(vand_u8(v.val[2], vdup_n_u8(0x3F)));
    vst1q_u16(reinterpret_cast<uint16_t *>(out), vorrq_u16(high, vorrq_u16(middle, low)));
    return true;
}

constexpr int twos = 8;

inline bool decodeTwos(const unsigned char *bytes, char16_t *out)
{
    const uint8x8x2_t v = vld2_u8(bytes); // lead bytes, second bytes
    if (vminv_u8(v.val[0]) < 0xC0 || vmaxv_u8(v.val[0]) > 0xDF)
        return false;
    const uint16x8_t high = vshlq_n_u16(vmovl_u8(vand_u8(v.val[0], vdup_n_u8(0x1F))), 6);
    const uint16x8_t low = vmovl_u8(vand_u8(v.val[1], vdup_n_u8(0x3F)));
    vst1q_u16(reinterpret_cast<uint16_t *>(out), vorrq_u16(high, low));
    return true;
}
#endif

/// The bytes of cur, the 16 after prev, that keep the bytes from being plain UTF-8: a
/// continuation byte where none is due or none where one is, a byte that starts no character
/// (C0, C1, F5 to FF), an overlong form (E0 then below A0, F0 then below 90), a surrogate (ED
/// then A0 or more), a point above U+10FFFF (F4 then 90 or more), U+FEFF (EF BB BF).
inline Vector errorsOf(Vector prev, Vector cur)
{
    const Vector p1 = before<1>(prev, cur);
    const Vector p2 = before<2>(prev, cur);
    const Vector p3 = before<3>(prev, cur);
    // Where a continuation byte is due, the bytes before are not zero; where one stands, the
    // byte is 80 to BF. The two must agree.
    const Vector due = either(above(p1, 0xBF), either(above(p2, 0xDF), above(p3, 0xEF)));
    Vector errors = same(isZero(due), continuationOf(cur));
    errors = either(errors, either(notZero(above(cur, 0xF4)), equal(both(cur, splat(0xFE)), 0xC0)));
    // The second byte of E0 is A0 or more, of ED below A0.
    const Vector lowSecond = belowA0(cur);
    errors = either(errors,
                    either(both(equal(p1, 0xE0), lowSecond), bothNot(equal(p1, 0xED), lowSecond)));
    errors = either(errors, both(both(equal(p2, 0xEF), equal(p1, 0xBB)), equal(cur, 0xBF)));
    // Four-byte characters are rare: their checks only where one starts.
    if (anyMarked(notZero(above(p1, 0xEF))))
        errors = either(errors,
                        either(both(equal(p1, 0xF0), atMost(cur, 0x8F)),
                               both(equal(p1, 0xF4), atLeast(cur, 0x90))));
    return errors;
}

/// Whether [begin, end) is plain UTF-8, 64 bytes at a time: 64 of ASCII after ASCII cost one
/// test.
inline bool isPlain(const unsigned char *begin, const unsigned char *end)
{
    Vector prev = splat(0);
    Vector errors = splat(0);
    const unsigned char *pos = begin;
    for (; end - pos >= 64; pos += 64) {
        const Vector a = load(pos);
        const Vector b = load(pos + 16);
        const Vector c = load(pos + 32);
        const Vector d = load(pos + 48);
        if (anyHigh(either(either(prev, a), either(b, either(c, d)))))
            errors = either(errors,
                            either(either(errorsOf(prev, a), errorsOf(a, b)),
                                   either(errorsOf(b, c), errorsOf(c, d))));
        prev = d;
    }
    for (; end - pos >= 16; pos += 16) {
        const Vector cur = load(pos);
        if (anyHigh(either(prev, cur)))
            errors = either(errors, errorsOf(prev, cur));
        prev = cur;
    }
    // The last bytes, then the ASCII after them: a character cut at the end is an error.
    unsigned char tail[16] = {};
    std::memcpy(tail, pos, size_t(end - pos));
    const Vector last = load(tail);
    errors = either(errors, either(errorsOf(prev, last), errorsOf(last, splat(0))));
    return !anyMarked(errors);
}

} // namespace EVyrUtf8
#endif

#endif // EVYRUTF8_P_H
