// Large integers: sign and magnitude in base-65536 digits, most significant first, with the
// digit-vector primitives below the routines that the operators and conversions call.
#include "rlrgint.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "errmsg.h"
#include "oref.h"
#include "ralc.h"
#include "rmisc.h"

namespace {

constexpr uword DIGBASE = 65536;
constexpr uword DIGMASK = 0xffff;
constexpr int DIGBITS = 16;
constexpr word MAXDIGIT = 65535;

// ---- Views of a large-integer descriptor ----

b_bignum &blk(const descrip &d) {
    return d.vword.bptr->bignum;
}
word len(const descrip &d) {
    return blk(d).lsd - blk(d).msd + 1;
}
DIGIT *dig(const descrip &d) {
    return blk(d).digits + blk(d).msd;
}
int sgn(const descrip &d) {
    return blk(d).sign;
}
descrip big_desc(b_bignum *b) {
    return mk_block(DW_LARGEINT, as_block(b));
}

// Replaces a word integer *d by its large image in img.
void to_big(descrip &d, bigimage &img) {
    if (is_integer(d)) itobig(d.vword.integr, img.block(), &d);
}

// The most digits a block can have: its byte size must fit in blksize.
constexpr int64_t MAXDIGITS = (INT32_MAX - 64) / static_cast<int64_t>(sizeof(DIGIT));

// A new block of n digits, or null with the error recorded; a size beyond MAXDIGITS is
// refused as no room in the block region.
b_bignum *alloc_big(int64_t n) {
    if (n > MAXDIGITS) {
        rec_error(307, nullptr);
        return nullptr;
    }
    return alcbignum(static_cast<word>(n));
}

// A new block of n digits, kept in the tended slot *slot; null with the error recorded.
b_bignum *alloc_in(int64_t n, descrip *slot) {
    b_bignum *b = alloc_big(n);
    if (b != nullptr) *slot = big_desc(b);
    return b;
}

// ---- Runs of four-digit groups ----

// The long carry chains (sums, differences, products by one digit) take four digits at a
// time as one 64-bit number, a group, with the carry between groups in 128-bit arithmetic:
// a quarter of the steps along the chain, which bounds their speed. A run is a whole number
// of groups, the least significant last. Each group is read whole before it is written, so
// the result may overwrite an operand.
constexpr int GROUP = 4;
using wide = unsigned __int128;

// Groups assembled with shifts, on any processor.
struct PlainGroups {
    static uint64_t load(const DIGIT *u) {
        uint64_t v = 0;
        for (int k = 0; k < GROUP; ++k)
            v = v << DIGBITS | u[k];
        return v;
    }
    static void store(uint64_t v, DIGIT *w) {
        for (int k = GROUP - 1; k >= 0; --k, v >>= DIGBITS)
            w[k] = static_cast<DIGIT>(v & DIGMASK);
    }
};

#if defined(__x86_64__)
#define SHUFFLE_TARGET __attribute__((target("ssse3")))

// Groups assembled with one byte shuffle each way, where the processor has it: the low two
// bytes of each 32-bit digit, in reverse order. Several times faster than the shifts.
struct ShuffleGroups {
    SHUFFLE_TARGET static uint64_t load(const DIGIT *u) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u));
        __m128i order = _mm_setr_epi8(12, 13, 8, 9, 4, 5, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1);
        return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_shuffle_epi8(x, order)));
    }
    SHUFFLE_TARGET static void store(uint64_t v, DIGIT *w) {
        __m128i x = _mm_cvtsi64_si128(static_cast<long long>(v));
        __m128i order = _mm_setr_epi8(6, 7, -1, -1, 4, 5, -1, -1, 2, 3, -1, -1, 0, 1, -1, -1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(w), _mm_shuffle_epi8(x, order));
    }
};

// Whether this processor has the byte shuffle; read once at start-up.
bool detect_shuffle() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
const bool HAS_SHUFFLE = detect_shuffle();
#endif

// What a run computes for each group a of u: a + b + c, a - b - c, a * k + c or
// a * k + b + c, where b is the group of v in the same place and c the carry (a borrow
// when subtracting) from below.
enum class RunOp { Add, Sub, MulDigit, MulAdd };

// w <- u op v (or k) over `groups` groups, with carry c into the lowest; the carry out.
// Inlined into each caller, so that the group loads and stores are compiled for its target.
template <RunOp Op, class G>
[[gnu::always_inline]] inline uint64_t run_groups(const DIGIT *u, const DIGIT *v, uint64_t k,
                                                  DIGIT *w, word groups, uint64_t c) {
#pragma GCC unroll 4 // the loop's own counting is a fair share of a group's cost
    for (word j = groups - 1; j >= 0; --j) {
        uint64_t a = G::load(u + GROUP * j);
        wide t;
        if constexpr (Op == RunOp::Add) {
            t = static_cast<wide>(a) + G::load(v + GROUP * j) + c;
            c = static_cast<uint64_t>(t >> 64);
        } else if constexpr (Op == RunOp::Sub) {
            t = static_cast<wide>(a) - G::load(v + GROUP * j) - c;
            c = static_cast<uint64_t>(t >> 64) & 1; // the high half is all ones after a borrow
        } else {
            t = static_cast<wide>(a) * k + c;
            if constexpr (Op == RunOp::MulAdd) t += G::load(v + GROUP * j);
            c = static_cast<uint64_t>(t >> 64); // at most k
        }
        G::store(static_cast<uint64_t>(t), w + GROUP * j);
    }
    return c;
}

#if defined(__x86_64__)
// run_groups with byte shuffles.
template <RunOp Op>
SHUFFLE_TARGET uint64_t run_shuffled(const DIGIT *u, const DIGIT *v, uint64_t k, DIGIT *w,
                                     word groups, uint64_t c) {
    return run_groups<Op, ShuffleGroups>(u, v, k, w, groups, c);
}
#endif

// run_groups in the fastest form that this processor has.
template <RunOp Op>
uint64_t run(const DIGIT *u, const DIGIT *v, uint64_t k, DIGIT *w, word groups, uint64_t c) {
#if defined(__x86_64__)
    if (HAS_SHUFFLE) return run_shuffled<Op>(u, v, k, w, groups, c);
#endif
    return run_groups<Op, PlainGroups>(u, v, k, w, groups, c);
}

// ---- Digit-vector primitives: index 0 is the most significant digit ----

// w <- u + v over n digits; the carry out (0 or 1).
DIGIT add1(const DIGIT *u, const DIGIT *v, DIGIT *w, word n) {
    word top = n % GROUP; // the digits above the groups
    uint64_t c = run<RunOp::Add>(u + top, v + top, 0, w + top, n / GROUP, 0);
    for (word i = top - 1; i >= 0; --i) {
        uint64_t t = u[i] + v[i] + c;
        w[i] = t & DIGMASK;
        c = t >> DIGBITS;
    }
    return static_cast<DIGIT>(c);
}

// w <- u - v over n digits; the borrow (0 or -1).
word sub1(const DIGIT *u, const DIGIT *v, DIGIT *w, word n) {
    word top = n % GROUP;
    uint64_t b = run<RunOp::Sub>(u + top, v + top, 0, w + top, n / GROUP, 0);
    for (word i = top - 1; i >= 0; --i) {
        uint64_t t = static_cast<uint64_t>(u[i]) - v[i] - b;
        w[i] = t & DIGMASK;
        b = t >> 63; // a wrapped difference has its top bit set
    }
    return -static_cast<word>(b);
}

// w <- w + u * k over n digits for k below 65536; the digit carried out of the top.
uword addmul1(const DIGIT *u, uword k, DIGIT *w, word n) {
    word top = n % GROUP;
    uint64_t c = run<RunOp::MulAdd>(u + top, w + top, k, w + top, n / GROUP, 0);
    for (word i = top - 1; i >= 0; --i) {
        uint64_t t = u[i] * static_cast<uint64_t>(k) + w[i] + c;
        w[i] = t & DIGMASK;
        c = t >> DIGBITS;
    }
    return static_cast<uword>(c);
}

// w (n + m digits) <- u (n digits) * v (m digits), schoolbook, a row for each digit of v.
void mul1(const DIGIT *u, const DIGIT *v, DIGIT *w, word n, word m) {
    std::fill(w + m, w + m + n, 0);
    for (word j = m - 1; j >= 0; --j)
        w[j] = addmul1(u, v[j], w + j + 1, n);
}

// w <- -u modulo 65536^n.
void compl1(const DIGIT *u, DIGIT *w, word n) {
    uword c = 1;
    for (word i = n - 1; i >= 0; --i) {
        uword t = (~u[i] & DIGMASK) + c;
        w[i] = t & DIGMASK;
        c = t >> DIGBITS;
    }
}

// -1, 0 or 1 comparing the n-digit magnitudes u and v.
int cmp1(const DIGIT *u, const DIGIT *v, word n) {
    for (word i = 0; i < n; ++i)
        if (u[i] != v[i]) return u[i] < v[i] ? -1 : 1;
    return 0;
}

// w <- u + k; the carry out of the top digit.
uword addi1(const DIGIT *u, uword k, DIGIT *w, word n) {
    for (word i = n - 1; i >= 0; --i) {
        uword t = u[i] + k;
        w[i] = t & DIGMASK;
        k = t >> DIGBITS;
    }
    return k;
}

// w <- u - k for 0 <= k <= 65536, the borrow propagating upward.
void subi1(const DIGIT *u, uword k, DIGIT *w, word n) {
    for (word i = n - 1; i >= 0; --i) {
        int64_t t = static_cast<int64_t>(u[i]) - k;
        w[i] = static_cast<DIGIT>(t & DIGMASK);
        k = t < 0;
    }
}

// w <- u * k + c for k, c below 65536; the digit carried out of the top.
uword muli1(const DIGIT *u, uword k, uword c, DIGIT *w, word n) {
    word top = n % GROUP;
    uint64_t carry = run<RunOp::MulDigit>(u + top, nullptr, k, w + top, n / GROUP, c);
    for (word i = top - 1; i >= 0; --i) {
        uint64_t t = u[i] * static_cast<uint64_t>(k) + carry;
        w[i] = t & DIGMASK;
        carry = t >> DIGBITS;
    }
    return static_cast<uword>(carry);
}

// w <- u / k for 1 <= k <= 65535; the remainder.
uword divi1(const DIGIT *u, uword k, DIGIT *w, word n) {
    uword r = 0;
    for (word i = 0; i < n; ++i) {
        uword t = (r << DIGBITS) | u[i];
        w[i] = t / k;
        r = t % k;
    }
    return r;
}

// w <- u * 2^k + c for 0 <= k < 16 and c < 2^k; the bits shifted out of the top.
uword shifti1(const DIGIT *u, int k, uword c, DIGIT *w, word n) {
    if (k == 0) {
        memmove(w, u, sizeof(DIGIT) * static_cast<size_t>(n));
        return 0;
    }
    for (word i = n - 1; i >= 0; --i) {
        uword t = (u[i] << k) | c;
        w[i] = t & DIGMASK;
        c = t >> DIGBITS;
    }
    return c;
}

// Compares the n-digit u with the one-digit k: -1, 0 or 1.
int cmpi1(const DIGIT *u, uword k, word n) {
    for (word i = 0; i < n - 1; ++i)
        if (u[i] != 0) return 1;
    return u[n - 1] == k ? 0 : u[n - 1] > k ? 1 : -1;
}

// Adds the carry c into w[0 .. n-1] from the bottom, stopping once it is absorbed.
void carry_up(DIGIT *w, word n, uword c) {
    for (word i = n - 1; c != 0 && i >= 0; --i) {
        uword t = w[i] + c;
        w[i] = t & DIGMASK;
        c = t >> DIGBITS;
    }
}

// ---- Long division in 64-bit limbs ----

// Divisors of at least this many digits are divided in limbs of four digits, with one
// estimate and multiply-subtract step per limb instead of per digit: sixteen times fewer
// steps, each a little dearer.
constexpr word LIMB_DIVISION_MIN = 8;

// The k-th limb, counted from the least significant, of the n digits u (most significant
// first); the limb beyond the top digit is partial.
uint64_t limb_at(const DIGIT *u, word n, word k) {
    uint64_t v = 0;
    for (word i = std::max<word>(0, n - GROUP * (k + 1)); i < n - GROUP * k; ++i)
        v = v << DIGBITS | u[i];
    return v;
}

// Writes the low n digits of the limbs l (least significant first) into w (most
// significant first), shifted right by sh bits (0 to 63) on the way.
void limbs_to_digits(const uint64_t *l, word nl, int sh, DIGIT *w, word n) {
    for (word k = 0; k < n; ++k) {
        word bit = DIGBITS * k + sh, i = bit / 64;
        int b = bit % 64;
        uint64_t v = i < nl ? l[i] >> b : 0;
        if (b > 64 - DIGBITS && i + 1 < nl) v |= l[i + 1] << (64 - b);
        w[n - 1 - k] = static_cast<DIGIT>(v & DIGMASK);
    }
}

// The long division of div1 in limbs: the same quotient and remainder, into the same
// places. False, with nothing written, when the system has no room for the limbs.
bool div_limbs(const DIGIT *a, const DIGIT *b, DIGIT *q, DIGIT *r, word m, word n) {
    word nu = (m + n + GROUP - 1) / GROUP, nv = (n + GROUP - 1) / GROUP;
    size_t room = static_cast<size_t>(nu + 1) + static_cast<size_t>(nv);
    auto *un = static_cast<uint64_t *>(malloc(room * sizeof(uint64_t)));
    if (un == nullptr) return false;
    uint64_t *vn = un + nu + 1;
    // Normalised so that the divisor's top limb has its top bit set.
    int sh = __builtin_clzll(limb_at(b, n, nv - 1));
    for (word k = nv - 1; k >= 0; --k) {
        uint64_t lo = k > 0 ? limb_at(b, n, k - 1) : 0;
        vn[k] = sh == 0 ? limb_at(b, n, k) : limb_at(b, n, k) << sh | lo >> (64 - sh);
    }
    un[nu] = sh == 0 ? 0 : limb_at(a, m + n, nu - 1) >> (64 - sh);
    for (word k = nu - 1; k >= 0; --k) {
        uint64_t lo = k > 0 ? limb_at(a, m + n, k - 1) : 0;
        un[k] = sh == 0 ? limb_at(a, m + n, k) : limb_at(a, m + n, k) << sh | lo >> (64 - sh);
    }
    const wide base = static_cast<wide>(1) << 64;
    uint64_t vtop = vn[nv - 1], vnext = nv > 1 ? vn[nv - 2] : 0;
    // The quotient limbs replace the top limbs of un as they are found, so that q and r
    // can be taken from un at the end: quotient limb j lands in un[j + nv].
    for (word j = nu - nv; j >= 0; --j) {
        wide num = static_cast<wide>(un[j + nv]) << 64 | un[j + nv - 1];
        wide qhat = num / vtop, rhat = num % vtop;
        while (qhat >= base || (nv > 1 && qhat * vnext > (rhat << 64 | un[j + nv - 2]))) {
            --qhat;
            rhat += vtop;
            if (rhat >= base) break;
        }
        // un[j .. j + nv] -= qhat * vn, with the borrow k carried as a signed amount.
        __int128 k = 0, t;
        for (word i = 0; i < nv; ++i) {
            wide p = qhat * vn[i];
            t = static_cast<__int128>(un[i + j]) - k -
                static_cast<__int128>(static_cast<uint64_t>(p));
            un[i + j] = static_cast<uint64_t>(t);
            k = static_cast<__int128>(p >> 64) - (t >> 64);
        }
        t = static_cast<__int128>(un[j + nv]) - k;
        if (t < 0) { // qhat was one too large: add the divisor back
            --qhat;
            wide c = 0;
            for (word i = 0; i < nv; ++i) {
                c += static_cast<wide>(un[i + j]) + vn[i];
                un[i + j] = static_cast<uint64_t>(c);
                c >>= 64;
            }
        }
        un[j + nv] = static_cast<uint64_t>(qhat);
    }
    if (q != nullptr) limbs_to_digits(un + nv, nu - nv + 1, 0, q, m + 1);
    if (r != nullptr) limbs_to_digits(un, nv, sh, r, n);
    free(un);
    return true;
}

// Long division of a (m + n digits) by b (n >= 2 digits, b[0] non-zero): quotient into q
// (m + 1 digits) unless null, remainder into r (n digits) unless null. tu (m + n + 1
// digits) and tv (n digits) are scratch. The divisor is normalised so that each
// quotient-digit estimate is at most two too large before its correction.
void div1(const DIGIT *a, const DIGIT *b, DIGIT *q, DIGIT *r, word m, word n, DIGIT *tu,
          DIGIT *tv) {
    if (n >= LIMB_DIVISION_MIN && div_limbs(a, b, q, r, m, n)) return;
    int d = __builtin_clz(b[0]) - DIGBITS;
    tu[0] = shifti1(a, d, 0, tu + 1, m + n);
    shifti1(b, d, 0, tv, n);
    DIGIT *u = tu;
    const DIGIT *v = tv;
    for (word j = 0; j <= m; ++j) {
        uword qhat, rhat;
        if (u[j] == v[0]) {
            qhat = MAXDIGIT;
            rhat = v[0] + u[j + 1];
        } else {
            uword num = (u[j] << DIGBITS) + u[j + 1];
            qhat = num / v[0];
            rhat = num % v[0];
        }
        while (rhat <= MAXDIGIT && v[1] * qhat > (rhat << DIGBITS) + u[j + 2]) {
            --qhat;
            rhat += v[0];
        }
        int64_t carry = 0;
        for (word i = n; i >= 1; --i) {
            int64_t t =
                static_cast<int64_t>(u[j + i]) - static_cast<int64_t>(v[i - 1]) * qhat + carry;
            u[j + i] = static_cast<DIGIT>(t & DIGMASK);
            carry = t >> DIGBITS; // arithmetic: a borrow stays negative
        }
        if (u[j] + carry < 0) {
            --qhat;
            add1(u + j + 1, v, u + j + 1, n); // its carry cancels the borrow above
        }
        u[j] = 0;
        if (q != nullptr) q[j] = qhat;
    }
    if (r == nullptr) return;
    if (d == 0) {
        memcpy(r, u + m + 1, sizeof(DIGIT) * static_cast<size_t>(n));
        return;
    }
    uword hi = 0;
    for (word i = 0; i < n; ++i) {
        uword x = u[m + 1 + i];
        r[i] = ((hi << (DIGBITS - d)) | (x >> d)) & DIGMASK;
        hi = x;
    }
}

// ---- Multiplication of long vectors ----

// Below this many digits in the shorter factor the schoolbook product is faster.
constexpr word KARATSUBA_MIN = 40;
static_assert(KARATSUBA_MIN >= 4, "the middle product needs two low digits below it");

// Scratch digits that kmul needs for two n-digit factors.
size_t kmul_scratch(word n) {
    size_t s = 0;
    for (; n >= KARATSUBA_MIN; n = n - n / 2 + 1)
        s += 4 * static_cast<size_t>(n - n / 2 + 1);
    return s;
}

// s (hn + 1 digits) <- the high hn digits of x plus its low h digits.
void half_sum(const DIGIT *x, DIGIT *s, word hn, word h) {
    memcpy(s + 1, x, sizeof(DIGIT) * static_cast<size_t>(hn));
    DIGIT *low = s + 1 + (hn - h);
    uword c = add1(low, x + hn, low, h);
    s[0] = addi1(s + 1, c, s + 1, hn - h);
}

// w (2n digits) <- u * v for two n-digit factors: three half-size products.
void kmul(const DIGIT *u, const DIGIT *v, DIGIT *w, word n, DIGIT *s) {
    if (n < KARATSUBA_MIN) {
        mul1(u, v, w, n, n);
        return;
    }
    word h = n / 2, hn = n - h; // low halves have h digits, high halves hn >= h
    const DIGIT *u0 = u + hn, *v0 = v + hn;
    kmul(u, v, w, hn, s);           // high product into w[0 .. 2hn)
    kmul(u0, v0, w + 2 * hn, h, s); // low product into w[2hn .. 2n)
    DIGIT *su = s, *sv = s + hn + 1, *t = sv + hn + 1, *rest = t + 2 * (hn + 1);
    half_sum(u, su, hn, h);
    half_sum(v, sv, hn, h);
    word tl = 2 * (hn + 1);
    kmul(su, sv, t, hn + 1, rest);
    subi1(t, static_cast<uword>(-sub1(t + 2, w, t + 2, 2 * hn)), t, 2);
    word off = tl - 2 * h;
    subi1(t, static_cast<uword>(-sub1(t + off, w + 2 * hn, t + off, 2 * h)), t, off);
    // The middle product is worth 65536^h: its last digit lands on w[2n - 1 - h].
    word start = h - 2;
    carry_up(w, start, add1(w + start, t, w + start, tl));
}

// Scratch digits that mul_any needs for an n-digit and an m-digit factor.
size_t mul_scratch(word n, word m) {
    word lo = std::min(n, m), hi = std::max(n, m);
    if (lo < KARATSUBA_MIN) return 0;
    return (hi == lo ? 0 : 3 * static_cast<size_t>(lo)) + kmul_scratch(lo);
}

// w (n + m digits) <- u (n digits) * v (m digits); s holds mul_scratch(n, m) digits. A
// longer factor is cut into pieces as long as the shorter one.
void mul_any(const DIGIT *u, word n, const DIGIT *v, word m, DIGIT *w, DIGIT *s) {
    if (n < m) {
        std::swap(u, v);
        std::swap(n, m);
    }
    if (m < KARATSUBA_MIN) return mul1(u, v, w, n, m);
    if (n == m) return kmul(u, v, w, n, s);
    std::fill(w, w + n + m, 0);
    DIGIT *pad = s, *prod = s + m, *rest = prod + 2 * m;
    for (word end = n; end > 0; end -= m) {
        word c = std::min(m, end);
        const DIGIT *piece = u + end - c;
        if (c < m) {
            std::fill(pad, pad + m - c, 0);
            memcpy(pad + m - c, piece, sizeof(DIGIT) * static_cast<size_t>(c));
            piece = pad;
        }
        kmul(piece, v, prod, m, rest);
        // The product's last digit lands on w[m + end - 1]; digits above w[0] are zero.
        word ws = end - m, skip = ws < 0 ? -ws : 0;
        ws += skip;
        carry_up(w, ws, add1(w + ws, prod + skip, w + ws, 2 * m - skip));
    }
}

// ---- General routines on two large operands (either may be a word's image) ----

// da + db (subtract false) or da - db (subtract true).
rc_t addsub(dptr da, dptr db, dptr dx, bool subtract) {
    Tended<2> t;
    t[0] = *da;
    t[1] = *db;
    word alen = len(t[0]), blen = len(t[1]);
    int as = sgn(t[0]), bs = sgn(t[1]);
    if ((as == bs) != subtract) {
        bool along = alen >= blen;
        word ln = along ? alen : blen, sn = along ? blen : alen, hi = ln - sn;
        b_bignum *x = alloc_big(ln + 1);
        if (x == nullptr) return RC_PENDING_ERROR;
        const DIGIT *l = dig(t[along ? 0 : 1]), *s = dig(t[along ? 1 : 0]);
        uword c = add1(l + hi, s, x->digits + 1 + hi, sn);
        x->digits[0] = addi1(l, c, x->digits + 1, hi);
        x->sign = as;
        return mkdesc(x, dx);
    }
    int c = alen != blen ? (alen > blen ? 1 : -1) : cmp1(dig(t[0]), dig(t[1]), alen);
    bool alarge = c >= 0;
    word ln = alarge ? alen : blen, sn = alarge ? blen : alen, hi = ln - sn;
    b_bignum *x = alloc_big(ln);
    if (x == nullptr) return RC_PENDING_ERROR;
    const DIGIT *l = dig(t[alarge ? 0 : 1]), *s = dig(t[alarge ? 1 : 0]);
    word borrow = sub1(l + hi, s, x->digits + hi, sn);
    subi1(l, static_cast<uword>(-borrow), x->digits, hi);
    x->sign = c > 0 ? as : subtract ? !bs : bs;
    return mkdesc(x, dx);
}

// da + i (subtract false) or da - i (subtract true) for a large da and a word i.
rc_t addsubi(dptr da, word i, dptr dx, bool subtract) {
    if (i < 0 && i != INT32_MIN) {
        i = -i;
        subtract = !subtract;
    }
    if (i < 0 || i > MAXDIGIT) {
        bigimage img;
        descrip b;
        itobig(i, img.block(), &b);
        return addsub(da, &b, dx, subtract);
    }
    Tended<1> t;
    t[0] = *da;
    word alen = len(t[0]);
    int as = sgn(t[0]);
    bool grows = (as == 0) != subtract;
    b_bignum *x = alloc_big(grows ? alen + 1 : alen);
    if (x == nullptr) return RC_PENDING_ERROR;
    const DIGIT *u = dig(t[0]);
    x->sign = as;
    if (grows) {
        x->digits[0] = addi1(u, static_cast<uword>(i), x->digits + 1, alen);
    } else if (cmpi1(u, static_cast<uword>(i), alen) >= 0) {
        subi1(u, static_cast<uword>(i), x->digits, alen);
    } else { // only a word's image can be smaller than i: the sign changes
        std::fill(x->digits, x->digits + alen, 0);
        x->digits[alen - 1] = static_cast<DIGIT>(i) - u[alen - 1];
        x->sign = !as;
    }
    return mkdesc(x, dx);
}

// da * db for two large operands.
rc_t mul(dptr da, dptr db, dptr dx) {
    Tended<3> t;
    t[0] = *da;
    t[1] = *db;
    word alen = len(t[0]), blen = len(t[1]);
    size_t ns = mul_scratch(alen, blen);
    if (alloc_in(alen + blen, &t[2]) == nullptr) return RC_PENDING_ERROR;
    b_bignum *s = nullptr;
    if (ns > 0 && (s = alloc_big(static_cast<int64_t>(ns))) == nullptr) return RC_PENDING_ERROR;
    b_bignum *x = &blk(t[2]);
    mul_any(dig(t[0]), alen, dig(t[1]), blen, x->digits, s != nullptr ? s->digits : nullptr);
    if (s != nullptr) deallocate(as_block(s)); // the scratch is the newest block
    x->sign = sgn(t[0]) ^ sgn(t[1]);
    return mkdesc(x, dx);
}

// da * i for a large da and a word i.
rc_t muli(dptr da, word i, dptr dx) {
    if (i < -MAXDIGIT || i > MAXDIGIT) {
        bigimage img;
        descrip b;
        itobig(i, img.block(), &b);
        return mul(da, &b, dx);
    }
    Tended<1> t;
    t[0] = *da;
    word alen = len(t[0]);
    b_bignum *x = alloc_big(alen + 1);
    if (x == nullptr) return RC_PENDING_ERROR;
    x->digits[0] = muli1(dig(t[0]), static_cast<uword>(i < 0 ? -i : i), 0, x->digits + 1, alen);
    x->sign = sgn(t[0]) ^ (i < 0);
    return mkdesc(x, dx);
}

// The copy of large *da with sign `sign`, normalised.
rc_t copy_signed(dptr da, int sign, dptr dx) {
    Tended<1> t;
    t[0] = *da;
    word alen = len(t[0]);
    b_bignum *x = alloc_big(alen);
    if (x == nullptr) return RC_PENDING_ERROR;
    memcpy(x->digits, dig(t[0]), sizeof(DIGIT) * static_cast<size_t>(alen));
    x->sign = sign;
    return mkdesc(x, dx);
}

// Quotient (truncated) into *dq and remainder (sign of da) into *dr of two large operands;
// either result may be null. db is not zero.
rc_t divide(dptr da, dptr db, dptr dq, dptr dr) {
    Tended<6> t;
    t[0] = *da;
    t[1] = *db;
    word alen = len(t[0]), blen = len(t[1]);
    int as = sgn(t[0]), qs = as ^ sgn(t[1]);
    if (alen < blen) {
        if (dq != nullptr) *dq = mk_int(0);
        return dr != nullptr ? copy_signed(&t[0], as, dr) : RC_OK;
    }
    if (blen == 1) {
        b_bignum *q = alloc_in(alen, &t[2]);
        if (q == nullptr) return RC_PENDING_ERROR;
        uword rem = divi1(dig(t[0]), dig(t[1])[0], q->digits, alen);
        q->sign = qs;
        if (dr != nullptr) *dr = mk_int(as ? -static_cast<word>(rem) : static_cast<word>(rem));
        return dq != nullptr ? mkdesc(q, dq) : RC_OK;
    }
    word m = alen - blen;
    if ((dq != nullptr && alloc_in(m + 1, &t[2]) == nullptr) ||
        (dr != nullptr && alloc_in(blen, &t[3]) == nullptr) ||
        alloc_in(alen + 1, &t[4]) == nullptr || alloc_in(blen, &t[5]) == nullptr)
        return RC_PENDING_ERROR;
    div1(dig(t[0]), dig(t[1]), dq != nullptr ? blk(t[2]).digits : nullptr,
         dr != nullptr ? blk(t[3]).digits : nullptr, m, blen, blk(t[4]).digits, blk(t[5]).digits);
    deallocate(t[5].vword.bptr); // scratch, newest first
    deallocate(t[4].vword.bptr);
    if (dq != nullptr) {
        blk(t[2]).sign = qs;
        mkdesc(&blk(t[2]), dq);
    }
    if (dr != nullptr) {
        blk(t[3]).sign = as;
        mkdesc(&blk(t[3]), dr);
    }
    return RC_OK;
}

// Quotient and/or remainder of large da by a word i other than 0.
rc_t dividei(dptr da, word i, dptr dq, dptr dr) {
    bigimage img;
    descrip b;
    itobig(i, img.block(), &b);
    return divide(da, &b, dq, dr); // a one-digit divisor takes the short division
}

// Quotient or remainder of two integers of either size.
rc_t quot_rem(dptr da, dptr db, dptr dq, dptr dr) {
    descrip a = *da, b = *db;
    if (is_integer(b) && b.vword.integr == 0) { // callers test first; never divide by zero
        rec_error(201, nullptr);
        return RC_PENDING_ERROR;
    }
    bigimage ia;
    to_big(a, ia);
    if (is_integer(b)) return dividei(&a, b.vword.integr, dq, dr);
    return divide(&a, &b, dq, dr);
}

// x * y into *dx, in word arithmetic while the product fits.
rc_t times(dptr x, dptr y, dptr dx) {
    word p;
    if (is_integer(*x) && is_integer(*y) &&
        !__builtin_mul_overflow(x->vword.integr, y->vword.integr, &p)) {
        *dx = mk_int(p);
        return RC_OK;
    }
    return bigmul(x, y, dx);
}

// base ^ n for n >= 1 by squaring and multiplying from the top bit of n down.
rc_t power(dptr base, uword n, dptr dx) {
    Tended<2> t;
    t[0] = *base;
    t[1] = *base;
    for (int bit = 30 - __builtin_clz(n); bit >= 0; --bit) {
        if (times(&t[1], &t[1], &t[1]) != RC_OK) return RC_PENDING_ERROR;
        if (((n >> bit) & 1) && times(&t[1], &t[0], &t[1]) != RC_OK) return RC_PENDING_ERROR;
    }
    *dx = t[1];
    return RC_OK;
}

// 204 for zero to a non-positive power.
rc_t zero_power() {
    rec_error(204, nullptr);
    return RC_PENDING_ERROR;
}

// Powers of 2^31 bits or more are refused (error 307) rather than attempted: the
// squarings alone would run for hours, where a program can only have meant an error.
constexpr int64_t MAXPOWERBITS = INT64_C(1) << 31;

// The number of zero bits below the lowest set bit of the integer x (not zero) of either
// size.
word low_zero_bits(const descrip &x) {
    if (is_integer(x)) return __builtin_ctz(static_cast<uword>(x.vword.integr));
    const DIGIT *u = dig(x);
    word n = len(x), z = 0;
    for (word i = n - 1; u[i] == 0; --i) // a large integer is never zero
        z += DIGBITS;
    return z + __builtin_ctz(u[n - 1 - z / DIGBITS]);
}

// da ^ n for n >= 1 and a result below MAXPOWERBITS bits. With da = odd * 2^z, the
// power is odd ^ n shifted left by z * n bits: only the odd part is squared, and a power
// of two is no more than a shift.
rc_t power_split(dptr da, uword n, dptr dx) {
    word z = low_zero_bits(*da);
    if (z == 0) return power(da, n, dx);
    Tended<1> t;
    descrip right = mk_int(-z), left = mk_int(static_cast<word>(z * n));
    if (bigshift(da, &right, &t[0]) != RC_OK) return RC_PENDING_ERROR; // exact
    bool unit = is_integer(t[0]) && (t[0].vword.integr == 1 || t[0].vword.integr == -1);
    if (unit && (n & 1) == 0)
        t[0] = mk_int(1);
    else if (!unit && power(&t[0], n, &t[0]) != RC_OK)
        return RC_PENDING_ERROR;
    return bigshift(&t[0], &left, dx);
}

// log2 |x| for an integer x of either size (its top two digits give ample precision).
double log2_abs(const descrip &x) {
    if (is_integer(x)) return std::log2(std::fabs(static_cast<double>(x.vword.integr)));
    const DIGIT *u = dig(x);
    return std::log2(u[0] * static_cast<double>(DIGBASE) + u[1]) + DIGBITS * (len(x) - 2.0);
}

// da ^ n for a word exponent n.
rc_t pow_word(dptr da, word n, dptr dx) {
    if (is_integer(*da)) {
        word a = da->vword.integr;
        if (a == 0 && n <= 0) return zero_power();
        if (n < 0) {
            *dx = mk_int(a == 1 ? 1 : a == -1 ? ((n & 1) ? -1 : 1) : 0);
            return RC_OK;
        }
    } else if (n < 0) {
        *dx = mk_int(0);
        return RC_OK;
    }
    if (n == 0) {
        *dx = mk_int(1);
        return RC_OK;
    }
    if (is_integer(*da) && da->vword.integr == 0) {
        *dx = mk_int(0);
        return RC_OK;
    }
    // The result has floor(n log2 |da|) + 1 bits.
    if (log2_abs(*da) * n + 1 >= MAXPOWERBITS) {
        rec_error(307, nullptr);
        return RC_PENDING_ERROR;
    }
    return power_split(da, static_cast<uword>(n), dx);
}

// da ^ db for a large exponent db.
rc_t pow_large(dptr da, dptr db, dptr dx) {
    bool negative = sgn(*db) != 0, odd = (dig(*db)[len(*db) - 1] & 1) != 0;
    word a = is_integer(*da) ? da->vword.integr : 2; // a large base behaves like 2 here
    if (a == 0) {
        if (negative) return zero_power();
        *dx = mk_int(0);
    } else if (a == 1 || a == -1) {
        *dx = mk_int(a == -1 && odd ? -1 : 1);
    } else if (negative) {
        *dx = mk_int(0);
    } else { // at least MAXPOWERBITS bits
        rec_error(307, nullptr);
        return RC_PENDING_ERROR;
    }
    return RC_OK;
}

// The combination of one digit pair in a bitwise operation.
enum class BitOp { And, Or, Xor };

DIGIT combine(BitOp op, DIGIT x, DIGIT y) {
    switch (op) {
    case BitOp::And:
        return x & y;
    case BitOp::Or:
        return x | y;
    case BitOp::Xor:
        return x ^ y;
    }
    return 0;
}

// da op db on two's-complement values. One digit more than the longer operand keeps
// the sign extension inside the vectors, so that a negative result such as -2^32 (the
// and of -2^31 and -3 * 2^30) has room for its magnitude.
rc_t bitwise(dptr da, dptr db, dptr dx, BitOp op) {
    Tended<4> t;
    bigimage ia, ib;
    t[0] = *da;
    t[1] = *db;
    to_big(t[0], ia);
    to_big(t[1], ib);
    word size = std::max(len(t[0]), len(t[1])) + 1;
    if (alloc_in(size, &t[2]) == nullptr || alloc_in(size, &t[3]) == nullptr)
        return RC_PENDING_ERROR;
    DIGIT *x = blk(t[2]).digits, *y = blk(t[3]).digits;
    DIGIT *forms[2] = {x, y};
    for (int k = 0; k < 2; ++k) {
        word n = len(t[k]);
        std::fill(forms[k], forms[k] + size - n, 0);
        memcpy(forms[k] + size - n, dig(t[k]), sizeof(DIGIT) * static_cast<size_t>(n));
        if (sgn(t[k])) compl1(forms[k], forms[k], size);
    }
    int as = sgn(t[0]), bs = sgn(t[1]);
    bool negative = op == BitOp::And ? as && bs : op == BitOp::Or ? as || bs : as != bs;
    for (word i = 0; i < size; ++i)
        x[i] = combine(op, x[i], y[i]);
    deallocate(t[3].vword.bptr);
    if (negative) compl1(x, x, size);
    blk(t[2]).sign = negative;
    return mkdesc(&blk(t[2]), dx);
}

// floor(da * 2^n) for a large (or imaged) da and a word n.
rc_t shift(dptr da, word n, dptr dx) {
    Tended<2> t;
    t[0] = *da;
    word alen = len(t[0]);
    int neg = sgn(t[0]);
    int64_t q = n >= 0 ? n / DIGBITS : -((-static_cast<int64_t>(n) + DIGBITS - 1) / DIGBITS);
    int r = static_cast<int>(n - q * DIGBITS);
    int64_t xlen = alen + q + 1;
    if (xlen <= 0) {
        *dx = mk_int(neg ? -1 : 0);
        return RC_OK;
    }
    // A negative da is complemented into w[1 .. alen] first, so the block may need to be
    // longer than the result: digits after lsd are left out of the value.
    int64_t cap = neg ? std::max<int64_t>(xlen, alen + 1) : xlen;
    if (alloc_in(cap, &t[1]) == nullptr) return RC_PENDING_ERROR;
    blk(t[1]).lsd = static_cast<word>(xlen - 1);
    DIGIT *w = blk(t[1]).digits;
    const DIGIT *c = dig(t[0]);
    word keep = alen + static_cast<word>(std::min<int64_t>(q, 0));
    if (neg) {
        compl1(c, w + 1, alen);
        c = w + 1;
    }
    uword in = q < 0 && r > 0 ? c[keep] >> (DIGBITS - r) : 0;
    w[0] = shifti1(c, r, in, w + 1, keep);
    std::fill(w + 1 + keep, w + xlen, 0);
    if (neg) {
        w[0] |= DIGBASE - (1u << r); // the ones of the sign extension
        compl1(w, w, static_cast<word>(xlen));
        blk(t[1]).sign = 1;
    }
    return mkdesc(&blk(t[1]), dx);
}

// da compared with the word i.
word cmpi(dptr da, word i) {
    if (i < -MAXDIGIT || i > MAXDIGIT) {
        bigimage img;
        descrip b;
        itobig(i, img.block(), &b);
        return bigcmp(da, &b);
    }
    int as = sgn(*da);
    if (as != (i < 0)) return as ? -1 : 1;
    int c = cmpi1(dig(*da), static_cast<uword>(i < 0 ? -i : i), len(*da));
    return as ? -c : c;
}

// ---- Random digits ----

// u <- u * k + c over n digits for k, c below 2^32; the carry out of the top.
uint64_t muli_wide(DIGIT *u, uint64_t k, uint64_t c, word n) {
    for (word i = n - 1; i >= 0; --i) {
        uint64_t t = u[i] * k + c; // below 2^48 + 2^32
        u[i] = static_cast<DIGIT>(t & DIGMASK);
        c = t >> DIGBITS;
    }
    return c;
}

// ---- Decimal text ----

// The magnitude is converted as 64-bit limbs (four digits each, most significant first),
// divided repeatedly by 10^19, the largest power of ten below 2^64, each remainder giving
// 19 decimal digits. Limb vectors live in the storage of a digit block, whose alignment
// is narrower than a limb's: limbs are loaded and stored bytewise.
constexpr uint64_t TEN19 = UINT64_C(10000000000000000000);
constexpr int TEN19_DIGITS = 19;
static_assert(TEN19 >> 63 == 1, "the divisor must have its top bit set");
// floor((2^128 - 1) / 10^19) - 2^64: a quotient estimate by multiplication.
constexpr uint64_t TEN19_INV = static_cast<uint64_t>(~static_cast<wide>(0) / TEN19);
// Divisions by 10^19 interleaved in one sweep over the limbs: their chains are independent,
// so they overlap in the processor.
constexpr int SWEEP = 4;

// The limbs of a number of n digits, where a digit vector of n digits has room for them.
word limb_count(word n) {
    return (n + GROUP - 1) / GROUP;
}

uint64_t get_limb(const unsigned char *l, word i) {
    uint64_t v;
    memcpy(&v, l + static_cast<size_t>(i) * sizeof v, sizeof v);
    return v;
}

void set_limb(unsigned char *l, word i, uint64_t v) {
    memcpy(l + static_cast<size_t>(i) * sizeof v, &v, sizeof v);
}

// Packs the n digits u into limb_count(n) limbs at l; l may not overlap u.
void pack_limbs(const DIGIT *u, word n, unsigned char *l) {
    word m = limb_count(n), top = n - GROUP * (m - 1); // digits in the top limb
    uint64_t v = 0;
    for (word k = 0; k < top; ++k)
        v = v << DIGBITS | u[k];
    set_limb(l, 0, v);
    for (word j = 1; j < m; ++j)
        set_limb(l, j, PlainGroups::load(u + top + GROUP * (j - 1)));
}

// (r * 2^64 + u0) / 10^19 for r below 10^19, with the new remainder in r: a quotient
// estimate from the inverse, corrected at most twice. The first correction is frequent
// and unpredictable, so it is made with a mask rather than a branch.
uint64_t div_ten19(uint64_t &r, uint64_t u0) {
    wide p = static_cast<wide>(TEN19_INV) * r;
    uint64_t q0 = static_cast<uint64_t>(p) + u0;
    uint64_t q1 = static_cast<uint64_t>(p >> 64) + r + 1 + (q0 < u0);
    uint64_t rem = u0 - q1 * TEN19;
    uint64_t over = -static_cast<uint64_t>(rem > q0);
    q1 += over;
    rem += over & TEN19;
    if (rem >= TEN19) [[unlikely]] {
        ++q1;
        rem -= TEN19;
    }
    r = rem;
    return q1;
}

// Writes the decimal digits of r (below 10^19) backwards from p, padded with zeros to 19
// unless leading; returns the first.
char *write_group(uint64_t r, bool leading, char *p) {
    for (int k = 0; k < TEN19_DIGITS && (r != 0 || !leading); ++k, r /= 10)
        *--p = static_cast<char>('0' + r % 10);
    return p;
}

// Writes the decimal digits of the m limbs l (destroyed) backwards from end, exactly as
// many as the value has (one for zero); returns the first digit.
char *decimal_digits(unsigned char *l, word m, char *end) {
    char *p = end;
    word top = 0;
    while (top < m && get_limb(l, top) == 0)
        ++top;
    while (top < m) {
        uint64_t r[SWEEP] = {};
        for (word i = top; i < m; ++i) {
            uint64_t x = get_limb(l, i);
            for (int s = 0; s < SWEEP; ++s)
                x = div_ten19(r[s], x);
            set_limb(l, i, x);
        }
        while (top < m && get_limb(l, top) == 0)
            ++top;
        // Remainder s holds the digits from 19 * s upward.
        int groups = SWEEP;
        if (top == m)
            while (groups > 1 && r[groups - 1] == 0)
                --groups;
        for (int s = 0; s < groups; ++s)
            p = write_group(r[s], top == m && s == groups - 1, p);
    }
    if (p == end) *--p = '0';
    return p;
}

} // namespace

// ---- Representation ----

void itobig(word i, b_bignum *x, dptr dx) {
    x->title = TC_LARGEINT; // a well-formed title, although the image is never collected
    x->blksize = sizeof(bigimage);
    x->lsd = 1;
    x->msd = 2;
    x->sign = 0;
    if (i == 0) x->digits[--x->msd] = 0;
    if (i < 0) {
        word d = i & static_cast<word>(DIGMASK);
        if (d != 0) {
            d = static_cast<word>(DIGBASE) - d;
            i += static_cast<word>(DIGBASE);
        }
        i = -(i >> DIGBITS); // arithmetic shift: never negates -2^31 itself
        x->digits[--x->msd] = static_cast<DIGIT>(d);
        x->sign = 1;
    }
    for (; i != 0; i >>= DIGBITS)
        x->digits[--x->msd] = static_cast<DIGIT>(i) & DIGMASK;
    *dx = big_desc(x);
}

rc_t big_from_int64(int64_t v, dptr dx) {
    if (v >= INT32_MIN && v <= INT32_MAX) {
        *dx = mk_int(static_cast<word>(v));
        return RC_OK;
    }
    uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    word n = 0;
    for (uint64_t t = m; t != 0; t >>= DIGBITS)
        ++n;
    b_bignum *x = alloc_big(n);
    if (x == nullptr) return RC_PENDING_ERROR;
    x->sign = v < 0;
    for (word i = n - 1; i >= 0; --i, m >>= DIGBITS)
        x->digits[i] = static_cast<DIGIT>(m & DIGMASK);
    *dx = big_desc(x);
    return RC_OK;
}

bool big_to_int64(const descrip &d, int64_t *v) {
    if (is_integer(d)) {
        *v = d.vword.integr;
        return true;
    }
    word n = len(d);
    const DIGIT *u = dig(d);
    if (n > 4 || (n == 4 && u[0] >= 0x8000)) return false; // 2^63 or more in magnitude
    uint64_t m = 0;
    for (word i = 0; i < n; ++i)
        m = m << DIGBITS | u[i];
    *v = sgn(d) ? -static_cast<int64_t>(m) : static_cast<int64_t>(m);
    return true;
}

rc_t mkdesc(b_bignum *x, dptr dx) {
    while (x->msd != x->lsd && x->digits[x->msd] == 0)
        ++x->msd;
    word n = x->lsd - x->msd + 1;
    const DIGIT *u = x->digits + x->msd;
    if (n == 1 || (n == 2 && (u[0] < 0x8000 || (u[0] == 0x8000 && u[1] == 0 && x->sign)))) {
        word val = -static_cast<word>(u[0]); // accumulated negatively: -2^31 never overflows
        if (n == 2) val = val * static_cast<word>(DIGBASE) - static_cast<word>(u[1]);
        *dx = mk_int(x->sign ? val : -val);
    } else {
        *dx = big_desc(x);
    }
    return RC_OK;
}

// ---- Arithmetic ----

rc_t bigadd(dptr da, dptr db, dptr dx) {
    descrip a = *da, b = *db;
    bigimage ia;
    if (is_integer(b)) {
        to_big(a, ia);
        return addsubi(&a, b.vword.integr, dx, false);
    }
    if (is_integer(a)) return addsubi(&b, a.vword.integr, dx, false);
    return addsub(&a, &b, dx, false);
}

rc_t bigsub(dptr da, dptr db, dptr dx) {
    descrip a = *da, b = *db;
    bigimage ia;
    to_big(a, ia);
    if (is_integer(b)) return addsubi(&a, b.vword.integr, dx, true);
    return addsub(&a, &b, dx, true);
}

rc_t bigmul(dptr da, dptr db, dptr dx) {
    descrip a = *da, b = *db;
    bigimage ia;
    if (is_integer(b)) {
        to_big(a, ia);
        return muli(&a, b.vword.integr, dx);
    }
    if (is_integer(a)) return muli(&b, a.vword.integr, dx);
    return mul(&a, &b, dx);
}

rc_t bigdiv(dptr da, dptr db, dptr dx) {
    return quot_rem(da, db, dx, nullptr);
}

rc_t bigmod(dptr da, dptr db, dptr dx) {
    return quot_rem(da, db, nullptr, dx);
}

rc_t bigneg(dptr da, dptr dx) {
    descrip a = *da;
    bigimage ia;
    to_big(a, ia);
    return copy_signed(&a, !sgn(a), dx);
}

rc_t bigpow(dptr da, dptr db, dptr dx) {
    if (is_integer(*db)) return pow_word(da, db->vword.integr, dx);
    return pow_large(da, db, dx);
}

rc_t bigpowri(double a, dptr db, dptr drslt) {
    descrip b = *db;
    bigimage ib;
    to_big(b, ib);
    if (sgn(b)) {
        if (a == 0.0) return zero_power();
        a = 1.0 / a;
    }
    double retval = 1.0;
    const DIGIT *u = dig(b);
    for (word i = 0; i < len(b); ++i)
        for (int bit = DIGBITS - 1; bit >= 0; --bit) {
            retval *= retval;
            if ((u[i] >> bit) & 1) retval *= a;
        }
    b_real *rp = alcreal(retval);
    if (rp == nullptr) return RC_PENDING_ERROR;
    *drslt = mk_block(DW_REAL, as_block(rp));
    return RC_OK;
}

// ---- Bitwise operations ----

rc_t bigand(dptr da, dptr db, dptr dx) {
    return bitwise(da, db, dx, BitOp::And);
}
rc_t bigor(dptr da, dptr db, dptr dx) {
    return bitwise(da, db, dx, BitOp::Or);
}
rc_t bigxor(dptr da, dptr db, dptr dx) {
    return bitwise(da, db, dx, BitOp::Xor);
}

rc_t bigshift(dptr da, dptr db, dptr dx) {
    descrip a = *da;
    bigimage ia;
    to_big(a, ia);
    if (is_integer(*db)) return shift(&a, db->vword.integr, dx);
    if (sgn(*db)) { // shifted right past every bit
        *dx = mk_int(sgn(a) ? -1 : 0);
        return RC_OK;
    }
    rec_error(307, nullptr);
    return RC_PENDING_ERROR;
}

// ---- Comparison ----

word bigcmp(dptr da, dptr db) {
    if (is_integer(*db)) {
        if (is_integer(*da))
            return (da->vword.integr > db->vword.integr) - (da->vword.integr < db->vword.integr);
        return cmpi(da, db->vword.integr);
    }
    if (is_integer(*da)) return -cmpi(db, da->vword.integr);
    int as = sgn(*da), bs = sgn(*db);
    if (as != bs) return bs - as;
    word alen = len(*da), blen = len(*db);
    int c = alen != blen ? (alen > blen ? 1 : -1) : cmp1(dig(*da), dig(*db), alen);
    return as ? -c : c;
}

// ---- Random values ----

rc_t bigrand(dptr da, dptr dx) {
    Tended<5> t;
    t[0] = *da;
    word alen = len(t[0]);
    if (alen < 2) syserr("bigrand: not a large integer");
    if (alloc_in(alen + 1, &t[1]) == nullptr || alloc_in(alen, &t[2]) == nullptr ||
        alloc_in(alen + 2, &t[3]) == nullptr || alloc_in(alen, &t[4]) == nullptr)
        return RC_PENDING_ERROR;
    DIGIT *x = blk(t[1]).digits;
    for (word i = alen; i >= 0; --i)
        x[i] = static_cast<DIGIT>(rand_draw() * DIGBASE);
    b_bignum *r = &blk(t[2]);
    div1(x, dig(t[0]), nullptr, r->digits, 1, alen, blk(t[3]).digits, blk(t[4]).digits);
    deallocate(t[4].vword.bptr);
    deallocate(t[3].vword.bptr);
    addi1(r->digits, 1, r->digits, alen);
    return mkdesc(r, dx);
}

// ---- Conversions ----

numeral_t bigradix(int sign, int r, char *s, char *end_s, numeric *result) {
    if (r < 2 || r > 36) return NUM_NONE;
    double ndig = static_cast<double>(end_s - s) * log(r) / log(65536.0) + 1.01;
    b_bignum *b = alloc_big(static_cast<int64_t>(ndig));
    if (b == nullptr) return NUM_NO_STORAGE;
    word n = b->lsd + 1, used = 1; // digits [n - used, n) may be non-zero
    DIGIT *u = b->digits;
    std::fill(u, u + n, 0);
    auto at = [&] { return s < end_s ? static_cast<unsigned char>(*s) : ' '; };
    // Digits are taken in groups whose combined weight r^k stays below 2^32.
    while (isalnum(at())) {
        uint64_t weight = 1, value = 0;
        for (; isalnum(at()) && weight * static_cast<uint64_t>(r) <= UINT32_MAX; ++s) {
            int c = at();
            int v = isdigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
            if (v >= r) return NUM_NONE;
            weight *= static_cast<uint64_t>(r);
            value = value * static_cast<uint64_t>(r) + static_cast<uint64_t>(v);
        }
        for (uint64_t c = muli_wide(u + n - used, weight, value, used); c != 0; c >>= DIGBITS) {
            if (used == n) syserr("bigradix: digit estimate too small");
            u[n - ++used] = static_cast<DIGIT>(c & DIGMASK);
        }
    }
    while (s < end_s && isspace(at()))
        ++s;
    if (s < end_s) return NUM_NONE;
    b->sign = sign == '-';
    descrip d;
    mkdesc(b, &d);
    if (is_integer(d)) {
        result->integer = d.vword.integr;
        return NUM_INTEGER;
    }
    result->big = &blk(d);
    return NUM_LARGEINT;
}

double bigtoreal(dptr da) {
    double r = 0;
    const DIGIT *u = dig(*da);
    for (word i = 0; i < len(*da); ++i)
        r = r * DIGBASE + u[i];
    return sgn(*da) ? -r : r;
}

rc_t realtobig(dptr da, dptr dx) {
    double x = getdbl(da);
    if (x > -2147268899.6352 && x < 2147268898.6353) {
        *dx = mk_int(static_cast<word>(x));
        return RC_OK;
    }
    if (!std::isfinite(x)) { // no integer has this value
        rec_error(204, nullptr);
        return RC_PENDING_ERROR;
    }
    bool neg = x < 0;
    x = fabs(x);
    word blen = static_cast<word>(log(x) / log(65536.0) + 0.99);
    for (word i = 0; i < blen; ++i)
        x /= DIGBASE;
    if (x >= 1.0) {
        x /= DIGBASE;
        ++blen;
    }
    b_bignum *b = alloc_big(blen);
    if (b == nullptr) return RC_PENDING_ERROR;
    for (word k = 0; k < blen; ++k) {
        x *= DIGBASE;
        b->digits[k] = static_cast<DIGIT>(x);
        x -= b->digits[k];
    }
    b->sign = neg;
    return mkdesc(b, dx);
}

rc_t bigtos(dptr da, dptr dx) {
    Tended<2> t;
    t[0] = *da;
    word alen = len(t[0]);
    int neg = sgn(t[0]);
    uword slen = static_cast<uword>(alen * log(65536.0) / log(10.0) + 1.01) + (neg ? 1 : 0);
    if (alloc_in(alen, &t[1]) == nullptr) fatalerr(0, nullptr);
    char *end = alcstr(nullptr, slen);
    if (end == nullptr) fatalerr(0, nullptr);
    end += slen;
    // The scratch block of alen digits has room for the limbs: a large integer in normal
    // form has at least two digits, and two digits are as wide as a limb.
    auto *limbs = reinterpret_cast<unsigned char *>(blk(t[1]).digits);
    pack_limbs(dig(t[0]), alen, limbs);
    char *p = decimal_digits(limbs, limb_count(alen), end);
    if (neg) *--p = '-';
    *dx = mk_str(static_cast<word>(end - p), p);
    return RC_OK;
}

void bigprint(FILE *f, dptr da) {
    const b_bignum &b = blk(*da);
    word dlen = bigexp10(&b);
    word alen = len(*da);
    // Below 30 decimal digits the magnitude has at most 7 digits: two local limbs will do.
    unsigned char limbs[2 * sizeof(uint64_t)];
    if (dlen > 29 || alen > 8) {
        fprintf(f, "integer(~10^%ld)", static_cast<long>(dlen));
        return;
    }
    pack_limbs(dig(*da), alen, limbs);
    char text[48], *end = text + sizeof text - 1;
    *end = '\0';
    char *p = decimal_digits(limbs, limb_count(alen), end);
    if (b.sign) *--p = '-';
    fputs(p, f);
}
