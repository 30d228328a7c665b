// Signal synthesis: validation, the tenth-by-tenth loop and the twenty-one
// generators.
//
// Each generator validates its arguments, allocates the record uninitialised
// and fills it tenth by tenth. A tenth is computed in blocks of kBlock samples
// by a small kernel whose inner loop is straight-line code on doubles, so the
// compiler vectorises it. Floating-point records are written in place; integer
// records are computed block by block into a small cache-resident scratch
// array and converted from there, so no N-sized float64 intermediate is needed.

// No code here reads errno or the floating-point exception flags; without
// them the selects of the inner loops vectorise. No contraction into FMA: the
// record is the same on machines with and without it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-math-errno", "no-trapping-math", "fp-contract=off")
#endif

#include "synthesis/generate_signal.h"
#include "quarnel/text.h"
#include "synthesis/synthesis_math.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>
#endif
#if defined(_WIN32)
#include <malloc.h>
#endif

// Hot loops are compiled twice on x86-64 Linux: for the baseline and for
// AVX2 (x86-64-v3), chosen once at load time. Both clones do the same IEEE
// operations in the same order (no contraction into FMA), so the records are
// identical on every machine.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define ONDREL_KERNEL __attribute__((target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4")))
#else
#define ONDREL_KERNEL
#endif

namespace ondrel {

namespace sm = synth_math;

// ===========================================================================
// Printed forms

namespace {

// printf("%g") without the locale: six significant digits, shortest form.
std::string format_g(double v) {
    // No error check follows the conversion: six significant digits with sign, point and exponent,
    // as in -1.23457e-308, stay far below 64 characters, so to_chars cannot run out of room.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

// The printed form of a float as the scripting world shows it: 3.0, 0.001,
// 1e+16, 1.5e-07, nan, inf.
std::string float_repr(double v) {
    // Non-finite values are settled first because the digit surgery below expects an 'e' and a
    // numeric exponent. The sign of a NaN is dropped, that of an infinity kept.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    // Without a precision argument to_chars gives the shortest digits that read back as the same
    // double, so 0.001 arrives as 1e-03 and not with a tail of rounding noise.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);  // [-]d[.ddd]e(+|-)XX
    const bool neg = sci[0] == '-';
    if (neg) sci.erase(0, 1);
    const auto epos = sci.find('e');
    std::string digits = sci.substr(0, epos);
    // Dropping the point leaves the bare significant digits, and the point is set again from the
    // exponent: 12.5 arrives as 1.25e+01 and becomes digits 125 with exponent 1.
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exp = std::stoi(sci.substr(epos + 1));
    std::string out;
    // Decimal exponents from -4 to 15 print positionally, the others in scientific form: 0.0001
    // stays 0.0001, while 0.00001 becomes 1e-05 and 1e16 becomes 1e+16.
    if (exp >= -4 && exp < 16) {
        if (exp < 0) {
            // For 0.001 the exponent is -3, so two zeros go between the point and the digit 1.
            out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
        } else if (static_cast<std::size_t>(exp) + 1 >= digits.size()) {
            // A whole number gets its missing zeros and a final .0 that marks it as a float. 1500
            // has digits 15 and exponent 3, so 4 - 2 = 2 zeros are added, giving 1500.0.
            out = digits + std::string(static_cast<std::size_t>(exp) + 1 - digits.size(), '0') + ".0";
        } else {
            // Here some digits are left for the fraction: 125 with exponent 1 splits after two
            // digits into 12.5.
            out = digits.substr(0, static_cast<std::size_t>(exp) + 1) + "." +
                  digits.substr(static_cast<std::size_t>(exp) + 1);
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        const int a = exp < 0 ? -exp : exp;
        out += exp < 0 ? "e-" : "e+";
        // The exponent is printed with at least two digits, so 1.5e-7 comes out as 1.5e-07.
        if (a < 10) out += '0';
        out += std::to_string(a);
    }
    // The sign was cut off before the digits were counted, so it goes back on last. Negative zero
    // therefore prints as -0.0.
    return neg ? "-" + out : out;
}

}  // namespace


// Gives the spelling that _wants_integer and _wants_float compare against. Hyphens turn into
// underscores, so "fixed-point" and "fixed_point" are the same word and the two lists need one
// entry for both.
std::string normalise_sample_type_word(std::string_view word) {
    std::string s = Quarnel::lower(Quarnel::trim(word));
    std::replace(s.begin(), s.end(), '-', '_');
    return s;
}

// Empty when the value is a word or a number. The _wants_ checks rely on this to tell a real
// sample type from text that still has to be matched.
std::optional<SampleType> SignalType::tag() const noexcept {
    if (const auto* t = std::get_if<SampleType>(&value_)) return *t;
    return std::nullopt;
}

// Builds the text that integer_samples puts in its refusal. A word is quoted and a number goes
// through float_repr, so the message shows the value as the caller would have typed it. The last
// line takes for granted that what is neither word nor sample type is a double.
std::string SignalType::repr() const {
    if (const auto* w = std::get_if<std::string>(&value_)) return Quarnel::quote(*w);
    if (const auto* t = std::get_if<SampleType>(&value_))
        return *t == SampleType::integer ? "<class 'int'>" : "<class 'float'>";
    return float_repr(std::get<double>(value_));
}

// ===========================================================================
// Storage

namespace {

// 64 bytes is one full vector register of the widest kernel clone, and the scratch arrays of
// synthesize and GaussianKernel use the same alignment.
constexpr std::size_t kAlignment = 64;
#if defined(__linux__)
// 2 MiB. It must stay a power of two, since the constructor of SampleBuffer rounds addresses with
// a bit mask built from it.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From 4 MiB up, which is 524288 double samples, a buffer is mapped straight from the kernel;
// smaller ones come from the heap.
constexpr std::size_t kMapThreshold = std::size_t{4} << 20;
#endif

// Rounds v up to a multiple of `to`: round_up(100, 64) is 163 / 64 * 64 = 128. The sum must not
// wrap, which the size limit in the SampleBuffer constructor sees to.
std::size_t round_up(std::size_t v, std::size_t to) {
    return (v + to - 1) / to * to;
}

}  // namespace

// Picks one of two sources, a huge-page mapping or the aligned heap, and records in mapped_ which
// one it was, because reset() has to give the block back the same way. The memory is not filled
// here. A request for zero bytes allocates nothing.
SampleBuffer::SampleBuffer(std::size_t bytes) {
    if (bytes == 0) return;
    // Keeping requests below half the address range leaves room for the rounding and for the extra
    // huge page below, so neither sum can wrap to a small number and yield too short a block.
    if (bytes > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
#if defined(__linux__)
    if (bytes >= kMapThreshold) {
        // Straight from the kernel, aligned to a huge page and marked for
        // transparent huge pages: first-touch page faults dominate the cost of
        // writing a fresh record, and huge pages cut their number 512-fold.
        const std::size_t used = round_up(bytes, kHugePage);
        // mmap only promises page alignment. Asking for one huge page more than needed guarantees
        // that an aligned run of `used` bytes lies somewhere inside the mapping.
        const std::size_t len = used + kHugePage;
        void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        const auto base = reinterpret_cast<std::uintptr_t>(p);
        // Rounds the address up to the next 2 MiB boundary; an address already on a boundary stays
        // put and gives a head of 0.
        const std::uintptr_t aligned = (base + kHugePage - 1) & ~static_cast<std::uintptr_t>(kHugePage - 1);
        const std::size_t head = aligned - base;
        // Head and tail are the surplus on either side and go back to the kernel at once. For a 5
        // MiB request, used is 6 MiB and len 8 MiB; if the mapping starts 1 MiB past a boundary,
        // head is 1 MiB and tail is 8 - 1 - 6 = 1 MiB.
        const std::size_t tail = len - head - used;
        if (head != 0) ::munmap(p, head);
        if (tail != 0) ::munmap(reinterpret_cast<void*>(aligned + used), tail);
#if defined(MADV_HUGEPAGE)
        ::madvise(reinterpret_cast<void*>(aligned), used, MADV_HUGEPAGE);  // advice only
#endif
        // After trimming, the mapping is exactly [aligned, aligned + used). block_bytes_ must hold
        // this rounded length because reset() passes it to munmap, while bytes_ keeps the size the
        // caller asked for.
        block_ = reinterpret_cast<void*>(aligned);
        block_bytes_ = used;
        data_ = block_;
        bytes_ = bytes;
        mapped_ = true;
        return;
    }
#endif
#if defined(_WIN32)
    // Memory from _aligned_malloc may only be released with _aligned_free, which is why reset()
    // has a branch of its own for this platform.
    void* p = ::_aligned_malloc(round_up(bytes, kAlignment), kAlignment);
#else
    // aligned_alloc expects a size that is a multiple of the alignment, hence the rounding.
    void* p = std::aligned_alloc(kAlignment, round_up(bytes, kAlignment));
#endif
    if (p == nullptr) throw std::bad_alloc();
    block_ = p;
    // The unrounded size is enough here: block_bytes_ is read for release only when the block is
    // mapped.
    block_bytes_ = bytes;
    data_ = p;
    bytes_ = bytes;
    mapped_ = false;
}

// Releases the block by the route it came from. The destructor and the move assignment both end up
// here. All fields are cleared afterwards, so a second call finds a null block and does nothing.
void SampleBuffer::reset() noexcept {
    if (block_ != nullptr) {
#if defined(__linux__)
        if (mapped_) {
            ::munmap(block_, block_bytes_);
        } else {
            std::free(block_);
        }
#elif defined(_WIN32)
        ::_aligned_free(block_);
#else
        std::free(block_);
#endif
    }
    data_ = nullptr;
    bytes_ = 0;
    block_ = nullptr;
    block_bytes_ = 0;
    mapped_ = false;
}

SampleBuffer::~SampleBuffer() {
    reset();
}

// Takes over the block and leaves the source empty. Without the nulls both objects would release
// the same memory when destroyed.
SampleBuffer::SampleBuffer(SampleBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      block_(std::exchange(other.block_, nullptr)),
      block_bytes_(std::exchange(other.block_bytes_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

SampleBuffer& SampleBuffer::operator=(SampleBuffer&& other) noexcept {
    // On a self-move, reset() would free the block and the exchanges would then read the cleared
    // fields, so the data would be lost.
    if (this != &other) {
        reset();
        data_ = std::exchange(other.data_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
        block_ = std::exchange(other.block_, nullptr);
        block_bytes_ = std::exchange(other.block_bytes_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

// Gives a record of n samples whose contents are indeterminate; the caller must write every sample
// before one is read. synthesize does so tenth by tenth, the two factories below with one copy.
SampleArray SampleArray::uninitialised(SampleType type, std::size_t n) {
    const std::size_t elem = type == SampleType::integer ? 4 : 8;
    // Checks by division, before n * elem is formed, so a huge count ends in bad_alloc and does
    // not wrap to a small allocation. synthesize turns that exception into its own error type.
    if (n > std::numeric_limits<std::size_t>::max() / 2 / elem) throw std::bad_alloc();
    return SampleArray(type, SampleBuffer(n * elem), n);
}

SampleArray SampleArray::from_floats(std::span<const double> values) {
    SampleArray a = uninitialised(SampleType::floating_point, values.size());
    // An empty span may carry a null pointer, and memcpy must not be given one even for zero
    // bytes.
    if (!values.empty()) std::memcpy(a.data(), values.data(), values.size_bytes());
    return a;
}

SampleArray SampleArray::from_integers(std::span<const std::int32_t> values) {
    SampleArray a = uninitialised(SampleType::integer, values.size());
    if (!values.empty()) std::memcpy(a.data(), values.data(), values.size_bytes());
    return a;
}

// Takes ownership of a ready buffer. The storage is moved in before the check runs, so if the size
// is refused the member's destructor still frees the block.
SampleArray::SampleArray(SampleType type, SampleBuffer storage, std::size_t n)
    : type_(type), size_(n), storage_(std::move(storage)) {
    const std::size_t elem = type == SampleType::integer ? 4 : 8;
    // Dividing the byte size avoids an overflow in n * elem. A 40-byte buffer holds 40 / 8 = 5
    // floating-point or 40 / 4 = 10 integer samples; a larger buffer than needed is accepted.
    if (n != 0 && storage_.size_bytes() / elem < n)
        throw std::invalid_argument("SampleArray: storage smaller than the sample count");
}

std::span<const double> SampleArray::floats() const {
    // The typed views refuse the wrong sample type with a logic_error, because the buffer is
    // untyped and reading it through the other type would give meaningless values.
    if (!is_float()) throw std::logic_error("SampleArray: the record holds integer samples");
    return {static_cast<const double*>(storage_.data()), size_};
}
std::span<double> SampleArray::floats() {
    if (!is_float()) throw std::logic_error("SampleArray: the record holds integer samples");
    // The view points into storage_, so it ends with the array and must not be used after
    // release() or after the array has been moved from.
    return {static_cast<double*>(storage_.data()), size_};
}
std::span<const std::int32_t> SampleArray::integers() const {
    if (!is_integer()) throw std::logic_error("SampleArray: the record holds floating-point samples");
    return {static_cast<const std::int32_t*>(storage_.data()), size_};
}
std::span<std::int32_t> SampleArray::integers() {
    if (!is_integer()) throw std::logic_error("SampleArray: the record holds floating-point samples");
    return {static_cast<std::int32_t*>(storage_.data()), size_};
}

SampleBuffer SampleArray::release() noexcept {
    // The count is set to zero along with giving up the buffer, so later views of this array are
    // empty and do not claim samples that are gone.
    size_ = 0;
    return std::move(storage_);
}

// ===========================================================================
// Validation

namespace {

// Every refusal of an argument in this code goes through here as a GeneratorError. The noreturn
// mark lets functions such as integer_samples end in a refusal without a return statement.
[[noreturn]] void refuse(std::string message) {
    throw GeneratorError(std::move(message));
}

// Truncation toward zero, saturating at the 64-bit range; NaN gives 0 (callers
// that must refuse NaN check for it first).
std::int64_t truncate_saturating(double v) {
    if (std::isnan(v)) return 0;
    // The largest 64-bit integer has no exact double; the literal rounds to 2^63, the first value
    // out of range, so >= is the right test. Converting an out-of-range double to an integer is
    // undefined, hence both guards before the cast. Inside the range 3.9 gives 3 and -3.9 gives
    // -3.
    if (v >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// Fractions are cut off before the check, so 1.9 means one sample and 0.9 is refused. An enormous
// or infinite count passes here as the saturated maximum and fails later, in synthesize, as an
// allocation error.
std::int64_t sample_count(double n_samples) {
    const std::int64_t n = truncate_saturating(n_samples);  // NaN: 0, refused below
    if (n < 1) refuse("n_samples must be at least 1");
    return n;
}

void require_fs(double fs) {
    // The negated comparison also refuses NaN, for which fs > 0.0 is false. The other range checks
    // of the generators are written the same way for the same reason.
    if (!(fs > 0.0)) refuse("sampling_frequency must be greater than 0");
}

// The sample-type check: true for integer samples, false for floating point.
bool integer_samples(const SignalType& signal_type) {
    // A number, or a word in neither list, matches neither question and ends in the refusal. The
    // two lists must stay disjoint, since the integer one is asked first and would win.
    if (generate_signal::_wants_integer(signal_type)) return true;
    if (generate_signal::_wants_float(signal_type)) return false;
    refuse("signal_type must be int or float, got " + signal_type.repr());
}

// A sample index or length given as a number, truncated toward zero.
std::int64_t index_argument(double v, const char* name) {
    // Unlike nonneg_index this refuses NaN by name, so that a missing position is not taken for
    // sample 0. Infinities pass and saturate, for the caller to clamp or accept.
    if (std::isnan(v)) refuse(std::string(name) + " must be a number, got nan");
    return truncate_saturating(v);
}

double max0(double v) {
    return v > 0.0 ? v : 0.0;
}

// max(0, v) truncated toward zero: a start or length (NaN counts as 0, as the
// maximum with 0 keeps 0 when the comparison fails).
std::int64_t nonneg_index(double v) {
    return truncate_saturating(max0(v));
}

}  // namespace

// A sample type answers directly; a word is normalised and looked up; a bare number gives false.
// False therefore does not mean floating point, and a caller has to ask _wants_float as well, as
// integer_samples does.
bool generate_signal::_wants_integer(const SignalType& signal_type) {
    if (const auto tag = signal_type.tag()) return *tag == SampleType::integer;
    if (const auto* word = signal_type.word()) {
        const std::string w = normalise_sample_type_word(*word);
        return w == "int" || w == "integer" || w == "fixed_point" || w == "fixed";
    }
    return false;
}

// The counterpart of _wants_integer with the same order of cases. It too returns false for a bare
// number, which is how such a value gets refused in the end.
bool generate_signal::_wants_float(const SignalType& signal_type) {
    if (const auto tag = signal_type.tag()) return *tag == SampleType::floating_point;
    if (const auto* word = signal_type.word()) {
        const std::string w = normalise_sample_type_word(*word);
        return w == "float" || w == "floating_point" || w == "floating";
    }
    return false;
}

std::pair<double, double> generate_signal::_require_fs_and_freq(double sampling_frequency, double waveform_frequency) {
    const double fs = sampling_frequency;
    const double f = waveform_frequency;
    // The sampling frequency is checked first, as the limit on the waveform frequency is derived
    // from it.
    require_fs(fs);
    if (!(f > 0.0)) refuse("waveform frequency must be greater than 0");
    // Exactly half the sampling frequency is allowed: with fs = 1000, 500 passes and 501 is
    // refused with a message naming 500 Hz. ImpulseTrainKernel profits from this limit, since its
    // period is then never shorter than two samples.
    if (!(f <= fs / 2.0))
        refuse("waveform frequency must be at most half the sampling frequency (fmax = fs/2 = " + format_g(fs / 2.0) +
               " Hz)");
    return {fs, f};
}

// ===========================================================================
// The tenth-by-tenth loop

namespace {

// The most samples a kernel is asked for at once; as doubles they take 16 KiB. GaussianKernel
// sizes its local array from this number, so a kernel must never be called with a larger count.
constexpr int kBlock = 2048;

// Splits n into tens and remainder so that n * k is never formed. For n = 23 and k = 7 it gives 2
// * 7 + 21 / 10 = 16, the same as 161 / 10.
std::int64_t tenth_bound(std::int64_t n, int k) {
    // floor(n * k / 10) without overflow
    return (n / 10) * k + (n % 10) * k / 10;
}

}  // namespace

// Half-open range of the k-th tenth, k from 1 to 10. Neighbouring tenths share a bound, so
// together they cover 0 to n without gap or overlap. With fewer than ten samples some are empty:
// for n = 5 the bounds run 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5.
std::pair<std::int64_t, std::int64_t> tenth_range(std::int64_t n, int k) noexcept {
    return {tenth_bound(n, k - 1), tenth_bound(n, k)};
}

namespace {

// The restrict qualifiers promise that input and output do not overlap, so a record can't be
// converted in place; synthesize passes its scratch array as the input.
ONDREL_KERNEL void convert_block(const double* __restrict in, int count, std::int32_t* __restrict out) {
    for (int i = 0; i < count; ++i) out[i] = sm::to_int32_half_even(in[i]);
}

// Validation has passed: allocate the record and fill it tenth by tenth.
// kernel(n0, count, out) writes samples n0 .. n0+count-1 (count <= kBlock).
template <class Kernel>
SampleArray synthesize(std::int64_t n, bool integer, const ProgressCallback& progress, const Kernel& kernel) {
    // Declared outside the try so that it outlives it. Only the allocation is guarded: a bad_alloc
    // becomes SampleAllocationError with the sample count, whereas anything thrown by a kernel or
    // the progress callback passes through unchanged.
    SampleArray record;
    try {
        record = SampleArray::uninitialised(integer ? SampleType::integer : SampleType::floating_point,
                                            static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        throw SampleAllocationError("not enough memory for a record of " + std::to_string(n) + " samples");
    }
    alignas(64) double scratch[kBlock];
    // Exactly one of the two pointers is set, matching the type of the record. Both stay valid
    // through the loop because the record is not moved before the return.
    double* const floats = integer ? nullptr : static_cast<double*>(record.data());
    std::int32_t* const ints = integer ? static_cast<std::int32_t*>(record.data()) : nullptr;
    for (int k = 1; k <= 10; ++k) {
        const std::int64_t start = tenth_bound(n, k - 1);
        const std::int64_t end = tenth_bound(n, k);
        // Blocks start afresh at each tenth, so their bounds depend on n. With n = 50000 a tenth
        // has 5000 samples and is cut into 2048, 2048 and 904. A kernel must therefore derive each
        // sample from its global index alone and carry nothing from one call to the next. It is
        // never called with a count of 0.
        for (std::int64_t b = start; b < end; b += kBlock) {
            const int count = static_cast<int>(std::min<std::int64_t>(kBlock, end - b));
            if (integer) {
                kernel(b, count, scratch);
                convert_block(scratch, count, ints + b);
            } else {
                kernel(b, count, floats + b);
            }
        }
        // Reports 10, 20 and so on up to 100, also after a tenth that was empty, so the callback
        // runs ten times whatever the length. It runs on the generating thread and holds up the
        // work until it returns. If it throws, the unfinished record is freed.
        if (progress) progress(k * 10);
    }
    return record;
}

// ---------------------------------------------------------------------------
// Periodic kernels: phase fraction phi = (n * f / fs) mod 1, then the shape.

ONDREL_INLINE double phase_at(double n, double f, double fs) {
    // The phase is computed anew from the sample index and not accumulated, so rounding errors do
    // not build up along the record and block bounds leave no trace. For n = 3, f = 250, fs = 1000
    // the result is 0.75.
    return sm::frac_nonneg((n * f) / fs);
}

// Like the other kernels this is an aggregate filled by position in its generator. All fields are
// doubles, so changing their order here without changing the braces there would compile and swap
// the meanings.
struct SineKernel {
    double f, fs, a, dc;
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        // The members are copied to locals so that the loop works on values that plainly do not
        // change and need no reloading through this. The block's first index becomes a double
        // once, and the samples add their offset to it.
        const double f_ = f, fs_ = fs, a_ = a, dc_ = dc, base = static_cast<double>(n0);
        for (int i = 0; i < count; ++i) {
            const double phi = phase_at(base + static_cast<double>(i), f_, fs_);
            out[i] = a_ * sm::sin_turn(phi) + dc_;
        }
    }
};

struct SquareKernel {
    double f, fs, a, dc;
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double f_ = f, fs_ = fs, base = static_cast<double>(n0);
        // Both levels are computed before the loop, leaving a single selection per sample. A phase
        // of exactly 0.5 is already low: at f = fs / 4 the phases 0, 0.25, 0.5, 0.75 give high,
        // high, low, low.
        const double hi = a * 1.0 + dc, lo = a * -1.0 + dc;
        for (int i = 0; i < count; ++i) {
            const double phi = phase_at(base + static_cast<double>(i), f_, fs_);
            out[i] = phi < 0.5 ? hi : lo;
        }
    }
};

struct TriangleKernel {
    double f, fs, a, dc;
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double f_ = f, fs_ = fs, a_ = a, dc_ = dc, base = static_cast<double>(n0);
        for (int i = 0; i < count; ++i) {
            const double phi = phase_at(base + static_cast<double>(i), f_, fs_);
            // Both slopes are computed for each sample and one is selected, which avoids a branch
            // in the loop. The wave starts at its lowest point: phase 0 gives -1, 0.25 gives 0,
            // 0.5 gives 1 and 0.75 gives 0 again.
            const double up = 4.0 * phi - 1.0, down = 3.0 - 4.0 * phi;
            out[i] = a_ * (phi < 0.5 ? up : down) + dc_;
        }
    }
};

struct SawtoothKernel {
    double f, fs, a, dc;
    // True for the falling ramp. It is tested once per block, outside the loops, so that each loop
    // stays straight-line code.
    bool reverse;
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double f_ = f, fs_ = fs, a_ = a, dc_ = dc, base = static_cast<double>(n0);
        if (!reverse) {
            for (int i = 0; i < count; ++i) {
                const double phi = phase_at(base + static_cast<double>(i), f_, fs_);
                // Rises from -a at phase 0 towards +a and drops back at the wrap; phase 0.25 gives
                // -0.5 times the amplitude. The reverse branch is the same ramp negated, so it
                // starts at +a.
                out[i] = a_ * (2.0 * phi - 1.0) + dc_;
            }
        } else {
            for (int i = 0; i < count; ++i) {
                const double phi = phase_at(base + static_cast<double>(i), f_, fs_);
                out[i] = a_ * (1.0 - 2.0 * phi) + dc_;
            }
        }
    }
};

struct ImpulseTrainKernel {
    double period, a, dc;  // period in samples, fs / f
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double p = period, a_ = a, dc_ = dc, base = static_cast<double>(n0);
        for (int i = 0; i < count; ++i) {
            const double n = base + static_cast<double>(i);
            // m is the multiple of the period nearest to this sample, which need not be a whole
            // number. With a period of 10/3 samples the multiples are 0, 3.33, 6.67 and 10, and
            // the impulses land on samples 0, 3, 7 and 10.
            const double m = sm::round_half_even(n / p) * p;
            const double dist = n - m;
            // Both bounds are strict, so one multiple can never mark two neighbouring samples.
            const double w = (dist < 0.5 && dist > -0.5) ? 1.0 : 0.0;
            out[i] = a_ * w + dc_;
        }
    }
};

struct PulseTrainKernel {
    double f, fs, duty, a, dc;
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double f_ = f, fs_ = fs, d = duty, a_ = a, dc_ = dc, base = static_cast<double>(n0);
        for (int i = 0; i < count; ++i) {
            const double phi = phase_at(base + static_cast<double>(i), f_, fs_);
            // The comparison is strict: a duty of 0 never goes high, and a duty of 1 stays high
            // because the phase is always below 1. A NaN duty makes it false for every sample.
            out[i] = a_ * (phi < d ? 1.0 : 0.0) + dc_;
        }
    }
};

struct TrapezoidKernel {
    // r and g are the rise and fall as fractions of the period, a and dc the amplitude and offset
    // applied at the end.
    double f, fs, r, g, a, dc;
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double f_ = f, fs_ = fs, a_ = a, dc_ = dc, base = static_cast<double>(n0);
        // h is the phase where the fall begins; the fall ends exactly at the end of the period.
        // With r = 0.2 and g = 0.3, h is 0.7: phase 0.1 gives 0.5, phase 0.5 gives 1 and phase
        // 0.85 gives 1 - 0.15 / 0.3 = 0.5.
        const double r_ = r, g_ = g, h = 1.0 - g;
        const bool has_rise = r_ > 0.0, has_fall = g_ > 0.0;
        // The ramps are computed for every sample, even where they are not selected, so a zero
        // width is replaced by 1 to keep the division by zero out. The has_ flags make sure that
        // such a ramp is never chosen.
        const double r_div = has_rise ? r_ : 1.0, g_div = has_fall ? g_ : 1.0;
        for (int i = 0; i < count; ++i) {
            const double phi = phase_at(base + static_cast<double>(i), f_, fs_);
            const double rise = phi / r_div;
            const double fall = 1.0 - (phi - h) / g_div;
            double w = 0.0;
            // Three selections in a row replace an if chain so that the loop can be vectorised.
            // The phase ranges do not overlap, so at most one of them takes effect. Without a rise
            // the wave starts the period at full height.
            w = (has_rise && phi < r_) ? rise : w;
            w = (r_ <= phi && phi < h) ? 1.0 : w;
            w = (has_fall && phi >= h) ? fall : w;
            out[i] = a_ * w + dc_;
        }
    }
};

// ---------------------------------------------------------------------------
// Non-periodic kernels

struct SweepKernel {
    // Field order is fs before f1, unlike the periodic kernels, which begin with the frequency.
    double fs, f1, half_rate, a, dc;  // half_rate = 0.5 * k
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double fs_ = fs, f1_ = f1, hk = half_rate, a_ = a, dc_ = dc;
        const double base = static_cast<double>(n0);
        for (int i = 0; i < count; ++i) {
            const double t = (base + static_cast<double>(i)) / fs_;
            // The integral of the frequency f1 + k * t, counted in turns. Going from 100 to 200 Hz
            // in one second, half_rate is 50 and one second gives 100 + 50 = 150 turns, the mean
            // frequency times the time. Only the fraction goes on to the sine.
            const double turns = f1_ * t + hk * t * t;  // theta / (2 pi)
            out[i] = a_ * sm::sin_turn(sm::frac_nonneg(turns)) + dc_;
        }
    }
};

// Writes dc over the part of the block before global index `from` and returns
// the offset in the block where `from` starts (0..count).
ONDREL_INLINE int dc_before(std::int64_t n0, int count, std::int64_t from, double dc, double* __restrict out) {
    // The difference is clamped in 64 bits before it is narrowed, as the start may lie far beyond
    // the block. A block of 2048 samples beginning at 2048 with a start of 3000 gets 952 samples
    // of dc; a start before the block gives 0, one behind it the full count.
    const std::int64_t lead64 = std::clamp<std::int64_t>(from - n0, 0, count);
    const int lead = static_cast<int>(lead64);
    for (int i = 0; i < lead; ++i) out[i] = dc;
    return lead;
}

// Serves the plain and the damped-sine decay. The name n0 has two uses here: the comment on start
// means the sample where the decay begins, while the parameter n0 of the call is the first index
// of the block.
struct ExponentialKernel {
    std::int64_t start;  // n0
    double step, rc;     // T = 2 / fs, time constant
    double sine_f, fs;   // damped sine only
    bool damped_sine;
    double a, dc;
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const int lead = dc_before(n0, count, start, dc, out);
        const double T = step, rc_ = rc, a_ = a, dc_ = dc, f = sine_f, fs_ = fs;
        // Counts from the start of the decay and not from the start of the record. If the whole
        // block lies before the start, m is 0 and this value goes unused.
        const double base = static_cast<double>(n0 + lead - start);  // d of the first computed sample
        double* const o = out + lead;
        const int m = count - lead;
        if (!damped_sine) {
            for (int i = 0; i < m; ++i) {
                const double d = base + static_cast<double>(i);
                // At d = 0 the exponent is 0 and the sample is a + dc, the full height. With a
                // step of 0.002 s and a time constant of 0.01 s, the fifth sample after it has
                // fallen to exp(-1), about 0.37 of the amplitude.
                o[i] = a_ * sm::exp_fast(-(T * d) / rc_) + dc_;
            }
        } else {
            for (int i = 0; i < m; ++i) {
                const double d = base + static_cast<double>(i);
                const double env = sm::exp_fast(-(T * d) / rc_);
                // The phase counts from the start sample too, so the sine begins at zero there
                // wherever the start lies.
                const double s = sm::sin_turn(sm::frac_nonneg((f * d) / fs_));
                o[i] = a_ * (env * s) + dc_;
            }
        }
    }
};

// Geometric factor g[d] = a^d (sign alternating for a < 0, 0^0 = 1), as the
// product of two correctly rounded powers: a^(q*B) * a^r with d = q*B + r.
constexpr int kPowTable = 2048;  // even, so the sign lives in the table alone

// Fills geometric sequences without a pow call per sample: one pow for each stretch of 2048
// exponents, times a table entry. If start lies beyond the record, every block is plain dc.
struct GeometricKernel {
    std::int64_t start;                     // n0 (not clamped)
    // Shared and read-only, so copying the kernel does not copy the table.
    std::shared_ptr<const double[]> table;  // table[r] = sign * |a|^r
    double abs_base;
    double omega;  // digital frequency; sinusoid only
    bool sinusoid;
    double a, dc;
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const int lead = dc_before(n0, count, start, dc, out);
        const double a_ = a, dc_ = dc, w = omega;
        const double* __restrict tab = table.get();
        int i = lead;
        while (i < count) {
            // Never negative, because i begins at the first sample at or after start. The division
            // and remainder below rely on that.
            const std::int64_t d0 = n0 + i - start;
            const std::int64_t q = d0 / kPowTable;
            const int r0 = static_cast<int>(d0 % kPowTable);
            // A run ends at the end of the block or of the table, whichever comes first, so that
            // one value of big holds for all of it. For d0 = 5000, q is 2, r0 is 904 and at most
            // 2048 - 904 = 1144 samples follow.
            const int run = std::min(count - i, kPowTable - r0);
            // For q = 0 this is pow(x, 0) = 1, also when the base is 0. Together with table[0] = 1
            // a zero base yields one full sample at the start and zeros after it.
            const double big = std::pow(abs_base, static_cast<double>(q * kPowTable));
            double* const o = out + i;
            const double* const t = tab + r0;
            if (!sinusoid) {
                for (int j = 0; j < run; ++j) o[j] = a_ * (big * t[j]) + dc_;
            } else {
                const double dbase = static_cast<double>(d0);
                for (int j = 0; j < run; ++j) {
                    // The angle is taken from the distance to the start, so the sinusoid begins at
                    // phase zero there. dbase is d0 as a double and j the offset within the run.
                    const double theta = w * (dbase + static_cast<double>(j));
                    o[j] = a_ * ((big * t[j]) * sm::sin_rad(theta)) + dc_;
                }
                // Tests the angle at the end of the run and redoes the whole run with std::sin,
                // overwriting the fast results. The first loop stays free of this case. As omega
                // is at most pi, the branch needs more than 127 million samples after the start.
                if (w * (dbase + run) >= 4.0e8) {  // beyond the reduction's exact range
                    for (int j = 0; j < run; ++j) {
                        const double theta = w * (dbase + static_cast<double>(j));
                        o[j] = a_ * ((big * t[j]) * std::sin(theta)) + dc_;
                    }
                }
            }
            i += run;
        }
    }
};

// Computes |base|^r for r from 0 to 2047 and puts the sign on the odd entries: a base of -2 gives
// 1, -2, 4, -8. Since the table length is even, r is odd exactly when the full exponent is, so
// GeometricKernel can take the large factor from the absolute value alone.
std::shared_ptr<const double[]> power_table(double base) {
    std::shared_ptr<double[]> t(new double[kPowTable]);
    const double ab = std::fabs(base);
    for (int r = 0; r < kPowTable; ++r) {
        const double p = std::pow(ab, static_cast<double>(r));
        t[r] = (base < 0.0 && (r & 1)) ? -p : p;
    }
    return t;
}

// a + b for non-negative values, saturating.
std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    // The test subtracts instead of adding, so it cannot overflow itself. For a = max - 5 and b =
    // 10 the result is max.
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

// Piecewise signals placed by index. Start positions are clamped into [0, N];
// lengths are kept as given (they set slopes) and added with saturation.
struct PlacedKernel {
    // Selects the branch in the call below. It is the first field, so the generators name the
    // shape first and put 0 in the lengths their shape does not read.
    enum class Shape { impulse, step, rectangle, triangle, trapezoid } shape;
    // In this kernel n0 is the position of the signal and b the start of the block, the reverse of
    // the naming in the kernels above.
    std::int64_t n0, len;              // impulse/step: n0; pulses: start and width
    std::int64_t rise, plateau, fall;  // trapezoid
    double a, dc;

    ONDREL_KERNEL void operator()(std::int64_t b, int count, double* __restrict out) const {
        const double a_ = a, dc_ = dc, high = a * 1.0 + dc;
        const std::int64_t e = b + count;
        // fills [lo, hi) of global indices (clipped to the block) with a value
        auto fill = [&](std::int64_t lo, std::int64_t hi, double v) {
            // Clipping leaves an empty range when the interval misses the block, so the shapes can
            // pass their full extent for every block.
            lo = std::max(lo, b);
            hi = std::min(hi, e);
            for (std::int64_t n = lo; n < hi; ++n) out[n - b] = v;
        };
        // The whole block gets the offset first and the shapes overwrite their part. This is
        // needed because the record is uninitialised, and it also covers pulses of zero length.
        fill(b, e, dc_);
        switch (shape) {
            case Shape::impulse:
                fill(n0, n0 + 1, high);
                break;
            case Shape::step:
                fill(n0, e, high);
                break;
            case Shape::rectangle:
                // The sum cannot overflow: the generator has limited both start and width to the
                // record length.
                fill(n0, n0 + len, high);
                break;
            case Shape::triangle: {
                // The formula below gives 0 for the first sample of a triangle, so a pulse of one
                // sample would vanish; it is drawn at full height instead. A width of 0 draws
                // nothing.
                if (len == 1) {
                    fill(n0, n0 + 1, high);
                } else if (len >= 2) {
                    const std::int64_t lo = std::max(n0, b);
                    // Same as min(n0 + len, e), but the sum is formed only when it is known to
                    // fit, as the width can be as large as the saturated 64-bit maximum.
                    const std::int64_t hi = len > e - n0 ? e : n0 + len;
                    const double L = static_cast<double>(len);
                    const double d0 = static_cast<double>(lo - n0);
                    double* const o = out + (lo - b);
                    const int m = static_cast<int>(std::max<std::int64_t>(0, hi - lo));
                    for (int j = 0; j < m; ++j) {
                        // Width 4 gives weights 0, 0.5, 1, 0.5 and width 5 gives 0, 0.4, 0.8, 0.8,
                        // 0.4, so the peak reaches the full amplitude only for even widths. The
                        // position is taken from n0, which keeps the slope continuous across
                        // blocks.
                        const double u = (d0 + static_cast<double>(j)) / L;
                        const double w = u < 0.5 ? 2.0 * u : 2.0 * (1.0 - u);
                        o[j] = a_ * w + dc_;
                    }
                }
                break;
            }
            case Shape::trapezoid: {
                // First sample of the plateau, first of the fall, and one past the end. With n0 =
                // 10, rise 4, plateau 3 and fall 2 they are 14, 17 and 19, and the weights run 0,
                // 0.25, 0.5, 0.75, 1, 1, 1, 1, 0.5.
                const std::int64_t nh = sat_add(n0, rise), nd = sat_add(nh, plateau), ne = sat_add(nd, fall);
                // A rise of 0 is skipped, which makes the edge vertical and avoids dividing by
                // zero; the fall is guarded the same way.
                if (rise > 0) {
                    const std::int64_t lo = std::max(n0, b), hi = std::min(nh, e);
                    const double R = static_cast<double>(rise);
                    const double d0 = static_cast<double>(lo - n0);
                    double* const o = out + (lo - b);
                    const int m = static_cast<int>(std::max<std::int64_t>(0, hi - lo));
                    for (int j = 0; j < m; ++j) o[j] = a_ * ((d0 + static_cast<double>(j)) / R) + dc_;
                }
                fill(nh, nd, high);
                if (fall > 0) {
                    // nd may have saturated: keep the block pointer below inside the block.
                    const std::int64_t lo = std::min(std::max(nd, b), e), hi = std::min(ne, e);
                    const double F = static_cast<double>(fall);
                    // Negative when the block ends before the fall begins, but then lo and hi are
                    // both e, m is 0 and the value is not used.
                    const double d0 = static_cast<double>(lo - nd);
                    double* const o = out + (lo - b);
                    const int m = static_cast<int>(std::max<std::int64_t>(0, hi - lo));
                    for (int j = 0; j < m; ++j) o[j] = a_ * (1.0 - (d0 + static_cast<double>(j)) / F) + dc_;
                }
                break;
            }
        }
    }
};

// ---------------------------------------------------------------------------
// Noise kernels: draws from one counter-based stream; sample n uses draw n
// (uniform, Laplace) or the pair of draws 2*(n/2), 2*(n/2)+1 (Gaussian,
// Box-Muller: even samples take the cosine, odd ones the sine).

struct GaussianKernel {
    // Turns the same pairs of draws into the same samples however the record is cut into blocks: a
    // pair that straddles a block bound is computed in both blocks, and each uses its half.
    std::uint64_t state;
    double sigma, scale, mean;
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        // Box-Muller pairs j covering the block: samples 2j (cosine) and 2j+1 (sine)
        alignas(64) double z[kBlock + 2];
        const std::uint64_t st = state;
        // Index of the pair that holds the first sample. The last pair comes from the last sample,
        // n0 + count - 1, which is why count must be at least 1. Samples 3 to 6 need pairs 1 to 3.
        const std::uint64_t j0 = static_cast<std::uint64_t>(n0) >> 1;
        const int pairs =
            static_cast<int>(((static_cast<std::uint64_t>(n0) + static_cast<std::uint64_t>(count) - 1) >> 1) - j0) + 1;
        for (int p = 0; p < pairs; ++p) {
            const std::uint64_t j = j0 + static_cast<std::uint64_t>(p);
            // u1 must not be 0, as its logarithm has to be finite; the open end of the interval is
            // therefore at 0. u2 is only an angle and may be 0.
            const double u1 = sm::unit_open_closed(sm::draw(st, 2 * j));
            const double u2 = sm::unit_closed_open(sm::draw(st, 2 * j + 1));
            const double radius = sm::sqrt_nonneg(-2.0 * sm::log_pos(u1));
            const double shifted = u2 + 0.25;  // cos(2 pi u2) = sin(2 pi (u2 + 1/4))
            const double cos_turn = shifted >= 1.0 ? shifted - 1.0 : shifted;
            z[2 * p] = radius * sm::sin_turn(cos_turn);
            z[2 * p + 1] = radius * sm::sin_turn(u2);
        }
        // If the block starts on an odd sample, the first value belongs to the sample before it
        // and is skipped. Samples 3 to 6 produce six values for samples 2 to 7, of which the
        // second to fifth are used; this surplus is why z has two extra places.
        const double* const zb = z + (static_cast<std::uint64_t>(n0) & 1);
        const double sg = sigma, s = scale, mu = mean;
        for (int i = 0; i < count; ++i) out[i] = s * (sg * zb[i]) + mu;
    }
};

// Sample n depends on the state and on n alone, so with the same seed and parameters a shorter
// floating-point record equals the beginning of a longer one.
struct UniformKernel {
    std::uint64_t state;
    double half_width, scale, mean;
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double s = scale, mu = mean, h = half_width;
        if (h == 0.0) {  // nothing to draw
            // Written as the loop would compute it for a half width of 0, so an infinite scale
            // gives NaN here as well and not the mean.
            const double v = s * 0.0 + mu;
            for (int i = 0; i < count; ++i) out[i] = v;
            return;
        }
        const std::uint64_t st = state;
        const std::uint64_t base = static_cast<std::uint64_t>(n0);
        for (int i = 0; i < count; ++i) {
            const double u = sm::unit_closed_open(sm::draw(st, base + static_cast<std::uint64_t>(i)));
            // Maps u from [0, 1) to [-1, 1) before scaling: u = 0.75 gives half of h.
            out[i] = s * (h * (2.0 * u - 1.0)) + mu;  // [-h, h)
        }
    }
};

// One draw supplies both parts of a sample, an exponentially distributed size and a sign, so the
// sample index can serve directly as the draw index, as in UniformKernel.
struct LaplaceKernel {
    std::uint64_t state;
    double b, scale, mean;
    ONDREL_KERNEL void operator()(std::int64_t n0, int count, double* __restrict out) const {
        const double s = scale, mu = mean, b_ = b;
        // With no spread the result is the constant mean and the stream is not touched.
        if (b_ == 0.0) {
            const double v = s * 0.0 + mu;
            for (int i = 0; i < count; ++i) out[i] = v;
            return;
        }
        const std::uint64_t st = state;
        const std::uint64_t base = static_cast<std::uint64_t>(n0);
        for (int i = 0; i < count; ++i) {
            const std::uint64_t r = sm::draw(st, base + static_cast<std::uint64_t>(i));
            // exponential magnitude from the top 52 bits, sign from the lowest bit
            const double e = -sm::log_pos(sm::unit_open_closed(r));
            // The lowest bit of the draw is moved to bit 63, the sign bit of a double, and flips
            // the sign of the non-negative e when it is set. This avoids a branch in the loop.
            const double signed_e = sm::double_of(sm::bits_of(e) ^ (r << 63));
            out[i] = s * (b_ * signed_e) + mu;
        }
    }
};

std::uint64_t entropy_seed() {
    std::uint64_t s = 0;
#if defined(__linux__)
    // A failed or short read falls through to random_device, so the partly filled value is never
    // returned.
    if (::getrandom(&s, sizeof s, 0) == static_cast<ssize_t>(sizeof s)) return s;
#endif
    std::random_device rd;
    // random_device yields 32 bits at a time, so two draws make up the 64-bit seed.
    s = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    return s;
}

// With a seed every call gets the same state, and the Gaussian, uniform and Laplace generators
// then work from the same stream. Without one, each call draws fresh entropy and gives a different
// record.
std::uint64_t noise_state(const std::optional<std::uint64_t>& seed) {
    const std::uint64_t s = seed ? *seed : entropy_seed();
    return sm::mix64(s ^ 0x6A09E667F3BCC909ull);
}

void check_noise(double scale_factor, double variance) {
    // Zero is allowed for both and yields a constant record at the mean; negative values and NaN
    // are refused.
    if (!(scale_factor >= 0.0)) refuse("scale_factor must be 0 or greater");
    if (!(variance >= 0.0)) refuse("variance must be 0 or greater");
}

}  // namespace

// ===========================================================================
// Periodic generators

SampleArray generate_signal::sine_wave_generator(const SignalType& signal_type, double amplitude,
                                                 double sampling_frequency, double sine_frequency, double dc_level,
                                                 double n_samples, const ProgressCallback& progress_callback) const {
    // The checks run in a fixed order, count, frequencies, sample type, and the first failure is
    // the one reported. The periodic generators below share this order. Nothing is allocated
    // before all of them have passed.
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, sine_frequency);
    const bool integer = integer_samples(signal_type);
    return synthesize(n, integer, progress_callback, SineKernel{f, fs, amplitude, dc_level});
}

SampleArray generate_signal::square_wave_generator(const SignalType& signal_type, double amplitude,
                                                   double sampling_frequency, double square_frequency, double dc_level,
                                                   double n_samples, const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, square_frequency);
    const bool integer = integer_samples(signal_type);
    // Amplitude is half the distance between the two levels: 2 with an offset of 1 switches
    // between 3 and -1.
    return synthesize(n, integer, progress_callback, SquareKernel{f, fs, amplitude, dc_level});
}

SampleArray generate_signal::triangle_wave_generator(const SignalType& signal_type, double amplitude,
                                                     double sampling_frequency, double triangle_frequency,
                                                     double dc_level, double n_samples,
                                                     const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, triangle_frequency);
    const bool integer = integer_samples(signal_type);
    // The record begins at the minimum, dc_level - amplitude, and not at the offset.
    return synthesize(n, integer, progress_callback, TriangleKernel{f, fs, amplitude, dc_level});
}

SampleArray generate_signal::sawtooth_wave_generator(const SignalType& signal_type, double amplitude,
                                                     double sampling_frequency, double sawtooth_frequency,
                                                     double dc_level, double n_samples,
                                                     const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, sawtooth_frequency);
    const bool integer = integer_samples(signal_type);
    // The trailing false selects the rising ramp; the reverse generator passes true to the same
    // kernel.
    return synthesize(n, integer, progress_callback, SawtoothKernel{f, fs, amplitude, dc_level, false});
}

SampleArray generate_signal::reverse_sawtooth_wave_generator(const SignalType& signal_type, double amplitude,
                                                             double sampling_frequency,
                                                             double reverse_sawtooth_frequency, double dc_level,
                                                             double n_samples,
                                                             const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, reverse_sawtooth_frequency);
    const bool integer = integer_samples(signal_type);
    // Shares SawtoothKernel with the rising form, so a change to the ramp there affects both
    // generators.
    return synthesize(n, integer, progress_callback, SawtoothKernel{f, fs, amplitude, dc_level, true});
}

SampleArray generate_signal::impulse_train_wave_generator(const SignalType& signal_type, double amplitude,
                                                          double sampling_frequency, double impulse_frequency,
                                                          double dc_level, double n_samples,
                                                          const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, impulse_frequency);
    const bool integer = integer_samples(signal_type);
    // The kernel works with the period in samples, 10 for fs = 1000 and f = 100, and not with the
    // two frequencies.
    return synthesize(n, integer, progress_callback, ImpulseTrainKernel{fs / f, amplitude, dc_level});
}

SampleArray generate_signal::pulse_train_wave_generator(const SignalType& signal_type, double amplitude,
                                                        double sampling_frequency, double pulse_frequency,
                                                        double dc_level, double n_samples, double pulse_width,
                                                        const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, pulse_frequency);
    const bool integer = integer_samples(signal_type);
    const double period = 1.0 / f;
    // clamp to [0, T]; a NaN width stays NaN and leaves the pulse low
    const double width = pulse_width < 0.0 ? 0.0 : (pulse_width > period ? period : pulse_width);
    // Clamping the width to the period keeps this between 0 and 1. At 1000 Hz a width of 0.0002 s
    // gives 0.0002 / 0.001 = 0.2.
    const double duty = width / period;
    return synthesize(n, integer, progress_callback, PulseTrainKernel{f, fs, duty, amplitude, dc_level});
}

SampleArray generate_signal::trapezoidal_wave_generator(const SignalType& signal_type, double amplitude,
                                                        double sampling_frequency, double trapezoidal_frequency,
                                                        double dc_level, double n_samples, double rise_time,
                                                        double fall_time,
                                                        const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, trapezoidal_frequency);
    const bool integer = integer_samples(signal_type);
    const double period = 1.0 / f;
    // Negative and NaN times count as 0, which gives a vertical edge.
    const double tr = max0(rise_time), tf = max0(fall_time);
    // The sum must be strictly smaller than the period so that the fall begins after the rise has
    // ended; the kernel's phase ranges would overlap otherwise. An infinite time is refused here
    // too.
    if (tr + tf >= period) refuse("rise_time + fall_time must be less than the period T");
    return synthesize(n, integer, progress_callback,
                      TrapezoidKernel{f, fs, tr / period, tf / period, amplitude, dc_level});
}

// ===========================================================================
// Non-periodic generators

SampleArray generate_signal::sweep_signal_generator(const SignalType& signal_type, double amplitude,
                                                    double sampling_frequency, double dc_level, double n_samples,
                                                    double initial_frequency, double final_frequency,
                                                    const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const double fs = sampling_frequency, f1 = initial_frequency, f2 = final_frequency;
    require_fs(fs);
    if (!(f1 > 0.0)) refuse("initial_frequency must be greater than 0");
    // Only upward sweeps are accepted. Equal frequencies are refused as well.
    if (!(f1 < f2)) refuse("initial_frequency must be less than final_frequency");
    // Stricter than the limit of the periodic generators: exactly half the sampling frequency is
    // refused here.
    if (!(f2 < fs / 2.0))
        refuse("final_frequency must be less than half the sampling frequency (fs/2 = " + format_g(fs / 2.0) + " Hz)");
    const bool integer = integer_samples(signal_type);
    // The sweep is stretched over N / fs seconds, so the final frequency belongs to index N, one
    // past the last sample. With fs = 1000 and N = 500 from 100 to 200 Hz, the duration is 0.5 s,
    // the rate 200 Hz/s and the kernel receives 100.
    const double duration = static_cast<double>(n) / fs;
    const double rate = (f2 - f1) / duration;
    return synthesize(n, integer, progress_callback, SweepKernel{fs, f1, 0.5 * rate, amplitude, dc_level});
}

namespace {

// n0 = trunc(max(0, initial_time) / T), clamped to [0, N-1], T = 2 / fs.
std::int64_t delay_start(double initial_time, double step, std::int64_t n) {
    // With fs = 1000 the step is 0.002 s, so a delay of 0.011 s is 5.5 steps and starts at sample
    // 5. A negative or NaN time starts at 0, and a delay past the end is pulled back to the last
    // sample, so at least one sample shows the signal.
    const double t0 = max0(initial_time);
    return std::clamp<std::int64_t>(truncate_saturating(t0 / step), 0, n - 1);
}

}  // namespace

SampleArray generate_signal::exponential_signal_generator(const SignalType& signal_type, double amplitude,
                                                          double sampling_frequency, double dc_level, double n_samples,
                                                          double initial_time, double time_constant_rc,
                                                          const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    // Checked after the sample type, so a call with both wrong reports the type. The kernel
    // divides by this value, and a positive one makes the signal decay.
    if (!(time_constant_rc > 0.0)) refuse("time_constant_rc must be greater than 0 seconds");
    const double step = 2.0 / sampling_frequency;
    const std::int64_t start = delay_start(initial_time, step, n);
    // The sine frequency is passed as 0 and not read, because the flag after the sampling
    // frequency turns the sine off.
    return synthesize(
        n, integer, progress_callback,
        ExponentialKernel{start, step, time_constant_rc, 0.0, sampling_frequency, false, amplitude, dc_level});
}

SampleArray generate_signal::damped_sine_signal_generator(const SignalType& signal_type, double amplitude,
                                                          double sampling_frequency, double sine_frequency,
                                                          double dc_level, double n_samples, double initial_time,
                                                          double time_constant_rc,
                                                          const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    const auto [fs, f] = _require_fs_and_freq(sampling_frequency, sine_frequency);
    const bool integer = integer_samples(signal_type);
    if (!(time_constant_rc > 0.0)) refuse("time_constant_rc must be greater than 0 seconds");
    // The same step as in the plain exponential, so equal delays and time constants give the same
    // start and the same envelope in both.
    const double step = 2.0 / fs;
    const std::int64_t start = delay_start(initial_time, step, n);
    return synthesize(n, integer, progress_callback,
                      ExponentialKernel{start, step, time_constant_rc, f, fs, true, amplitude, dc_level});
}

namespace {

std::int64_t initial_sample_index(double initial_sample) {
    // Truncation comes before the sign check, so -0.5 becomes 0 and is accepted. A start beyond
    // the record is allowed too and leaves the offset alone.
    const std::int64_t n0 = index_argument(initial_sample, "initial_sample");
    if (n0 < 0) refuse("initial_sample must be 0 or greater");
    return n0;
}

}  // namespace

SampleArray generate_signal::discrete_time_exponential_signal_generator(
    const SignalType& signal_type, double amplitude, double sampling_frequency, double dc_level, double n_samples,
    double initial_sample, double numerical_base, const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    // The sampling frequency is checked but does not enter the samples, which depend on the index
    // alone.
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    const std::int64_t n0 = initial_sample_index(initial_sample);
    // The signed base goes into the table and its absolute value into the kernel, so the sign is
    // applied once. The 0.0 and false stand for the unused sinusoid.
    return synthesize(
        n, integer, progress_callback,
        GeometricKernel{n0, power_table(numerical_base), std::fabs(numerical_base), 0.0, false, amplitude, dc_level});
}

SampleArray generate_signal::exponentially_damped_discrete_sinusoid_generator(
    const SignalType& signal_type, double amplitude, double sampling_frequency, double digital_frequency,
    double dc_level, double n_samples, double initial_sample, double numerical_base,
    const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    constexpr double pi = 3.141592653589793;
    // Both ends are allowed, and the comparison inside the negation refuses NaN. The upper limit
    // also keeps the kernel's angles bounded by pi per sample.
    if (!(digital_frequency >= 0.0 && digital_frequency <= pi))
        refuse("digital_frequency must be between 0 and \xCF\x80 rad/sample");
    const bool integer = integer_samples(signal_type);
    const std::int64_t n0 = initial_sample_index(initial_sample);
    return synthesize(n, integer, progress_callback,
                      GeometricKernel{n0, power_table(numerical_base), std::fabs(numerical_base), digital_frequency,
                                      true, amplitude, dc_level});
}

namespace {

std::int64_t clamp_index(double v, const char* name, std::int64_t lo, std::int64_t hi) {
    // NaN is refused, everything else is moved into the range: with 100 samples, a location of -3
    // becomes 0 and an infinite one 99. The callers pass n - 1 as the upper end, which is never
    // below 0 since n is at least 1.
    return std::clamp<std::int64_t>(index_argument(v, name), lo, hi);
}

}  // namespace

SampleArray generate_signal::impulse_signal_generator(const SignalType& signal_type, double amplitude,
                                                      double sampling_frequency, double dc_level, double n_samples,
                                                      double location,
                                                      const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    // The location is clamped into the record, so the impulse always shows; one past the end
    // appears on the last sample.
    PlacedKernel k{
        PlacedKernel::Shape::impulse, clamp_index(location, "location", 0, n - 1), 0, 0, 0, 0, amplitude, dc_level};
    return synthesize(n, integer, progress_callback, k);
}

SampleArray generate_signal::step_signal_generator(const SignalType& signal_type, double amplitude,
                                                   double sampling_frequency, double dc_level, double n_samples,
                                                   double location, const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    // Clamped like the impulse: a location past the end raises the last sample alone, and a
    // negative one makes the whole record high.
    PlacedKernel k{
        PlacedKernel::Shape::step, clamp_index(location, "location", 0, n - 1), 0, 0, 0, 0, amplitude, dc_level};
    return synthesize(n, integer, progress_callback, k);
}

SampleArray generate_signal::rectangular_pulse_signal_generator(const SignalType& signal_type, double amplitude,
                                                                double sampling_frequency, double dc_level,
                                                                double n_samples, double start, double width,
                                                                const ProgressCallback& progress_callback) const {
    // A negative start moves to 0 and the width is not shortened for it: start -5 with width 10
    // covers samples 0 to 9, not 0 to 4.
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    // values past the record behave like N
    PlacedKernel k{PlacedKernel::Shape::rectangle,
                   std::min(nonneg_index(start), n),
                   std::min(nonneg_index(width), n),
                   0,
                   0,
                   0,
                   amplitude,
                   dc_level};
    return synthesize(n, integer, progress_callback, k);
}

SampleArray generate_signal::triangle_pulse_signal_generator(const SignalType& signal_type, double amplitude,
                                                             double sampling_frequency, double dc_level,
                                                             double n_samples, double start, double width,
                                                             const ProgressCallback& progress_callback) const {
    // A start at or past the end leaves a record of plain offset, as clamping to N puts the pulse
    // just outside.
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    // The width sets the slope, so it is kept as given (only the start may be
    // clamped to N without changing any sample inside the record).
    PlacedKernel k{PlacedKernel::Shape::triangle,
                   std::min(nonneg_index(start), n),
                   nonneg_index(width),
                   0,
                   0,
                   0,
                   amplitude,
                   dc_level};
    return synthesize(n, integer, progress_callback, k);
}

SampleArray generate_signal::trapezoidal_pulse_signal_generator(const SignalType& signal_type, double amplitude,
                                                                double sampling_frequency, double dc_level,
                                                                double n_samples, double location, double rise,
                                                                double plateau, double fall,
                                                                const ProgressCallback& progress_callback) const {
    // The fifth field, the pulse width, is unused by this shape and set to 0; the extent follows
    // from the three lengths. Any of them may be 0, and if all are, the record is plain offset.
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    // the lengths set the slopes, so they are kept as given
    PlacedKernel k{PlacedKernel::Shape::trapezoid,
                   std::min(nonneg_index(location), n),
                   0,
                   nonneg_index(rise),
                   nonneg_index(plateau),
                   nonneg_index(fall),
                   amplitude,
                   dc_level};
    return synthesize(n, integer, progress_callback, k);
}

// ===========================================================================
// White noise

SampleArray generate_signal::gaussian_white_noise_generator(const SignalType& signal_type, double scale_factor,
                                                            double sampling_frequency, double variance,
                                                            double sequence_mean, double n_samples,
                                                            const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    check_noise(scale_factor, variance);
    const bool integer = integer_samples(signal_type);
    // The kernel scales unit normal values, so it needs the standard deviation: a variance of 4
    // gives 2. The scale factor multiplies the noise on top of that but not the mean.
    const double sigma = std::sqrt(variance);
    return synthesize(n, integer, progress_callback,
                      GaussianKernel{noise_state(seed_), sigma, scale_factor, sequence_mean});
}

SampleArray generate_signal::uniform_white_noise_generator(const SignalType& signal_type, double scale_factor,
                                                           double sampling_frequency, double variance,
                                                           double sequence_mean, double n_samples,
                                                           const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    check_noise(scale_factor, variance);
    const bool integer = integer_samples(signal_type);
    // A uniform value on [-h, h) has variance h * h / 3, solved here for h: a variance of 3 gives
    // h = 3.
    const double h = std::sqrt(3.0 * variance);
    return synthesize(n, integer, progress_callback, UniformKernel{noise_state(seed_), h, scale_factor, sequence_mean});
}

SampleArray generate_signal::laplacian_white_noise_generator(const SignalType& signal_type, double scale_factor,
                                                             double sampling_frequency, double variance,
                                                             double sequence_mean, double n_samples,
                                                             const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    check_noise(scale_factor, variance);
    const bool integer = integer_samples(signal_type);
    // A Laplace distribution with parameter b has variance 2 * b * b, so a variance of 2 gives b =
    // 1.
    const double b = std::sqrt(variance / 2.0);
    return synthesize(n, integer, progress_callback, LaplaceKernel{noise_state(seed_), b, scale_factor, sequence_mean});
}

// ===========================================================================
// Calling by name

namespace {

// The positional arguments of one call: signal_type first, numbers after it.
// Numbers given as text are converted up front, left to right, so the first
// argument that is not a number is the one reported.
class ArgReader {
public:
    // Expects as many names as arguments, which call_generator has checked before. Slot 0 is left
    // at 0.0, since the sample type is read through type() instead. args is kept by reference, so
    // the reader must not outlive the vector.
    ArgReader(const std::vector<GeneratorArg>& args, std::span<const std::string_view> names) : args_(args) {
        numbers_.resize(args.size(), 0.0);
        for (std::size_t i = 1; i < args.size(); ++i) {
            const auto& v = args[i].value();
            if (const auto* d = std::get_if<double>(&v)) {
                numbers_[i] = *d;
            } else if (const auto* s = std::get_if<std::string>(&v)) {
                numbers_[i] = parse(*s);
            } else {
                refuse(std::string(names[i]) + " must be a number, got a sample type");
            }
        }
    }

    // A number is passed on as a number and not refused here; integer_samples does that with its
    // own message once the generator runs its checks.
    SignalType type(std::size_t i) const {
        const auto& v = args_[i].value();
        if (const auto* s = std::get_if<std::string>(&v)) return SignalType(*s);
        if (const auto* t = std::get_if<SampleType>(&v)) return SignalType(*t);
        return SignalType::number(std::get<double>(v));
    }

    double num(std::size_t i) const { return numbers_[i]; }

private:
    // A decimal text as a float conversion reads it: surrounding blanks, an
    // optional sign, "inf" and "nan" allowed; too large gives infinity, too
    // small zero. Independent of the C locale.
    static double parse(const std::string& text) {
        std::string_view t = Quarnel::trim(text);
        // from_chars takes no leading plus, so one is removed; the test below refuses a second
        // one.
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        if (!t.empty() && t.front() != '+') {
            double value = 0.0;
            const char* end = t.data() + t.size();
            const auto res = std::from_chars(t.data(), end, value);
            // The whole text has to be consumed, so 3.5x is refused although 3.5 was read. The
            // same holds for the out-of-range case, where from_chars reports the end of a
            // well-formed number but leaves value untouched.
            if (res.ptr == end && res.ec == std::errc()) return value;
            if (res.ptr == end && res.ec == std::errc::result_out_of_range) return out_of_range(t);
        }
        refuse("could not convert string to float: " + Quarnel::quote(text));
    }

    // Infinity or zero (with the text's sign) for a well-formed decimal whose
    // value lies outside the range of doubles.
    static double out_of_range(std::string_view t) {
        // Only reached for numbers too large or too small for a double, so it needs the rough
        // decimal magnitude and no digits. 1e400 gives 1 + 400, which is positive, hence infinity;
        // 0.001e-400 gives -2 - 400, hence zero.
        const bool negative = !t.empty() && t.front() == '-';
        if (negative) t.remove_prefix(1);
        const auto epos = t.find_first_of("eE");
        const std::string_view mant = t.substr(0, epos);
        long long exp10 = 0;
        if (epos != std::string_view::npos) {
            std::string_view e = t.substr(epos + 1);
            if (!e.empty() && e.front() == '+') e.remove_prefix(1);
            std::from_chars(e.data(), e.data() + e.size(), exp10);  // saturates on error
            // Exponents longer than 18 characters are replaced by plus or minus 2^60, which keeps
            // the sum with the mantissa's magnitude inside long long.
            if (e.size() > 18) exp10 = (!e.empty() && e.front() == '-') ? -(1LL << 60) : (1LL << 60);
        }
        // decimal magnitude of the mantissa: digits before the point without
        // leading zeros, or minus the zeros right after the point
        const auto dot = mant.find('.');
        const std::string_view whole = mant.substr(0, dot);
        // Leading zeros do not add to the magnitude: 0012 counts as two digits. If the whole part
        // has no other digit, the zeros behind the point are counted instead.
        const auto first = whole.find_first_not_of('0');
        long long mag = 0;
        if (first != std::string_view::npos) {
            mag = static_cast<long long>(whole.size() - first);
        } else if (dot != std::string_view::npos) {
            const std::string_view frac = mant.substr(dot + 1);
            const auto nz = frac.find_first_not_of('0');
            mag = -static_cast<long long>(nz == std::string_view::npos ? frac.size() : nz);
        }
        // Zero is a good enough dividing line, because values outside the double range have
        // magnitudes in the hundreds on one side or the other.
        const double v = mag + exp10 > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return negative ? -v : v;
    }

    const std::vector<GeneratorArg>& args_;
    // Same indices as args_, so num(i) is the argument named by names[i].
    std::vector<double> numbers_;
};

using Invoker = SampleArray (*)(const generate_signal&, const ArgReader&, const ProgressCallback&);

// Argument lists.
constexpr std::string_view kSineArgs[] = {"signal_type",    "amplitude", "sampling_frequency",
                                          "sine_frequency", "dc_level",  "n_samples"};
// The position of a name in these lists is the index under which the call lambdas fetch the
// argument, and the name is what error messages show. A list and its lambda must change together.
constexpr std::string_view kSquareArgs[] = {"signal_type",      "amplitude", "sampling_frequency",
                                            "square_frequency", "dc_level",  "n_samples"};
constexpr std::string_view kTriangleArgs[] = {"signal_type",        "amplitude", "sampling_frequency",
                                              "triangle_frequency", "dc_level",  "n_samples"};
constexpr std::string_view kSawtoothArgs[] = {"signal_type",        "amplitude", "sampling_frequency",
                                              "sawtooth_frequency", "dc_level",  "n_samples"};
constexpr std::string_view kReverseArgs[] = {
    "signal_type", "amplitude", "sampling_frequency", "reverse_sawtooth_frequency", "dc_level", "n_samples"};
constexpr std::string_view kImpulseTrainArgs[] = {"signal_type",       "amplitude", "sampling_frequency",
                                                  "impulse_frequency", "dc_level",  "n_samples"};
constexpr std::string_view kPulseTrainArgs[] = {"signal_type", "amplitude", "sampling_frequency", "pulse_frequency",
                                                "dc_level",    "n_samples", "pulse_width"};
constexpr std::string_view kTrapezoidArgs[] = {
    "signal_type", "amplitude", "sampling_frequency", "trapezoidal_frequency",
    "dc_level",    "n_samples", "rise_time",          "fall_time"};
// From here on the lists without a waveform frequency have dc_level at index 3 and n_samples at
// index 4, one place earlier than in the periodic ones.
constexpr std::string_view kSweepArgs[] = {"signal_type", "amplitude",         "sampling_frequency", "dc_level",
                                           "n_samples",   "initial_frequency", "final_frequency"};
constexpr std::string_view kExponentialArgs[] = {"signal_type", "amplitude",    "sampling_frequency", "dc_level",
                                                 "n_samples",   "initial_time", "time_constant_rc"};
constexpr std::string_view kDampedSineArgs[] = {"signal_type", "amplitude", "sampling_frequency", "sine_frequency",
                                                "dc_level",    "n_samples", "initial_time",       "time_constant_rc"};
constexpr std::string_view kDiscreteExpArgs[] = {"signal_type", "amplitude",      "sampling_frequency", "dc_level",
                                                 "n_samples",   "initial_sample", "numerical_base"};
constexpr std::string_view kDampedDiscreteArgs[] = {"signal_type",       "amplitude",     "sampling_frequency",
                                                    "digital_frequency", "dc_level",      "n_samples",
                                                    "initial_sample",    "numerical_base"};
// Shared by the impulse and the step generator.
constexpr std::string_view kLocationArgs[] = {"signal_type", "amplitude", "sampling_frequency",
                                              "dc_level",    "n_samples", "location"};
// Shared by the rectangular and the triangular pulse.
constexpr std::string_view kPulseArgs[] = {"signal_type", "amplitude", "sampling_frequency", "dc_level", "n_samples",
                                           "start",       "width"};
constexpr std::string_view kTrapezoidPulseArgs[] = {
    "signal_type", "amplitude", "sampling_frequency", "dc_level", "n_samples", "location", "rise", "plateau", "fall"};
// Shared by the three noise generators. Here the variance and the mean stand where other lists
// have a frequency and the offset.
constexpr std::string_view kNoiseArgs[] = {"signal_type", "scale_factor",  "sampling_frequency",
                                           "variance",    "sequence_mean", "n_samples"};

// The position of an entry picks the function in kInvokers, so both tables must list the
// operations in the same order; a swapped pair would compile and run the wrong generator.
constexpr GeneratorInfo kCatalogue[] = {
    {"sine_wave_generator", kSineArgs},
    {"square_wave_generator", kSquareArgs},
    {"triangle_wave_generator", kTriangleArgs},
    {"sawtooth_wave_generator", kSawtoothArgs},
    {"reverse_sawtooth_wave_generator", kReverseArgs},
    {"impulse_train_wave_generator", kImpulseTrainArgs},
    {"pulse_train_wave_generator", kPulseTrainArgs},
    {"trapezoidal_wave_generator", kTrapezoidArgs},
    {"sweep_signal_generator", kSweepArgs},
    {"exponential_signal_generator", kExponentialArgs},
    {"damped_sine_signal_generator", kDampedSineArgs},
    {"discrete_time_exponential_signal_generator", kDiscreteExpArgs},
    {"exponentially_damped_discrete_sinusoid_generator", kDampedDiscreteArgs},
    {"impulse_signal_generator", kLocationArgs},
    {"step_signal_generator", kLocationArgs},
    {"rectangular_pulse_signal_generator", kPulseArgs},
    {"triangle_pulse_signal_generator", kPulseArgs},
    {"trapezoidal_pulse_signal_generator", kTrapezoidPulseArgs},
    {"gaussian_white_noise_generator", kNoiseArgs},
    {"uniform_white_noise_generator", kNoiseArgs},
    {"laplacian_white_noise_generator", kNoiseArgs},
};

// Operations in catalogue order.
const Invoker kInvokers[] = {
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        // These lambdas capture nothing and so convert to plain function pointers. Each passes on
        // the sample type from slot 0 and the numbers in the order of its argument list.
        return g.sine_wave_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.square_wave_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.triangle_wave_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.sawtooth_wave_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.reverse_sawtooth_wave_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.impulse_train_wave_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.pulse_train_wave_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), a.num(6), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        // Rise and fall time are slots 6 and 7; both are doubles, so exchanging them would go
        // unnoticed by the compiler.
        return g.trapezoidal_wave_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), a.num(6),
                                            a.num(7), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.sweep_signal_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), a.num(6), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.exponential_signal_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), a.num(6), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.damped_sine_signal_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), a.num(6),
                                              a.num(7), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.discrete_time_exponential_signal_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5),
                                                            a.num(6), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.exponentially_damped_discrete_sinusoid_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4),
                                                                  a.num(5), a.num(6), a.num(7), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.impulse_signal_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.step_signal_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.rectangular_pulse_signal_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5),
                                                    a.num(6), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.triangle_pulse_signal_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), a.num(6),
                                                 p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        // The longest call, with nine arguments; slots 5 to 8 are location, rise, plateau and
        // fall.
        return g.trapezoidal_pulse_signal_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5),
                                                    a.num(6), a.num(7), a.num(8), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.gaussian_white_noise_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.uniform_white_noise_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), p);
    },
    [](const generate_signal& g, const ArgReader& a, const ProgressCallback& p) {
        return g.laplacian_white_noise_generator(a.type(0), a.num(1), a.num(2), a.num(3), a.num(4), a.num(5), p);
    },
};

// Catches an entry added to one table and not the other. It compares only the counts, not the
// order.
static_assert(std::size(kCatalogue) == 21 && std::size(kInvokers) == 21);

}  // namespace

std::span<const GeneratorInfo> generator_catalogue() noexcept {
    // The span refers to a constant table with static lifetime, so callers may keep it.
    return kCatalogue;
}

// A linear search for the exact name, which is enough for 21 entries. The result points into
// kCatalogue, and call_generator depends on that to compute the index. An unknown name gives null,
// and the callers below turn it into an exception.
const GeneratorInfo* find_generator(std::string_view name) noexcept {
    for (const auto& info : kCatalogue)
        if (info.name == name) return &info;
    return nullptr;
}

std::span<const std::string_view> generator_argument_names(std::string_view name) {
    const GeneratorInfo* info = find_generator(name);
    if (info == nullptr) throw UnknownGenerator("unknown generator operation " + Quarnel::quote(name));
    return info->argument_names;
}

SampleArray generate_signal::call_generator(std::string_view name, const std::vector<GeneratorArg>& args,
                                            const ProgressCallback& progress_callback) const {
    const GeneratorInfo* info = find_generator(name);
    if (info == nullptr) throw UnknownGenerator("unknown generator operation " + Quarnel::quote(name));
    // The distance from the start of the catalogue is the index into kInvokers.
    const auto index = static_cast<std::size_t>(info - kCatalogue);
    // Must come before the ArgReader is built: its constructor indexes the names by argument
    // position, and the lambdas read fixed slots without checking. After this test both stay
    // within bounds.
    if (args.size() != info->argument_names.size()) {
        std::string list;
        for (const auto& arg : info->argument_names) {
            if (!list.empty()) list += ", ";
            list += arg;
        }
        refuse(std::string(info->name) + " takes " + std::to_string(info->argument_names.size()) + " arguments (" +
               list + "), got " + std::to_string(args.size()));
    }
    // The reader is a temporary that lives until the call has returned, which is as long as the
    // lambda needs it. Building it converts all numbers, so a text that is no number is reported
    // before the generator checks any range.
    return kInvokers[index](*this, ArgReader(args, info->argument_names), progress_callback);
}

}  // namespace ondrel
