#include <gtest/gtest.h>
#include <zint.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/qr.h"
#include "render/qr_mask.h"

using namespace labels;
using namespace labels::detail;

namespace {

struct SymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// zint's own symbol for `value`, set up as encode_qr sets it up; `mask` -1
// leaves the choice to zint, `version` 0 the smallest that fits.
QrMatrix zint_symbol_of(const std::string& value, int level, int mask = -1, int version = 0) {
    std::unique_ptr<zint_symbol, SymbolDeleter> sym(ZBarcode_Create());
    sym->symbology = BARCODE_QRCODE;
    sym->option_1 = level;
    sym->option_2 = version;
    if (mask >= 0) sym->option_3 = (mask + 1) << 8;
    sym->input_mode = DATA_MODE;
    bool ascii = true;
    for (char ch : value) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
    if (!ascii) sym->eci = 26;
    int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(value.data()),
                             static_cast<int>(value.size()));
    EXPECT_LT(rc, ZINT_ERROR) << sym->errtxt;
    QrMatrix m;
    m.size = sym->width;
    m.dark.resize(static_cast<std::size_t>(m.size) * m.size);
    for (int r = 0; r < m.size; ++r) {
        for (int c = 0; c < m.size; ++c) {
            m.dark[static_cast<std::size_t>(r) * m.size + c] = (sym->encoded_data[r][c >> 3] >> (c & 7)) & 1;
        }
    }
    return m;
}

QrRows rows_of(const QrMatrix& m) {
    QrRows rows;
    rows.size = m.size;
    for (int r = 0; r < m.size; ++r) {
        for (int c = 0; c < m.size; ++c) rows.row[r] |= std::uint64_t{m.at(r, c)} << c;
    }
    return rows;
}

bool mask_choice_reproduced() { return ZBarcode_Version() / 100 == 211; }

// A deterministic corpus: numeric, alphanumeric, printable ASCII, raw bytes
// and UTF-8 text of 1-200 characters at all four levels, and values shaped
// like the benchmark label's URL.
struct Value {
    std::string text;
    int level;
};

std::vector<Value> corpus() {
    std::mt19937 rng(20261221);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const std::string alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    const char* const words[] = {"Caf\xC3\xA9",
                                 "cr\xC3\xA8me",
                                 "\xC3\x98l",
                                 "Gr\xC3\xBCner",
                                 "\xC5\xBBurek",
                                 "\xE6\x97\xA5\xE6\x9C\xAC",
                                 "\xCE\xB1\xCE\xB2\xCE\xB3",
                                 "Tee",
                                 "1kg",
                                 "\xF0\x9F\x8D\xB5",
                                 " ",
                                 "-",
                                 "Lot 42"};
    std::vector<Value> out;
    for (int i = 0; i < 8000; ++i) {
        const int level = 1 + i % 4;
        const std::size_t len = 1 + pick(200);
        std::string s;
        switch ((i / 4) % 5) {
            case 0:
                while (s.size() < len) s += static_cast<char>('0' + pick(10));
                break;
            case 1:
                while (s.size() < len) s += alnum[pick(alnum.size())];
                break;
            case 2:
                while (s.size() < len) s += static_cast<char>(32 + pick(95));
                break;
            case 3:
                while (s.size() < len) s += static_cast<char>(pick(256));
                break;
            default:
                while (s.size() < len) s += words[pick(std::size(words))];
                break;
        }
        out.push_back({s, level});
    }
    for (int i = 0; i < 2000; ++i) {
        char lot[16];
        std::snprintf(lot, sizeof lot, "LOT%02d%02d%c", 20 + static_cast<int>(pick(8)),
                      1 + static_cast<int>(pick(12)), static_cast<char>('A' + pick(26)));
        char code[16];
        std::snprintf(code, sizeof code, "PRD-%06d", static_cast<int>(pick(1000000)));
        out.push_back(
            {std::string("https://example.com/p/") + code + "?lot=" + lot, i % 8 == 0 ? 1 + i / 8 % 4 : 2});
    }
    return out;
}

}  // namespace

// Every version's function-pattern map and format information: switching a
// symbol zint encoded at mask 0 to mask m gives zint's symbol at mask m.
TEST(QrMask, RemaskingReproducesZintsFixedMaskSymbols) {
    for (int version = 1; version <= 40; ++version) {
        const int level = 1 + version % 4;
        const std::string value = "QR version " + std::to_string(version);
        const QrMatrix base = zint_symbol_of(value, level, 0, version);
        ASSERT_EQ(base.size, 17 + 4 * version);
        for (int mask = 0; mask < 8; ++mask) {
            const QrMatrix want = zint_symbol_of(value, level, mask, version);
            std::vector<std::uint8_t> got = base.dark;
            qr_remask(got, base.size, level, 0, mask);
            EXPECT_EQ(got, want.dark) << "version " << version << " mask " << mask;
        }
    }
}

// The word-wise penalties equal the plain ones, mask for mask.
TEST(QrMask, WordPenaltiesEqualThePlainOnes) {
    const std::vector<Value> values = corpus();
    int checked = 0;
    for (std::size_t i = 0; i < values.size(); i += 7) {
        const Value& v = values[i];
        const QrMatrix m = zint_symbol_of(v.text, v.level, 3);
        if (m.size > QR_WORD_MAX_SIZE) continue;
        const std::array<int, 8> fast = qr_mask_penalties(rows_of(m), v.level, 3);
        for (int mask = 0; mask < 8; ++mask) {
            std::vector<std::uint8_t> d = m.dark;
            qr_remask(d, m.size, v.level, 3, mask);
            ASSERT_EQ(fast[mask], qr_penalty(d, m.size)) << "value " << i << " mask " << mask;
        }
        ++checked;
    }
    EXPECT_GT(checked, 1000);
}

// zint's automatic choice stays the reference: encode_qr's symbol equals
// it module for module over the whole corpus, versions 1 to 40.
TEST(QrMask, EncoderMatchesZintsAutomaticChoice) {
    std::vector<Value> values = corpus();
    for (int version : {12, 15, 20, 27, 33, 40}) {
        std::string s;
        while (static_cast<int>(s.size()) < 40 * version)
            s += "Mask choice " + std::to_string(s.size()) + "; ";
        values.push_back({s, 1 + version % 4});
    }
    int versions[41] = {};
    int mismatches = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const Value& v = values[i];
        const QrMatrix want = zint_symbol_of(v.text, v.level);
        const QrMatrix got = encode_qr(v.text, static_cast<QrLevel>(v.level));
        ASSERT_EQ(got.size, want.size) << "value " << i;
        if (got.dark != want.dark && ++mismatches <= 5)
            ADD_FAILURE() << "value " << i << " level " << v.level;
        ++versions[(got.size - 17) / 4];
    }
    EXPECT_EQ(mismatches, 0);
    for (int version = 1; version <= 11; ++version) EXPECT_GT(versions[version], 50) << "version " << version;
}

// The word-wise choice on its own, from every starting mask.
TEST(QrMask, ChoiceIsIndependentOfTheEncodedMask) {
    if (!mask_choice_reproduced())
        GTEST_SKIP() << "zint " << ZBarcode_Version() << " chooses masks its own way";
    const std::vector<Value> values = corpus();
    for (std::size_t i = 0; i < values.size(); i += 97) {
        const Value& v = values[i];
        const QrMatrix want = zint_symbol_of(v.text, v.level);
        if (want.size > QR_WORD_MAX_SIZE) continue;
        for (int mask = 0; mask < 8; ++mask) {
            QrRows rows = rows_of(zint_symbol_of(v.text, v.level, mask));
            qr_choose_mask(rows, v.level, mask);
            EXPECT_EQ(rows.row, rows_of(want).row) << "value " << i << " from mask " << mask;
            std::vector<std::uint8_t> d = zint_symbol_of(v.text, v.level, mask).dark;
            qr_choose_mask(d, want.size, v.level, mask);
            EXPECT_EQ(d, want.dark) << "value " << i << " from mask " << mask << " (plain)";
        }
    }
}
