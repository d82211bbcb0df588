#include "render/zint_symbol.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "labels/errors.h"
#include "platform/per_thread.h"

namespace labels::zint {

namespace {

// The input fields of a symbol come first, up to `text`, the first of its
// output: zint's header orders them so.
constexpr std::size_t INPUT_BYTES = offsetof(zint_symbol, text);

// Symbols given back on one thread, cleared, their input fields reset.
class Spares {
public:
    ~Spares() {
        for (std::size_t i = 0; i < count_; ++i) ZBarcode_Delete(kept_[i]);
    }
    zint_symbol* take() { return count_ ? kept_[--count_] : nullptr; }
    // Keeps `s` if there is room; false if not.
    bool keep(zint_symbol* s) {
        if (count_ == kept_.size()) return false;
        kept_[count_++] = s;
        return true;
    }

private:
    std::array<zint_symbol*, 4> kept_{};  // a label makes two or three
    std::size_t count_ = 0;
};

platform::PerThread<Spares> spares;

// The input fields as ZBarcode_Create sets them; null if it could not.
const unsigned char* new_inputs() {
    static const std::array<unsigned char, INPUT_BYTES> inputs = [] {
        std::array<unsigned char, INPUT_BYTES> a{};
        zint_symbol* s = ZBarcode_Create();
        if (s) std::memcpy(a.data(), s, INPUT_BYTES);
        ZBarcode_Delete(s);
        return a;
    }();
    return inputs.data();
}

}  // namespace

void SymbolDeleter::operator()(zint_symbol* s) const {
    if (!s) return;
    // One that failed or warned may hold rows beyond those it counts, which
    // clearing leaves; it goes.
    if (s->errtxt[0] != '\0') {
        ZBarcode_Delete(s);
        return;
    }
    ZBarcode_Clear(s);  // the output: the rows used, the text, the buffers
    std::memcpy(static_cast<void*>(s), new_inputs(), INPUT_BYTES);
    s->fgcolor = s->fgcolour;  // the copied pointers point into the symbol they came from
    s->bgcolor = s->bgcolour;
    if (!spares.get().keep(s)) ZBarcode_Delete(s);
}

Symbol make_symbol(int symbology, std::string_view name) {
    Symbol sym(spares.get().take());
    if (!sym) sym.reset(ZBarcode_Create());
    if (!sym) throw RenderError("cannot create the " + std::string(name) + " symbol");
    sym->symbology = symbology;
    return sym;
}

void carry_utf8(zint_symbol& sym, std::string_view value) {
    sym.input_mode = DATA_MODE;
    bool ascii = true;
    for (char ch : value) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (!ascii) sym.eci = 26;
}

int encode(zint_symbol& sym, std::string_view data) {
    return ZBarcode_Encode(&sym, reinterpret_cast<const unsigned char*>(data.data()),
                           static_cast<int>(data.size()));
}

int encode_vector(zint_symbol& sym, std::string_view data) {
    return ZBarcode_Encode_and_Buffer_Vector(&sym, reinterpret_cast<const unsigned char*>(data.data()),
                                             static_cast<int>(data.size()), 0);
}

}  // namespace labels::zint
