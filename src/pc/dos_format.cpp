/*
 * Walks a format string once, passing literal runs straight to the sink and turning each
 * conversion into a parsed Spec, then a body with an optional prefix, then a padded field. One
 * argument list is shared by pointer between the parsing and the conversion step, so arguments are
 * consumed strictly in format order. All output goes through one counting wrapper, whose total
 * becomes the return value.
 */
#include "pc/dos_format.h"

#include <cstdint>
#include <cstring>

namespace pc {

namespace {

// A negative precision means none was given, which differs from an explicit 0. A negative value
// taken through '*' therefore also counts as none.
struct Spec {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    int width = 0;
    int precision = -1;
    bool wide = false;  // 'l'
};

class Out {
public:
    explicit Out(FormatSink& sink) : sink_(sink) {}
    void put(char c) { put(&c, 1); }
    void put(const char* s, size_t n) {
        sink_.put(s, n);
        count_ += static_cast<int>(n);
    }
    void pad(char c, int n) {
        for (int i = 0; i < n; ++i) put(c);
    }
    int count() const { return count_; }

private:
    FormatSink& sink_;
    int count_ = 0;
};

// The body comes with its length and need not be terminated. Zeros go between prefix and body,
// spaces outside both: "%05d" of -42 has fill 5 - 3 = 2 and gives "-0042". Left alignment
// overrides zero padding, and a field wider than its width gives a negative fill, which pads
// nothing.
void emitField(Out& out, const Spec& spec, const char* prefix, const char* body, size_t bodyLen) {
    const size_t prefixLen = std::strlen(prefix);
    const int fill = spec.width - static_cast<int>(prefixLen + bodyLen);
    if (!spec.left && !spec.zero) out.pad(' ', fill);
    out.put(prefix, prefixLen);
    if (!spec.left && spec.zero) out.pad('0', fill);
    out.put(body, bodyLen);
    if (spec.left) out.pad(' ', fill);
}

// The digits of magnitude in Base, lowest first; their count. Base is a constant, so the
// division compiles to a multiplication (a download prints its line count at every line).
template <unsigned Base>
size_t digitsOf(unsigned long magnitude, const char* alphabet, char* digits, size_t room) {
    size_t n = 0;
    // Testing after the first digit makes a magnitude of 0 yield "0" instead of nothing.
    do {
        digits[n++] = alphabet[magnitude % Base];
        magnitude /= Base;
    } while (magnitude != 0 && n < room);
    return n;
}

void emitInteger(Out& out, const Spec& spec, char conv, unsigned long magnitude, bool negative) {
    char digits[24];
    size_t n = 0;
    const unsigned base = (conv == 'x' || conv == 'X') ? 16 : (conv == 'o' ? 8 : 10);
    const char* alphabet = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    switch (base) {
        case 16: n = digitsOf<16>(magnitude, alphabet, digits, sizeof digits); break;
        case 8: n = digitsOf<8>(magnitude, alphabet, digits, sizeof digits); break;
        default: n = digitsOf<10>(magnitude, alphabet, digits, sizeof digits); break;
    }
    // An explicit precision of 0 prints the value 0 with no digits at all; width and sign still
    // apply.
    if (spec.precision == 0 && n == 1 && digits[0] == '0') n = 0;
    char body[48];
    size_t len = 0;
    // Precision is a minimum digit count: "%.4d" of 42 has n = 2, so two zeros precede it, giving
    // "0042". The cap of 24 zeros plus at most 24 digits keeps within body's 48 bytes.
    for (int i = static_cast<int>(n); i < spec.precision && len < 24; ++i) body[len++] = '0';
    while (n > 0) body[len++] = digits[--n];
    const char* prefix = "";
    if (negative) prefix = "-";
    else if (spec.plus && (conv == 'd' || conv == 'i')) prefix = "+";
    else if (spec.space && (conv == 'd' || conv == 'i')) prefix = " ";
    else if (spec.alt && base == 16 && len > 0) prefix = conv == 'X' ? "0X" : "0x";
    Spec s = spec;
    // A precision switches off zero padding, so "%06.3d" of 5 gives three spaces and "005".
    if (spec.precision >= 0) s.zero = false;
    emitField(out, s, prefix, body, len);
}

// The flags, width, precision and length of a conversion, from just after its '%'; returns
// where the conversion character stands. A '*' takes its number from the arguments.
const char* readSpec(const char* p, Spec& spec, va_list* args) {
    // A leading 0 is taken here as a flag, so in "%05d" the width that follows is 5.
    for (;; ++p) {
        if (*p == '-') spec.left = true;
        else if (*p == '0') spec.zero = true;
        else if (*p == '+') spec.plus = true;
        else if (*p == ' ') spec.space = true;
        else if (*p == '#') spec.alt = true;
        else break;
    }
    if (*p == '*') {
        spec.width = va_arg(*args, int);
        // A negative width from the arguments means left alignment in its absolute width.
        if (spec.width < 0) {
            spec.left = true;
            spec.width = -spec.width;
        }
        ++p;
    } else {
        while (*p >= '0' && *p <= '9') spec.width = spec.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
        ++p;
        // A point with no digits after it counts as precision 0.
        spec.precision = 0;
        if (*p == '*') {
            spec.precision = va_arg(*args, int);
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') spec.precision = spec.precision * 10 + (*p++ - '0');
        }
    }
    while (*p == 'h' || *p == 'l') {
        if (*p == 'l') spec.wide = true;
        ++p;
    }
    return p;
}

// One conversion with its argument: integers of 16 bits unless 'l' says 32, as the DOS
// compiler's int is.
void emitConversion(Out& out, const Spec& spec, char conv, va_list* args) {
    switch (conv) {
        case 'd':
        case 'i': {
            // Without 'l' only the low 16 bits count, so 40000 prints as -25536.
            long v = spec.wide ? va_arg(*args, long) : static_cast<int16_t>(va_arg(*args, int));
            const bool negative = v < 0;
            // Negating in unsigned arithmetic also handles the most negative long, whose magnitude
            // no long can hold.
            const unsigned long magnitude =
                negative ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
            emitInteger(out, spec, 'd', magnitude, negative);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            unsigned long v = spec.wide ? va_arg(*args, unsigned long)
                                        : static_cast<uint16_t>(va_arg(*args, unsigned));
            emitInteger(out, spec, conv, v, false);
            break;
        }
        case 'c': {
            const char c = static_cast<char>(va_arg(*args, int));
            Spec s = spec;
            s.zero = false;
            // The explicit length lets a zero character through as one byte of output.
            emitField(out, s, "", &c, 1);
            break;
        }
        case 's': {
            const char* s = va_arg(*args, const char*);
            if (s == nullptr) s = "(null)";
            size_t len = std::strlen(s);
            // Precision only shortens the output; the length is measured first, so the string
            // needs its terminator even with "%.3s".
            if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < len)
                len = static_cast<size_t>(spec.precision);
            Spec f = spec;
            f.zero = false;
            emitField(out, f, "", s, len);
            break;
        }
        case '%': out.put('%'); break;
        // No argument is consumed here, so the next conversion takes the one that was waiting.
        // Flags and width are dropped: "%5q" prints "%q".
        default:
            // An unknown conversion is printed as it stands.
            out.put('%');
            out.put(conv);
            break;
    }
}

}  // namespace

int formatDos(FormatSink& sink, const char* format, va_list args) {
    Out out(sink);
    // A copy that the steps can take arguments from, one after the other.
    va_list rest;
    // Where va_list is an array type, the parameter has decayed to a pointer and its address is no
    // va_list*; the address of this local is.
    va_copy(rest, args);
    const char* p = format;
    while (*p != '\0') {
        if (*p != '%') {
            const char* start = p;
            while (*p != '\0' && *p != '%') ++p;
            out.put(start, static_cast<size_t>(p - start));
            continue;
        }
        Spec spec;
        p = readSpec(p + 1, spec, &rest);
        const char conv = *p;
        // A format that ends inside a conversion, as "50%" does, prints only what came before it;
        // stopping here keeps p from stepping past the terminator.
        if (conv == '\0') break;
        ++p;
        emitConversion(out, spec, conv, &rest);
    }
    va_end(rest);
    return out.count();
}

}  // namespace pc
