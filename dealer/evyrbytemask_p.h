/*
    Where the double quotes, line feeds and carriage returns of a block of bytes are, as a mask;
    ASCII widened to UTF-16 and UTF-16 narrowed to ASCII. With the vector instructions every
    x86-64 (SSE2) and arm64 (NEON) processor has, a mask covers 64 bytes; elsewhere a 64-bit
    word covers 8. The choice is made when the code is compiled, for each architecture of a
    universal build.
*/
#ifndef EVYRBYTEMASK_P_H
#define EVYRBYTEMASK_P_H

#include <QtAlgorithms>
#include <QtEndian>
#include <QtGlobal>

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define EVYR_BYTEMASK_SSE2
#elif defined(__ARM_NEON) || defined(__aarch64__)
#include <arm_neon.h>
#define EVYR_BYTEMASK_NEON
#endif

namespace EVyrByteMask {

#if defined(EVYR_BYTEMASK_SSE2)
/// The bytes one mask covers.
constexpr int blockSize = 64;
/// The mask's bits per byte: byte i is marked by bit (i + 1) * bitsPerByte - 1.
constexpr int bitsPerByte = 1;

inline quint64 specials16(const char *block)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
    const __m128i marked = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), ends);
    return quint32(_mm_movemask_epi8(marked));
}

/// The quotes, line feeds and carriage returns of the blockSize bytes at block.
inline quint64 specials(const char *block)
{
    return specials16(block) | specials16(block + 16) << 16 | specials16(block + 32) << 32
        | specials16(block + 48) << 48;
}
#elif defined(EVYR_BYTEMASK_NEON)
constexpr int blockSize = 64;
constexpr int bitsPerByte = 1;

// The marked bytes of the 16 at block, each as its bit within its half (1, 2, 4, ... 128).
inline uint8x16_t specials16(const char *block)
{
    static const uint8_t bitOfByte[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t bytes = vld1q_u8(reinterpret_cast<const uint8_t *>(block));
    const uint8x16_t ends =
        vorrq_u8(vceqq_u8(bytes, vdupq_n_u8('\n')), vceqq_u8(bytes, vdupq_n_u8('\r')));
    const uint8x16_t marked = vorrq_u8(vceqq_u8(bytes, vdupq_n_u8('"')), ends);
    return vandq_u8(marked, vld1q_u8(bitOfByte));
}

inline quint64 specials(const char *block)
{
    // Adding neighbours three times gathers each run of eight bytes into one byte of bits.
    const uint8x16_t low = vpaddq_u8(specials16(block), specials16(block + 16));
    const uint8x16_t high = vpaddq_u8(specials16(block + 32), specials16(block + 48));
    const uint8x16_t quads = vpaddq_u8(low, high);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quads, quads)), 0);
}
#else
constexpr int blockSize = 8;
constexpr int bitsPerByte = 8;

// The top bit of each byte of x that is zero, exactly.
inline quint64 zeroBytes(quint64 x)
{
    constexpr quint64 low7 = Q_UINT64_C(0x7F7F7F7F7F7F7F7F);
    return ~(((x & low7) + low7) | x | low7);
}

inline quint64 specials(const char *block)
{
    quint64 word;
    std::memcpy(&word, block, sizeof word);
    word = qFromLittleEndian(word);
    return zeroBytes(word ^ Q_UINT64_C(0x2222222222222222))
        | zeroBytes(word ^ Q_UINT64_C(0x0A0A0A0A0A0A0A0A))
        | zeroBytes(word ^ Q_UINT64_C(0x0D0D0D0D0D0D0D0D));
}
#endif

#if defined(EVYR_BYTEMASK_SSE2) || defined(EVYR_BYTEMASK_NEON)
/// The bytes widenAscii and isAscii take.
constexpr int asciiBlockSize = 16;
#else
constexpr int asciiBlockSize = 8;
#endif

#if defined(EVYR_BYTEMASK_SSE2)
/// Widens the asciiBlockSize bytes at bytes, all ASCII, to UTF-16 units at out.
inline void widenAscii(const char *bytes, char16_t *out)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(block, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(block, zero));
}

/// Whether the asciiBlockSize bytes at bytes are all ASCII.
inline bool isAscii(const char *bytes)
{
    return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes))) == 0;
}
#elif defined(EVYR_BYTEMASK_NEON)
inline void widenAscii(const char *bytes, char16_t *out)
{
    const uint8x16_t block = vld1q_u8(reinterpret_cast<const uint8_t *>(bytes));
    vst1q_u16(reinterpret_cast<uint16_t *>(out), vmovl_u8(vget_low_u8(block)));
    vst1q_u16(reinterpret_cast<uint16_t *>(out + 8), vmovl_u8(vget_high_u8(block)));
}

inline bool isAscii(const char *bytes)
{
    return vmaxvq_u8(vld1q_u8(reinterpret_cast<const uint8_t *>(bytes))) < 0x80;
}
#else
inline void widenAscii(const char *bytes, char16_t *out)
{
    for (int i = 0; i < asciiBlockSize; ++i)
        out[i] = static_cast<unsigned char>(bytes[i]);
}

inline bool isAscii(const char *bytes)
{
    quint64 word;
    std::memcpy(&word, bytes, sizeof word);
    return (word & Q_UINT64_C(0x8080808080808080)) == 0;
}
#endif

// UTF-16 text, unitBlockSize code units at a time: a block of ASCII units other than the
// carriage return is narrowed to its bytes.
#if defined(EVYR_BYTEMASK_SSE2)
constexpr int unitBlockSize = 8;

/// Narrows the unitBlockSize units at units (2 bytes each, in the byte order given) to bytes
/// at out, if they are all ASCII and none is a carriage return; returns whether it did.
inline bool narrowUnits(const char *units, bool bigEndian, char *out)
{
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
    if (bigEndian)
        block = _mm_or_si128(_mm_slli_epi16(block, 8), _mm_srli_epi16(block, 8));
    const __m128i ascii =
        _mm_cmpeq_epi16(_mm_and_si128(block, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
    const __m128i plain = _mm_andnot_si128(_mm_cmpeq_epi16(block, _mm_set1_epi16('\r')), ascii);
    if (_mm_movemask_epi8(plain) != 0xFFFF)
        return false;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(block, block));
    return true;
}
#elif defined(EVYR_BYTEMASK_NEON) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr int unitBlockSize = 8;

inline bool narrowUnits(const char *units, bool bigEndian, char *out)
{
    uint8x16_t bytes = vld1q_u8(reinterpret_cast<const uint8_t *>(units));
    if (bigEndian)
        bytes = vrev16q_u8(bytes);
    const uint16x8_t block = vreinterpretq_u16_u8(bytes);
    if (vmaxvq_u16(block) >= 0x80 || vmaxvq_u16(vceqq_u16(block, vdupq_n_u16('\r'))) != 0)
        return false;
    vst1_u8(reinterpret_cast<uint8_t *>(out), vmovn_u16(block));
    return true;
}
#else
constexpr int unitBlockSize = 4;

inline bool narrowUnits(const char *units, bool bigEndian, char *out)
{
    quint64 word;
    std::memcpy(&word, units, sizeof word);
    word = qFromLittleEndian(word); // unit i in bits 16 i to 16 i + 15
    if (bigEndian) {
        constexpr quint64 low = Q_UINT64_C(0x00FF00FF00FF00FF);
        word = (word >> 8 & low) | (word & low) << 8;
    }
    if (word & Q_UINT64_C(0xFF80FF80FF80FF80))
        return false;
    // All units are below 0x80, so a unit of x is zero exactly where a carriage return was.
    const quint64 x = word ^ Q_UINT64_C(0x000D000D000D000D);
    if ((x - Q_UINT64_C(0x0001000100010001)) & ~x & Q_UINT64_C(0x8000800080008000))
        return false;
    for (int i = 0; i < unitBlockSize; ++i)
        out[i] = char(word >> (16 * i));
    return true;
}
#endif

/// The specials of the fewer than blockSize bytes [block, end).
inline quint64 specialsOfTail(const char *block, const char *end)
{
    char padded[blockSize] = {};
    std::memcpy(padded, block, size_t(end - block));
    return specials(padded);
}

/// The position in its block of the first byte a (non-zero) mask marks.
inline int firstMarked(quint64 mask)
{
    return int(qCountTrailingZeroBits(mask)) / bitsPerByte;
}

} // namespace EVyrByteMask

#endif // EVYRBYTEMASK_P_H
