// The expression generator: a formula of t, n, fs and N read by muParser,
// evaluated once per sample in order (so rand() and randn() draw the same
// numbers from the same seed every time).
#include "synthesis/generate_signal.h"

#include "synthesis/kernels.h"
#include "synthesis/synthesis_math.h"
#include "synthesis/validation.h"

#include "quarnel/printing.h"

#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace ondrel {

using namespace validation;
namespace sm = synth_math;

namespace {

// The draws of rand() and randn(), one counter-based stream per record.
struct RandomStream {
    std::uint64_t state = 0;
    std::uint64_t next = 0;
};

double rand_fn(void* data) {
    auto* s = static_cast<RandomStream*>(data);
    return sm::unit_closed_open(sm::draw(s->state, s->next++));
}

double randn_fn(void* data) {
    auto* s = static_cast<RandomStream*>(data);
    // Box-Muller, one value per call
    const double u1 = sm::unit_open_closed(sm::draw(s->state, s->next++));
    const double u2 = sm::unit_closed_open(sm::draw(s->state, s->next++));
    return std::sqrt(-2.0 * std::log(u1)) * std::sin(2.0 * std::numbers::pi * u2);
}

// The position in the cycle of a phase x in radians, [0, 1).
double cycle(double x) {
    const double u = x / (2.0 * std::numbers::pi);
    return u - std::floor(u);
}
double square_fn(double x) {
    return cycle(x) < 0.5 ? 1.0 : -1.0;
}
double triangle_fn(double x) {  // -1 at 0, 1 at pi
    const double u = cycle(x);
    return u < 0.5 ? 4.0 * u - 1.0 : 3.0 - 4.0 * u;
}
double sawtooth_fn(double x) {  // -1 at 0 rising to 1 at 2 pi
    return 2.0 * cycle(x) - 1.0;
}
double pulse_fn(double x, double width) {  // 1 for the first `width` (0..1) of the cycle
    return cycle(x) < width ? 1.0 : 0.0;
}
double sign_fn(double x) {
    return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
}
double mod_fn(double x, double y) {  // the remainder with the sign of y
    return x - y * std::floor(x / y);
}
double min_fn(double x, double y) {
    return std::fmin(x, y);
}
double max_fn(double x, double y) {
    return std::fmax(x, y);
}
double clip_fn(double x, double lo, double hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}
double log_fn(double x) {
    return std::log(x);
}
double floor_fn(double x) {
    return std::floor(x);
}
double ceil_fn(double x) {
    return std::ceil(x);
}
double abs_fn(double x) {
    return std::fabs(x);
}

// One formula ready to evaluate: the parser with its variables.
struct Formula {
    mu::Parser parser;
    double t = 0.0, n = 0.0;
    RandomStream random;

    Formula(std::string_view text, double fs, double count) {
        parser.DefineVar("t", &t);
        parser.DefineVar("n", &n);
        parser.DefineConst("fs", fs);
        parser.DefineConst("N", count);
        parser.DefineConst("pi", std::numbers::pi);
        parser.DefineConst("e", std::numbers::e);
        parser.DefineFun("log", log_fn);
        parser.DefineFun("floor", floor_fn);
        parser.DefineFun("ceil", ceil_fn);
        parser.DefineFun("abs", abs_fn);
        parser.DefineFun("sign", sign_fn);
        parser.DefineFun("mod", mod_fn);
        parser.DefineFun("min", min_fn);
        parser.DefineFun("max", max_fn);
        parser.DefineFun("clip", clip_fn);
        parser.DefineFun("square", square_fn);
        parser.DefineFun("triangle", triangle_fn);
        parser.DefineFun("sawtooth", sawtooth_fn);
        parser.DefineFun("pulse", pulse_fn);
        parser.DefineFunUserData("rand", rand_fn, &random, false);
        parser.DefineFunUserData("randn", randn_fn, &random, false);
        parser.SetExpr(std::string(text));
    }
};

// The refusal of a formula the reader stopped at.
FormulaProblem problem_of(std::string_view text, const mu::Parser::exception_type& e) {
    FormulaProblem p;
    std::string where;
    if (const int pos = e.GetPos(); pos >= 0) {
        p.position = std::min(static_cast<std::size_t>(pos), text.size());
        p.token = e.GetToken();
        where = " at position " + std::to_string(p.position + 1);
        if (!p.token.empty()) where += " (" + Quarnel::quote(p.token) + ")";
    }
    p.reason = e.GetMsg();
    // muParser's own message repeats the position; the reason is what comes before it
    if (const auto at = p.reason.find(" at position"); at != std::string::npos) p.reason.erase(at);
    if (const auto found = p.reason.find(" found"); found != std::string::npos) p.reason.erase(found);
    p.message = "formula " + Quarnel::quote(text) + where + ": " + p.reason;
    return p;
}

[[noreturn]] void refuse_formula(std::string_view text, const mu::Parser::exception_type& e) {
    refuse(problem_of(text, e).message);
}

}  // namespace

std::optional<FormulaProblem> formula_problem(std::string_view formula, double sampling_frequency, double n_samples) {
    if (formula.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        FormulaProblem p;  // no place to point at
        p.reason = "the formula is empty";
        p.message = "formula is empty";
        return p;
    }
    // read the whole formula: a trial evaluation at n = 0 (its random draws
    // come from a stream of their own, so nothing of it reaches a record)
    Formula f(formula, sampling_frequency, n_samples);
    try {
        (void)f.parser.Eval();
    } catch (const mu::Parser::exception_type& e) {
        return problem_of(formula, e);
    }
    return std::nullopt;
}

SampleArray generate_signal::expression_signal_generator(const SignalType& signal_type, double amplitude,
                                                         double sampling_frequency, double dc_level, double n_samples,
                                                         std::string_view formula,
                                                         const ProgressCallback& progress_callback) const {
    const std::int64_t n = sample_count(n_samples);
    require_fs(sampling_frequency);
    const bool integer = integer_samples(signal_type);
    const double fs = sampling_frequency;
    if (const std::optional<FormulaProblem> problem = formula_problem(formula, fs, static_cast<double>(n)))
        refuse(problem->message);
    auto f = std::make_shared<Formula>(formula, fs, static_cast<double>(n));
    const std::uint64_t s = seed_ ? *seed_ : fresh_seed();
    f->random = RandomStream{sm::mix64(s ^ 0x3C6EF372FE94F82Bull), 0};
    const std::string text(formula);
    auto write = [f, fs, amplitude, dc_level, text](std::int64_t n0, int count, double* out) {
        for (int i = 0; i < count; ++i) {
            const std::int64_t k = n0 + i;
            f->n = static_cast<double>(k);
            f->t = f->n / fs;
            double v = 0.0;
            try {
                v = f->parser.Eval();
            } catch (const mu::Parser::exception_type& e) {
                refuse_formula(text, e);
            }
            if (!std::isfinite(v)) {
                refuse("formula " + Quarnel::quote(text) + " gives " + Quarnel::format_general(v) + " at sample " +
                       std::to_string(k) + " (t = " + Quarnel::format_general(f->t) + " s)");
            }
            out[i] = amplitude * v + dc_level;
        }
    };
    return kernels::synthesize(n, integer, progress_callback, kernels::BlockKernel{write});
}

}  // namespace ondrel
