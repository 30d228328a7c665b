/*
 * Turns values, arrays and maps into a byte stream on a file descriptor and back. Writer gathers
 * small pieces in a buffer and sends them in blocks; Reader refills its own buffer under a
 * deadline and charges declared sizes to a budget before memory is allocated for them. The put and
 * get overloads are mirror images: apart from the tag in front of a DataValue the stream does not
 * describe itself, so both sides must handle the same fields in the same order. The put functions
 * do not flush when they finish, so the last bytes may wait in the buffer until flush is called.
 * Broken or refused input ends in Ended, a passed deadline in TimedOut.
 */
#include "quarnel/wire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <poll.h>
#include <unistd.h>
// Without it, sending throws Ended and a refill reports the end of the stream, so the code still
// builds but carries no data.
#define QUARNEL_WIRE_POSIX 1
#endif

namespace Quarnel::wire {

namespace {
// Serves as both the most that Writer::bytes lets gather and the size from which a piece skips the
// buffer.
constexpr std::size_t kBuffer = std::size_t{1} << 16;

// These numbers travel in the stream, so both ends must agree on them; inserting or reordering
// entries changes the format.
enum : std::uint8_t { kAbsent, kScalar, kText, kArray, kStruct, kList };
}  // namespace

// ---- writer ------------------------------------------------------------------

void Writer::send(const void* data, std::size_t n) {
#ifdef QUARNEL_WIRE_POSIX
    const auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        // A pipe or socket may accept only part of the data, so the loop advances by what was
        // taken. An interrupted call is repeated; other errors mean the stream is over.
        const ssize_t k = ::write(fd_, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            throw Ended{};
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
#else
    (void)data;
    (void)n;
    throw Ended{};
#endif
}

// Collects small pieces and passes large ones straight through. started_ is set before anything is
// sent, so it is true even if the bytes are only buffered or the send throws.
void Writer::bytes(const void* data, std::size_t n) {
    started_ = true;
    // Flushing first keeps the order: with 10 bytes waiting and a piece of 65536, the sum passes
    // the limit, so the 10 go out before the direct send.
    if (buffer_.size() + n > kBuffer) flush();
    if (n >= kBuffer) {
        send(data, n);
        return;
    }
    const auto* p = static_cast<const unsigned char*>(data);
    buffer_.insert(buffer_.end(), p, p + n);
}

void Writer::u64(std::uint64_t v) {
    unsigned char b[8];
    // Least significant byte first, independent of the host; Reader::u64 rebuilds it from the last
    // byte down.
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    bytes(b, 8);
}

void Writer::text(std::string_view s) {
    u64(s.size());
    bytes(s.data(), s.size());
}

void Writer::flush() {
    if (buffer_.empty()) return;
    send(buffer_.data(), buffer_.size());
    // Reached only when everything was sent; if send throws, the buffer keeps its contents.
    buffer_.clear();
}

// ---- reader ------------------------------------------------------------------

bool Reader::fill() {
#ifdef QUARNEL_WIRE_POSIX
    // Overwrites the buffer from the start, so it may be called only when at_ == end_. It returns
    // true with at least one byte ready and false at the end of the stream. The deadline is a
    // fixed point in time, so retries do not extend it.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than a whole millisecond left counts as expired, even
        // if data is waiting.
        if (left.count() <= 0) throw TimedOut{};
        pollfd p{fd_, POLLIN, 0};
        // poll takes an int, so one wait is capped at 1,000,000 ms. With two hours left, 7,200,000
        // ms, it wakes with nothing ready and goes round again until data comes or the deadline
        // passes.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000 * 1000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw Ended{};
        }
        if (ready == 0) continue;
        const ssize_t k = ::read(fd_, buffer_.data(), buffer_.size());
        if (k < 0) {
            // EAGAIN can come from a non-blocking descriptor that had nothing after all; waiting
            // again is right, still under the same deadline.
            if (errno == EINTR || errno == EAGAIN) continue;
            throw Ended{};
        }
        if (k == 0) return false;
        at_ = 0;
        end_ = static_cast<std::size_t>(k);
        return true;
    }
#else
    return false;
#endif
}

void Reader::bytes(void* data, std::size_t n) {
    auto* p = static_cast<unsigned char*>(data);
    while (n > 0) {
        // Running out here means the stream stopped in the middle of a value, so it is an error,
        // unlike in at_end.
        if (at_ == end_ && !fill()) throw Ended{};
        const std::size_t k = std::min(n, end_ - at_);
        std::memcpy(p, buffer_.data() + at_, k);
        at_ += k;
        p += k;
        n -= k;
    }
}

std::uint8_t Reader::u8() {
    std::uint8_t v = 0;
    bytes(&v, 1);
    return v;
}

std::uint64_t Reader::u64() {
    unsigned char b[8];
    bytes(b, 8);
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

// Reads a number of items and charges their size in memory, so callers can allocate right after
// it. Dividing avoids overflow in n * item: with a budget of 100 and items of 32 bytes, 3 pass and
// leave 4, while 4 are refused. An item size of 0 counts as 1 to keep the division defined.
std::size_t Reader::count(std::size_t item_size) {
    const std::uint64_t n = u64();
    const std::uint64_t item = std::max<std::size_t>(item_size, 1);
    if (n > budget_ / item) throw Ended{};
    budget_ -= n * item;
    return static_cast<std::size_t>(n);
}

void Reader::take(std::uint64_t n) {
    if (n > budget_) throw Ended{};
    budget_ -= n;
}

std::string Reader::text() {
    std::string s(count(1), '\0');
    bytes(s.data(), s.size());
    return s;
}

// Consumes nothing, but with an empty buffer it has to wait for data or the end, so it can block
// until the deadline and throw TimedOut.
bool Reader::at_end() {
    return at_ == end_ && !fill();
}

// ---- values ------------------------------------------------------------------

void put(Writer& w, bool v) {
    w.u8(v ? 1 : 0);
}

void put(Writer& w, const std::string& v) {
    w.text(v);
}

void put(Writer& w, const std::vector<std::string>& v) {
    w.u64(v.size());
    for (const auto& s : v) w.text(s);
}

// The width is written for each element type, which keeps the layout uniform. A float32 array of
// shape (2, 3) takes 1 + 8 + 8 + 16 bytes of header and 24 of data, 57 in all.
void put(Writer& w, const DataArray& a) {
    w.u8(static_cast<std::uint8_t>(a.element_type()));
    w.u64(a.dtype().text_width);
    w.u64(a.ndim());
    for (std::size_t d : a.shape()) w.u64(d);
    // Object elements are live DataValues whose memory means nothing to another process, so each
    // is written in full, recursively. Other types go out as raw memory, which both ends must lay
    // out alike.
    if (a.element_type() == ElementType::Object) {
        const DataValue* v = a.data<DataValue>();
        for (std::size_t i = 0; i < a.size(); ++i) put(w, v[i]);
    } else if (a.size() > 0) {
        w.bytes(a.raw_data(), a.nbytes());
    }
}

void put(Writer& w, const DataValue& v) {
    switch (v.kind()) {
        case ValueKind::Absent:
            w.u8(kAbsent);
            return;
        case ValueKind::Scalar: {
            const Scalar& s = v.scalar();
            w.u8(kScalar);
            w.u8(static_cast<std::uint8_t>(s.type));
            // The index tells get which alternative the payload holds, so the variant's order must
            // match the cases there.
            w.u8(static_cast<std::uint8_t>(s.value.index()));
            // Sized for the widest alternative, complex<double>, and zeroed so that shorter ones
            // leave no indeterminate bytes. Each scalar takes 19 bytes with its tag, type and
            // index.
            unsigned char payload[16] = {};
            std::visit([&payload](const auto& x) { std::memcpy(payload, &x, sizeof x); }, s.value);
            w.bytes(payload, sizeof payload);
            return;
        }
        case ValueKind::Text:
            w.u8(kText);
            w.text(v.text());
            return;
        case ValueKind::Array:
            w.u8(kArray);
            put(w, v.array());
            return;
        case ValueKind::Struct:
            w.u8(kStruct);
            put(w, v.as_struct());
            return;
        case ValueKind::List:
            w.u8(kList);
            w.u64(v.list().size());
            for (const auto& e : v.list()) put(w, e);
            return;
    }
}

void put(Writer& w, const ValueMap& m) {
    w.u64(m.size());
    for (const auto& [k, v] : m) {
        w.text(k);
        put(w, v);
    }
}

void put(Writer& w, const ArrayMap& m) {
    w.u64(m.size());
    for (const auto& [k, v] : m) {
        w.text(k);
        put(w, v);
    }
}

void put(Writer& w, const OrderedMap<ValueMap>& m) {
    w.u64(m.size());
    for (const auto& [k, v] : m) {
        w.text(k);
        put(w, v);
    }
}

// The stream has no field names, so a field added or moved here needs the same change in the
// matching get; the same goes for Hdf5Contents below.
void put(Writer& w, const ParquetDataFile& v) {
    put(w, v.variables);
    put(w, v.variable_names);
    put(w, v.meta);
}

void put(Writer& w, const Hdf5Contents& v) {
    put(w, v.quantities);
    put(w, v.attributes);
    put(w, v.groups);
    put(w, v.meta);
}

void get(Reader& r, bool& v) {
    v = r.u8() != 0;
}

void get(Reader& r, std::string& v) {
    v = r.text();
}

void get(Reader& r, std::vector<std::string>& v) {
    // Charges the string objects before reserve allocates them; their characters are charged one
    // by one in text.
    const std::size_t n = r.count(sizeof(std::string));
    v.clear();
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) v.push_back(r.text());
}

void get(Reader& r, DataArray& a) {
    const auto type = static_cast<ElementType>(r.u8());
    // Relies on Object being the last enumerator.
    if (type > ElementType::Object) throw Ended{};
    const std::uint64_t width = r.u64();
    if (type == ElementType::Text && width > (std::uint64_t{1} << 40)) throw Ended{};
    const DType dtype(type, static_cast<std::size_t>(width));
    const std::size_t ndim = r.count(sizeof(std::size_t));
    Shape shape(ndim);
    std::size_t size = 1;
    for (auto& d : shape) {
        d = static_cast<std::size_t>(r.u64());
        // A saturating product: overflow sticks at SIZE_MAX, while a zero dimension makes the
        // result 0 in whatever position it stands. With 64-bit sizes, 2^40 x 2^40 x 1 is refused,
        // but 2^40 x 2^40 x 0 is a valid empty array.
        size = d == 0 || size == 0 ? 0 : (size > SIZE_MAX / d ? SIZE_MAX : size * d);
    }
    if (size == SIZE_MAX) throw Ended{};
    if (type == ElementType::Object) {
        if (size > SIZE_MAX / sizeof(DataValue)) throw Ended{};
        r.take(size * sizeof(DataValue));
        // Built with the ordinary constructor, since get assigns to elements that must already be
        // live objects.
        DataArray out(dtype, shape);
        DataValue* v = out.data<DataValue>();
        for (std::size_t i = 0; i < size; ++i) get(r, v[i]);
        a = std::move(out);
        return;
    }
    const std::size_t item = dtype.item_size();
    // A zero item size would otherwise divide by zero.
    if (item != 0 && size > SIZE_MAX / item) throw Ended{};
    r.take(size * item);
    DataArray out = DataArray::uninitialized(dtype, shape);
    if (size > 0) r.bytes(out.raw_data(), out.nbytes());
    // `a` is replaced only once everything has arrived, so an exception leaves it as it was. The
    // map and vector overloads clear their target first and can be left partly filled.
    a = std::move(out);
}

void get(Reader& r, DataValue& v) {
    switch (r.u8()) {
        case kAbsent:
            v = DataValue();
            return;
        case kScalar: {
            Scalar s;
            s.type = static_cast<ElementType>(r.u8());
            const std::uint8_t index = r.u8();
            unsigned char payload[16];
            r.bytes(payload, sizeof payload);
            switch (index) {
                case 0: {
                    bool b = payload[0] != 0;
                    s.value = b;
                    break;
                }
                case 1: {
                    std::int64_t x;
                    // Copied rather than cast, because the payload is a plain byte array without
                    // the alignment of the target type.
                    std::memcpy(&x, payload, sizeof x);
                    s.value = x;
                    break;
                }
                case 2: {
                    std::uint64_t x;
                    std::memcpy(&x, payload, sizeof x);
                    s.value = x;
                    break;
                }
                case 3: {
                    double x;
                    std::memcpy(&x, payload, sizeof x);
                    s.value = x;
                    break;
                }
                case 4: {
                    double re, im;
                    // std::complex stores its real part first, so two 8-byte halves recover what
                    // put copied as one object.
                    std::memcpy(&re, payload, 8);
                    std::memcpy(&im, payload + 8, 8);
                    s.value = std::complex<double>(re, im);
                    break;
                }
                default:
                    throw Ended{};
            }
            v = DataValue(s);
            return;
        }
        case kText:
            v = DataValue(r.text());
            return;
        case kArray: {
            DataArray a;
            get(r, a);
            v = DataValue(std::move(a));
            return;
        }
        case kStruct: {
            ValueMap m;
            get(r, m);
            v = DataValue(std::move(m));
            return;
        }
        case kList: {
            const std::size_t n = r.count(sizeof(DataValue));
            DataValue::List l(n);
            for (auto& e : l) get(r, e);
            v = DataValue(std::move(l));
            return;
        }
        default:
            throw Ended{};
    }
}

void get(Reader& r, ValueMap& m) {
    // Charges the fixed size of each key and value up front; their contents draw on the same
    // budget as they are read, so nesting cannot get round it.
    const std::size_t n = r.count(sizeof(DataValue) + sizeof(std::string));
    m.clear();
    for (std::size_t i = 0; i < n; ++i) {
        std::string k = r.text();
        DataValue v;
        get(r, v);
        m.set(std::move(k), std::move(v));
    }
}

void get(Reader& r, ArrayMap& m) {
    const std::size_t n = r.count(sizeof(DataArray) + sizeof(std::string));
    m.clear();
    for (std::size_t i = 0; i < n; ++i) {
        std::string k = r.text();
        DataArray a;
        get(r, a);
        m.set(std::move(k), std::move(a));
    }
}

void get(Reader& r, OrderedMap<ValueMap>& m) {
    const std::size_t n = r.count(sizeof(ValueMap) + sizeof(std::string));
    m.clear();
    for (std::size_t i = 0; i < n; ++i) {
        std::string k = r.text();
        ValueMap v;
        get(r, v);
        m.set(std::move(k), std::move(v));
    }
}

// Reads in the order put wrote.
void get(Reader& r, ParquetDataFile& v) {
    get(r, v.variables);
    get(r, v.variable_names);
    get(r, v.meta);
}

void get(Reader& r, Hdf5Contents& v) {
    get(r, v.quantities);
    get(r, v.attributes);
    get(r, v.groups);
    get(r, v.meta);
}

}  // namespace Quarnel::wire
