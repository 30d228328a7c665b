// Signal synthesis: the generators of Ondrel.
//
// A generator turns a handful of numbers into a finite record of N samples
// taken at the sampling frequency fs, computed in 64-bit floats and returned
// either as 64-bit floats or as 32-bit signed integers (rounded half to even).
// The record is filled tenth by tenth; after each tenth the optional progress
// callback is called with 10, 20, ..., 100.
//
// Two ways to call a generator:
//
//   ondrel::generate_signal gen;
//   ondrel::SampleArray s = gen.sine_wave_generator("floating_point", 1.0, 48000.0,
//                                                   1000.0, 0.0, 48000, progress);
//
//   // by operation name with positional arguments (editors, command line):
//   ondrel::SampleArray s = gen.call_generator(
//       "sine_wave_generator", {"floating_point", 1.0, 48000.0, 1000.0, 0.0, 48000}, progress);
//
// Refusals throw ondrel::GeneratorError (a std::invalid_argument) whose what()
// is the user-visible message; nothing is allocated and no progress call is
// made before all checks have passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace ondrel {

// ---------------------------------------------------------------------------
// Errors

// A generator refused its arguments; what() is the message shown to the user.
class GeneratorError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// call_generator / generator_argument_names were given a name that is not a
// generator operation.
class UnknownGenerator : public GeneratorError {
public:
    using GeneratorError::GeneratorError;
};

// The record does not fit in memory. Thrown after validation, when the sample
// array is allocated; what() names the sample count.
class SampleAllocationError : public std::bad_alloc {
public:
    explicit SampleAllocationError(std::string message) : message_(std::move(message)) {}
    [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// ---------------------------------------------------------------------------
// Sample types

// The two type tags. A tag counts as the word "float" or "int" respectively,
// and it is also what SampleArray::type() reports.
enum class SampleType {
    floating_point,  // 64-bit IEEE floats
    integer,         // 32-bit signed integers
};

// The signal_type argument of every generator: a sample-type word
// ("floating_point", "fixed_point", "int", "Float", ...), a SampleType tag, or
// - only through call_generator - a number, which is always refused.
class SignalType {
public:
    SignalType(const char* word) : value_(std::string(word ? word : "")) {}
    SignalType(std::string word) : value_(std::move(word)) {}
    SignalType(std::string_view word) : value_(std::string(word)) {}
    SignalType(SampleType tag) : value_(tag) {}
    // A number in the signal-type position (refused by every generator; the
    // message shows it in its printed form, for example got 3.0).
    static SignalType number(double value) {
        SignalType t(SampleType::floating_point);
        t.value_ = value;
        return t;
    }

    // The word, when this holds a word.
    [[nodiscard]] const std::string* word() const noexcept { return std::get_if<std::string>(&value_); }
    // The tag, when this holds a tag.
    [[nodiscard]] std::optional<SampleType> tag() const noexcept;
    // The quoted printed form used in messages: 'double', 'fixed point', 3.0.
    [[nodiscard]] std::string repr() const;

private:
    std::variant<std::string, SampleType, double> value_;
};

// Normalises a sample-type word: surrounding white space removed, lower case,
// hyphens turned into underscores ("  Fixed-Point " -> "fixed_point").
std::string normalise_sample_type_word(std::string_view word);

// ---------------------------------------------------------------------------
// Storage

// Move-only, uninitialised, 64-byte aligned storage. Large blocks come straight
// from the operating system and are marked for transparent huge pages where
// the system has them. The storage of a SampleArray can be released into one
// of these and handed on without copying.
class SampleBuffer {
public:
    SampleBuffer() noexcept = default;
    // Uninitialised storage of `bytes` bytes; throws std::bad_alloc.
    explicit SampleBuffer(std::size_t bytes);
    ~SampleBuffer();
    SampleBuffer(SampleBuffer&& other) noexcept;
    SampleBuffer& operator=(SampleBuffer&& other) noexcept;
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    [[nodiscard]] void* data() noexcept { return data_; }
    [[nodiscard]] const void* data() const noexcept { return data_; }
    [[nodiscard]] std::size_t size_bytes() const noexcept { return bytes_; }
    [[nodiscard]] bool empty() const noexcept { return bytes_ == 0; }
    void reset() noexcept;

private:
    void* data_ = nullptr;
    std::size_t bytes_ = 0;
    void* block_ = nullptr;  // what was obtained from the system
    std::size_t block_bytes_ = 0;
    bool mapped_ = false;  // obtained by mmap (else malloc)
};

// The record a generator returns: N samples, either 64-bit floats or 32-bit
// signed integers. Move-only; its storage can be released without copying.
class SampleArray {
public:
    SampleArray() noexcept = default;  // empty floating-point record

    // A record of n samples whose values are not yet written.
    static SampleArray uninitialised(SampleType type, std::size_t n);
    static SampleArray from_floats(std::span<const double> values);
    static SampleArray from_integers(std::span<const std::int32_t> values);
    // Adopts storage of at least n elements of the given type.
    SampleArray(SampleType type, SampleBuffer storage, std::size_t n);

    SampleArray(SampleArray&&) noexcept = default;
    SampleArray& operator=(SampleArray&&) noexcept = default;
    SampleArray(const SampleArray&) = delete;
    SampleArray& operator=(const SampleArray&) = delete;

    [[nodiscard]] SampleType type() const noexcept { return type_; }
    [[nodiscard]] bool is_integer() const noexcept { return type_ == SampleType::integer; }
    [[nodiscard]] bool is_float() const noexcept { return type_ == SampleType::floating_point; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    // Element size in bytes: 8 for floats, 4 for integers.
    [[nodiscard]] std::size_t element_size() const noexcept { return is_integer() ? 4 : 8; }

    // Typed views; std::logic_error when the record holds the other type.
    [[nodiscard]] std::span<const double> floats() const;
    [[nodiscard]] std::span<double> floats();
    [[nodiscard]] std::span<const std::int32_t> integers() const;
    [[nodiscard]] std::span<std::int32_t> integers();
    // Sample i as a double, whatever the type (no bounds check).
    [[nodiscard]] double value(std::size_t i) const noexcept {
        return is_integer() ? static_cast<const std::int32_t*>(storage_.data())[i]
                            : static_cast<const double*>(storage_.data())[i];
    }
    // Raw storage (size() * element_size() bytes in use).
    [[nodiscard]] const void* data() const noexcept { return storage_.data(); }
    [[nodiscard]] void* data() noexcept { return storage_.data(); }

    // Hands the storage on; the record is empty afterwards.
    [[nodiscard]] SampleBuffer release() noexcept;

private:
    SampleType type_ = SampleType::floating_point;
    std::size_t size_ = 0;
    SampleBuffer storage_;
};

// ---------------------------------------------------------------------------
// Calling by name

// Any callable taking the percentage 10, 20, ..., 100; may be empty.
using ProgressCallback = std::function<void(int)>;

// One positional argument of call_generator: a number or a text. Texts are the
// sample-type word in the signal_type position and are converted to numbers
// elsewhere ("1000" is 1000; "abc" is refused).
class GeneratorArg {
public:
    template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
    GeneratorArg(T number) : value_(static_cast<double>(number)) {}
    GeneratorArg(const char* text) : value_(std::string(text ? text : "")) {}
    GeneratorArg(std::string text) : value_(std::move(text)) {}
    GeneratorArg(std::string_view text) : value_(std::string(text)) {}
    GeneratorArg(SampleType tag) : value_(tag) {}
    // A table of points (the arbitrary waveform).
    GeneratorArg(std::vector<double> points) : value_(std::move(points)) {}

    using Value = std::variant<double, std::string, SampleType, std::vector<double>>;
    [[nodiscard]] const Value& value() const noexcept { return value_; }

private:
    Value value_;
};

struct Waveform;

// The positional arguments of one call by name, converted: signal_type
// first, the generator's arguments after it. Numbers given as text are
// converted up front, left to right, so the first argument that is not a
// number is the one reported (GeneratorError); a word must be one of its
// row's words, points given as text are read as a table.
class GeneratorCall {
public:
    GeneratorCall(const std::vector<GeneratorArg>& args, const Waveform& row);
    [[nodiscard]] SignalType type(std::size_t i) const;
    [[nodiscard]] double num(std::size_t i) const { return numbers_[i]; }
    [[nodiscard]] std::string_view text(std::size_t i) const { return texts_[i]; }
    [[nodiscard]] std::span<const double> points(std::size_t i) const { return points_[i]; }

private:
    const std::vector<GeneratorArg>& args_;
    std::vector<double> numbers_;
    std::vector<std::string> texts_;
    std::vector<std::vector<double>> points_;
};

// One generator of the waveform table (catalogue.h), by operation name.
struct GeneratorInfo {
    std::string_view name;                             // operation name
    std::span<const std::string_view> argument_names;  // in call order, without progress_callback
    const Waveform* waveform = nullptr;                // its row
};

// The generators in catalogue order.
std::span<const GeneratorInfo> generator_catalogue() noexcept;
// The entry of an operation name, or nullptr.
const GeneratorInfo* find_generator(std::string_view name) noexcept;
// Argument names of an operation in call order; UnknownGenerator if no such name.
std::span<const std::string_view> generator_argument_names(std::string_view name);

// Bounds [start, end) of tenth k (1..10) of a record of n samples:
// start = floor(n (k-1) / 10), end = floor(n k / 10). The generators compute
// each tenth in one pass and report k * 10 percent after it.
std::pair<std::int64_t, std::int64_t> tenth_range(std::int64_t n, int k) noexcept;

// A fresh 64-bit seed from the operating system's entropy: what a noise
// generator without a seed of its own draws from.
std::uint64_t fresh_seed();

// The first reason a formula of the expression generator cannot be read, as
// the generator finds it before computing any sample: the formula is read
// and evaluated once at n = 0 with fs and N given. `position` is the byte
// offset of the offending place in the text (npos when the reader names
// none), `token` the text found there, `reason` the reader's words and
// `message` the whole refusal the generator raises.
struct FormulaProblem {
    std::size_t position = std::string::npos;
    std::string token;
    std::string reason;
    std::string message;
};
std::optional<FormulaProblem> formula_problem(std::string_view formula, double sampling_frequency, double n_samples);

// ---------------------------------------------------------------------------
// The synthesis class

class generate_signal {
public:
    generate_signal() noexcept = default;
    // With a seed, the noise generators give a reproducible record (same seed,
    // same arguments, same record). Without one (the default) every noise call
    // seeds itself from fresh operating-system entropy.
    explicit generate_signal(std::optional<std::uint64_t> seed) noexcept : seed_(seed) {}
    void set_seed(std::optional<std::uint64_t> seed) noexcept { seed_ = seed; }
    [[nodiscard]] std::optional<std::uint64_t> seed() const noexcept { return seed_; }
    // With an SNR in decibels, call_generator adds white Gaussian noise at
    // that ratio to every record (add_noise_at_snr); the seed then also
    // seeds the added noise (a fresh one when there is none).
    void set_snr(std::optional<double> snr_db) noexcept { snr_db_ = snr_db; }
    [[nodiscard]] std::optional<double> snr() const noexcept { return snr_db_; }

    // Validation shared by the periodic generators and the damped sine:
    // returns (fs, f) or throws GeneratorError.
    static std::pair<double, double> _require_fs_and_freq(double sampling_frequency, double waveform_frequency);
    static bool _wants_integer(const SignalType& signal_type);
    static bool _wants_float(const SignalType& signal_type);

    // Calls the operation `name` with positional arguments in catalogue order
    // (the progress callback separately). UnknownGenerator for an unknown name,
    // GeneratorError for a wrong argument count or an unconvertible argument.
    SampleArray call_generator(std::string_view name, const std::vector<GeneratorArg>& args,
                               const ProgressCallback& progress_callback = {}) const;

    // Periodic waveforms.
    SampleArray sine_wave_generator(const SignalType& signal_type, double amplitude, double sampling_frequency,
                                    double sine_frequency, double dc_level, double n_samples, double phase = 0.0,
                                    const ProgressCallback& progress_callback = {}) const;
    SampleArray square_wave_generator(const SignalType& signal_type, double amplitude, double sampling_frequency,
                                      double square_frequency, double dc_level, double n_samples, double phase = 0.0,
                                      const ProgressCallback& progress_callback = {}) const;
    SampleArray triangle_wave_generator(const SignalType& signal_type, double amplitude, double sampling_frequency,
                                        double triangle_frequency, double dc_level, double n_samples,
                                        double phase = 0.0, const ProgressCallback& progress_callback = {}) const;
    SampleArray sawtooth_wave_generator(const SignalType& signal_type, double amplitude, double sampling_frequency,
                                        double sawtooth_frequency, double dc_level, double n_samples,
                                        double phase = 0.0, const ProgressCallback& progress_callback = {}) const;
    SampleArray reverse_sawtooth_wave_generator(const SignalType& signal_type, double amplitude,
                                                double sampling_frequency, double reverse_sawtooth_frequency,
                                                double dc_level, double n_samples, double phase = 0.0,
                                                const ProgressCallback& progress_callback = {}) const;
    SampleArray impulse_train_wave_generator(const SignalType& signal_type, double amplitude, double sampling_frequency,
                                             double impulse_frequency, double dc_level, double n_samples,
                                             double phase = 0.0, const ProgressCallback& progress_callback = {}) const;
    SampleArray pulse_train_wave_generator(const SignalType& signal_type, double amplitude, double sampling_frequency,
                                           double pulse_frequency, double dc_level, double n_samples,
                                           double pulse_width, double phase = 0.0,
                                           const ProgressCallback& progress_callback = {}) const;
    SampleArray trapezoidal_wave_generator(const SignalType& signal_type, double amplitude, double sampling_frequency,
                                           double trapezoidal_frequency, double dc_level, double n_samples,
                                           double rise_time, double fall_time, double phase = 0.0,
                                           const ProgressCallback& progress_callback = {}) const;

    // Non-periodic waveforms.
    SampleArray sweep_signal_generator(const SignalType& signal_type, double amplitude, double sampling_frequency,
                                       double dc_level, double n_samples, double initial_frequency,
                                       double final_frequency, std::string_view method = "linear", double phase = 0.0,
                                       const ProgressCallback& progress_callback = {}) const;
    SampleArray exponential_signal_generator(const SignalType& signal_type, double amplitude, double sampling_frequency,
                                             double dc_level, double n_samples, double initial_time,
                                             double time_constant_rc,
                                             const ProgressCallback& progress_callback = {}) const;
    SampleArray damped_sine_signal_generator(const SignalType& signal_type, double amplitude, double sampling_frequency,
                                             double sine_frequency, double dc_level, double n_samples,
                                             double initial_time, double time_constant_rc,
                                             const ProgressCallback& progress_callback = {}) const;
    SampleArray discrete_time_exponential_signal_generator(const SignalType& signal_type, double amplitude,
                                                           double sampling_frequency, double dc_level, double n_samples,
                                                           double initial_sample, double numerical_base,
                                                           const ProgressCallback& progress_callback = {}) const;
    SampleArray exponentially_damped_discrete_sinusoid_generator(const SignalType& signal_type, double amplitude,
                                                                 double sampling_frequency, double digital_frequency,
                                                                 double dc_level, double n_samples,
                                                                 double initial_sample, double numerical_base,
                                                                 const ProgressCallback& progress_callback = {}) const;
    SampleArray impulse_signal_generator(const SignalType& signal_type, double amplitude, double sampling_frequency,
                                         double dc_level, double n_samples, double location,
                                         const ProgressCallback& progress_callback = {}) const;
    SampleArray step_signal_generator(const SignalType& signal_type, double amplitude, double sampling_frequency,
                                      double dc_level, double n_samples, double location,
                                      const ProgressCallback& progress_callback = {}) const;
    SampleArray rectangular_pulse_signal_generator(const SignalType& signal_type, double amplitude,
                                                   double sampling_frequency, double dc_level, double n_samples,
                                                   double start, double width,
                                                   const ProgressCallback& progress_callback = {}) const;
    SampleArray triangle_pulse_signal_generator(const SignalType& signal_type, double amplitude,
                                                double sampling_frequency, double dc_level, double n_samples,
                                                double start, double width,
                                                const ProgressCallback& progress_callback = {}) const;
    SampleArray trapezoidal_pulse_signal_generator(const SignalType& signal_type, double amplitude,
                                                   double sampling_frequency, double dc_level, double n_samples,
                                                   double location, double rise, double plateau, double fall,
                                                   const ProgressCallback& progress_callback = {}) const;

    // White noise.
    SampleArray gaussian_white_noise_generator(const SignalType& signal_type, double scale_factor,
                                               double sampling_frequency, double variance, double sequence_mean,
                                               double n_samples, const ProgressCallback& progress_callback = {}) const;
    SampleArray uniform_white_noise_generator(const SignalType& signal_type, double scale_factor,
                                              double sampling_frequency, double variance, double sequence_mean,
                                              double n_samples, const ProgressCallback& progress_callback = {}) const;
    SampleArray laplacian_white_noise_generator(const SignalType& signal_type, double scale_factor,
                                                double sampling_frequency, double variance, double sequence_mean,
                                                double n_samples, const ProgressCallback& progress_callback = {}) const;
    // Coloured noise: Gaussian noise whose power spectral density falls by
    // 10 dB (pink) or 20 dB (brown) per decade over fs/N .. fs/2, with the
    // variance `variance` before scaling.
    SampleArray pink_noise_generator(const SignalType& signal_type, double scale_factor, double sampling_frequency,
                                     double variance, double sequence_mean, double n_samples,
                                     const ProgressCallback& progress_callback = {}) const;
    SampleArray brown_noise_generator(const SignalType& signal_type, double scale_factor, double sampling_frequency,
                                      double variance, double sequence_mean, double n_samples,
                                      const ProgressCallback& progress_callback = {}) const;

    // A sine carrier under amplitude, frequency or phase modulation
    // ("am", "fm", "pm") by a sine, square or triangle ("sine", ...).
    SampleArray modulated_signal_generator(const SignalType& signal_type, double amplitude, double sampling_frequency,
                                           double carrier_frequency, double dc_level, double n_samples,
                                           std::string_view modulation, std::string_view modulating_shape,
                                           double modulating_frequency, double depth, double deviation, double index,
                                           const ProgressCallback& progress_callback = {}) const;
    // amplitude * formula(t, n, fs, N) + dc_level. A formula that cannot be
    // read is refused with its position before any sample is computed; a
    // sample that is not finite is refused with its index.
    SampleArray expression_signal_generator(const SignalType& signal_type, double amplitude, double sampling_frequency,
                                            double dc_level, double n_samples, std::string_view formula,
                                            const ProgressCallback& progress_callback = {}) const;
    // One period given as points, repeated at `frequency` with linear
    // interpolation; the table's peak magnitude maps to the amplitude.
    SampleArray arbitrary_waveform_generator(const SignalType& signal_type, double amplitude, double sampling_frequency,
                                             double frequency, double dc_level, double n_samples,
                                             std::span<const double> points,
                                             const ProgressCallback& progress_callback = {}) const;

    // Adds white Gaussian noise to `clean` (floating point) at `snr_db`
    // against the record's own mean power, drawn from the seed's noise stream
    // (a stream of its own, apart from the noise generators'); integer
    // records are rounded half to even after the sum. What a Run with an
    // SNR does after the generator.
    static SampleArray add_noise_at_snr(SampleArray clean, double snr_db, std::uint64_t seed, bool integer);

private:
    std::optional<std::uint64_t> seed_;
    std::optional<double> snr_db_;
};

}  // namespace ondrel
