#include "pdf/document.h"

#include <libdeflate.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <random>
#include <system_error>
#include <unordered_map>

#include "platform/parallel.h"
#include "platform/platform.h"
#include "utf8.h"

namespace pdf {

namespace fs = std::filesystem;

namespace {

constexpr double PI = 3.14159265358979323846;

// Fixed object numbers; all others are numbered in the order they are written.
constexpr std::uint32_t CATALOG_OBJ = 1;
constexpr std::uint32_t PAGES_OBJ = 2;
constexpr std::uint32_t INFO_OBJ = 3;
constexpr std::uint32_t FIRST_FONT_OBJ = 4;
constexpr std::uint32_t FIRST_DYNAMIC_OBJ = FIRST_FONT_OBJ + STANDARD_FONT_COUNT;

// Level 4 of libdeflate: measured on a label page of 7 KB, 28 us against
// 69 us at level 6 for 3 % more bytes.
constexpr int DEFLATE_LEVEL = 4;
constexpr std::size_t FILE_BUFFER = 1 << 20;
constexpr std::size_t PAGE_BATCH = 256;  // ended pages compressed together

void check_finite(double v) {
    if (!std::isfinite(v)) throw Error("cannot write a number that is not finite");
}

// Appends v with at most `decimals` digits after the point, without trailing
// zeros, and "0" for values that round to zero. Rounds half away from zero.
void append_number(std::string& out, double v, int decimals = 3) {
    check_finite(v);
    static constexpr long long SCALE[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    const long long scale = SCALE[decimals];
    if (std::fabs(v) < 9e15 / static_cast<double>(scale)) {
        long long n = std::llround(v * static_cast<double>(scale));
        char buf[32];
        char* end = buf + sizeof buf;
        char* p = end;
        bool negative = n < 0;
        unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
        unsigned long long whole = u / static_cast<unsigned long long>(scale);
        unsigned long long frac = u % static_cast<unsigned long long>(scale);
        if (frac) {
            int digits = decimals;
            while (frac % 10 == 0) {
                frac /= 10;
                --digits;
            }
            for (int i = 0; i < digits; ++i) {
                *--p = static_cast<char>('0' + frac % 10);
                frac /= 10;
            }
            *--p = '.';
        }
        do {
            *--p = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole);
        if (negative && u != 0) *--p = '-';
        out.append(p, end);
        return;
    }
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    char* end = res.ptr;
    char* dot = std::find(buf, end, '.');
    if (dot != end) {
        while (end > dot && (end[-1] == '0')) --end;
        if (end == dot + 1) end = dot;
    }
    out.append(buf, end);
}

void append_int(std::string& out, long long v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// "q w 0 0 h x y cm": saves the state and maps the unit square onto a box.
void append_box_matrix(std::string& out, double x, double y, double w, double h) {
    out.append("q ");
    append_number(out, w, 4);
    out.append(" 0 0 ");
    append_number(out, h, 4);
    out.push_back(' ');
    append_number(out, x, 4);
    out.push_back(' ');
    append_number(out, y, 4);
}

// A literal string of bytes: ( ) and \ escaped, line ends as escapes so
// readers never normalise them.
void append_literal(std::string& out, std::string_view bytes) {
    out.push_back('(');
    for (char ch : bytes) {
        switch (ch) {
            case '(': out.append("\\("); break;
            case ')': out.append("\\)"); break;
            case '\\': out.append("\\\\"); break;
            case '\r': out.append("\\r"); break;
            case '\n': out.append("\\n"); break;
            default: out.push_back(ch);
        }
    }
    out.push_back(')');
}

// A text string (document metadata): PDFDocEncoding when every character has
// a code there that agrees with Latin-1, otherwise UTF-16BE with a byte-order mark.
void append_text_string(std::string& out, std::string_view utf8) {
    std::u32string cps;
    for (std::size_t pos = 0; pos < utf8.size();) cps.push_back(detail::next_code_point(utf8, pos));
    bool latin = std::all_of(cps.begin(), cps.end(), [](char32_t c) {
        return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFF && c != 0xAD);
    });
    if (latin) {
        std::string bytes;
        for (char32_t c : cps) bytes.push_back(static_cast<char>(c));
        append_literal(out, bytes);
        return;
    }
    static constexpr char HEX[] = "0123456789ABCDEF";
    auto unit = [&](unsigned u) {
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HEX[(u >> shift) & 0xF]);
    };
    out.append("<FEFF");
    for (char32_t c : cps) {
        if (c >= 0x10000) {
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        } else {
            unit(c);
        }
    }
    out.push_back('>');
}

std::string random_suffix() {
    std::random_device rd;
    std::uniform_int_distribution<unsigned> dist;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", dist(rd));
    return buf;
}

std::string date_string(const platform::LocalTime& t) {
    char buf[40];
    int off = t.utc_offset_min;
    char sign = off < 0 ? '-' : '+';
    off = std::abs(off);
    std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d%c%02d'%02d'", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, sign, off / 60, off % 60);
    return buf;
}

// A file written sequentially; every write failure is remembered and
// reported when the file is finished.
class OutFile {
public:
    OutFile() = default;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile() { discard(); }

    bool create(const fs::path& path) {
        file_ = platform::create_new_file(path);
        if (!file_) return false;
        path_ = path;
        std::setvbuf(file_, nullptr, _IOFBF, FILE_BUFFER);
        return true;
    }
    void write(std::string_view data) { write(data.data(), data.size()); }
    void write(const void* data, std::size_t size) {
        if (size && std::fwrite(data, 1, size, file_) != size) failed_ = true;
        offset_ += size;
    }
    std::uint64_t offset() const { return offset_; }
    const fs::path& path() const { return path_; }
    bool is_open() const { return file_ != nullptr; }

    // Flushes and closes; false if anything failed since creation.
    bool close() {
        if (!file_) return !failed_;
        if (std::fclose(file_) != 0) failed_ = true;
        file_ = nullptr;
        return !failed_;
    }
    // Flushes and rewinds for reading the content back.
    bool rewind_for_reading() {
        if (std::fflush(file_) != 0) failed_ = true;
        std::rewind(file_);
        return !failed_;
    }
    std::FILE* handle() { return file_; }
    void discard() {
        if (file_) {
            std::fclose(file_);
            file_ = nullptr;
        }
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove(path_, ec);
            path_.clear();
        }
    }
    void forget_path() { path_.clear(); }

private:
    std::FILE* file_ = nullptr;
    fs::path path_;
    std::uint64_t offset_ = 0;
    bool failed_ = false;
};

}  // namespace

struct Document::Impl {
    OutFile body;   // the document as it grows
    OutFile xref;   // cross-reference lines of the numbered objects, in order
    OutFile kids;   // page object references, in page order
    std::uint32_t next_obj = FIRST_DYNAMIC_OBJ;    // next number to hand out
    std::uint32_t next_write = FIRST_DYNAMIC_OBJ;  // next number to be written
    std::uint64_t fixed_offsets[FIRST_DYNAMIC_OBJ] = {};
    std::uint32_t fonts_used = 0;
    std::unordered_map<const Image*, ImageObjects> images;
    std::vector<libdeflate_compressor*> compressors;  // one per worker slot
    std::vector<std::uint8_t> packed;  // compression output, reused
    std::string scratch;               // object headers, reused
    bool beside_output = false;        // the temporary file lies in the output's folder
    std::unique_ptr<platform::WorkerPool> pool;

    // Ended pages not yet written: compressed together, then written in order.
    struct PendingPage {
        std::uint32_t contents_id = 0;
        std::uint32_t page_id = 0;
        std::string content;
        std::string page_dict;
        std::vector<std::uint8_t> packed;
    };
    std::vector<PendingPage> pending;
    std::size_t pending_used = 0;

    libdeflate_compressor* compressor(unsigned slot) {
        if (compressors.size() <= slot) compressors.resize(slot + 1, nullptr);
        if (!compressors[slot]) {
            compressors[slot] = libdeflate_alloc_compressor(DEFLATE_LEVEL);
            if (!compressors[slot]) throw Error("cannot allocate the Flate compressor");
        }
        return compressors[slot];
    }

    // Writes the header of object `id`, which must be the next to be written.
    void begin_object(std::uint32_t id) {
        if (id != next_write) throw Error("internal: objects written out of order");
        ++next_write;
        char line[24];
        std::snprintf(line, sizeof line, "%010llu 00000 n\r\n",
                      static_cast<unsigned long long>(body.offset()));
        xref.write(line, 20);
        scratch.clear();
        append_int(scratch, id);
        scratch.append(" 0 obj\n");
        body.write(scratch);
    }

    void begin_fixed_object(std::uint32_t id) {
        fixed_offsets[id] = body.offset();
        scratch.clear();
        append_int(scratch, id);
        scratch.append(" 0 obj\n");
        body.write(scratch);
    }

    static std::size_t deflate_into(libdeflate_compressor* c, const void* data, std::size_t size,
                                    std::vector<std::uint8_t>& out) {
        out.resize(libdeflate_zlib_compress_bound(c, size));
        std::size_t n = libdeflate_zlib_compress(c, data, size, out.data(), out.size());
        if (n == 0) throw Error("Flate compression failed");
        out.resize(n);
        return n;
    }

    void write_stream_body(std::uint32_t id, std::string_view dict, std::span<const std::uint8_t> payload, bool flate) {
        begin_object(id);
        std::string head = "<< ";
        head.append(dict);
        if (flate) head.append(" /Filter /FlateDecode");
        head.append(" /Length ");
        append_int(head, static_cast<long long>(payload.size()));
        head.append(" >>\nstream\n");
        body.write(head);
        body.write(payload.data(), payload.size());
        body.write("\nendstream\nendobj\n");
    }

    // Writes a stream object now, after every pending page; `dict` holds
    // the dictionary entries without /Length; `flate` compresses the data.
    std::uint32_t write_stream(std::string_view dict, const void* data, std::size_t size, bool flate) {
        flush_all();
        std::span<const std::uint8_t> payload(static_cast<const std::uint8_t*>(data), size);
        if (flate) {
            deflate_into(compressor(0), data, size, packed);
            payload = packed;
        }
        std::uint32_t id = next_obj++;
        write_stream_body(id, dict, payload, flate);
        return id;
    }

    // Pages are compressed in batches: while one batch is compressed on the
    // worker threads, the next is drawn; batches are written in page order.
    std::vector<PendingPage> in_flight;
    std::size_t in_flight_used = 0;
    std::vector<std::exception_ptr> in_flight_errors;

    void compress_task(std::size_t i, unsigned slot) {
        try {
            PendingPage& p = in_flight[i];
            deflate_into(compressors[slot], p.content.data(), p.content.size(), p.packed);
        } catch (...) {
            in_flight_errors[i] = std::current_exception();
        }
    }

    // Hands the pending pages to the workers and returns.
    void start_compress() {
        finish_in_flight();
        if (pending_used == 0) return;
        unsigned threads = pool ? pool->threads() : 1;
        for (unsigned slot = 0; slot < threads; ++slot) compressor(slot);
        in_flight.swap(pending);
        in_flight_used = pending_used;
        pending_used = 0;
        in_flight_errors.assign(in_flight_used, nullptr);
        if (pool) {
            pool->start(in_flight_used, [this](std::size_t i, unsigned slot) { compress_task(i, slot); });
        } else {
            for (std::size_t i = 0; i < in_flight_used; ++i) compress_task(i, 0);
        }
    }

    // Waits for the batch being compressed and writes it.
    void finish_in_flight() {
        if (in_flight_used == 0) return;
        if (pool) pool->wait();
        for (std::size_t i = 0; i < in_flight_used; ++i) {
            if (in_flight_errors[i]) {
                in_flight_used = 0;
                std::rethrow_exception(in_flight_errors[i]);
            }
        }
        std::string ref;
        for (std::size_t i = 0; i < in_flight_used; ++i) {
            PendingPage& p = in_flight[i];
            write_stream_body(p.contents_id, "", p.packed, true);
            begin_object(p.page_id);
            body.write(p.page_dict);
            ref.clear();
            append_int(ref, p.page_id);
            ref.append(" 0 R\n");
            kids.write(ref);
            p.content.clear();
        }
        in_flight_used = 0;
    }

    // Writes every ended page.
    void flush_all() {
        start_compress();
        finish_in_flight();
    }

    ~Impl() {
        if (pool) pool->wait();
        for (auto* c : compressors) {
            if (c) libdeflate_free_compressor(c);
        }
    }
};

// ---------------------------------------------------------------- Canvas

void Canvas::touch() { dirty_ = true; }

void Canvas::set_font(StandardFont font, double size_pt) {
    check_finite(size_pt);
    font_ = font;
    font_size_ = size_pt;
}

void Canvas::use_font(StandardFont font) {
    fonts_used_ |= 1u << static_cast<int>(font);
}

void Canvas::draw_text(double x_pt, double y_pt, std::string_view utf8) {
    draw_winansi(x_pt, y_pt, winansi_from_utf8(utf8));
}

void Canvas::draw_winansi(double x_pt, double y_pt, std::string_view winansi) {
    touch();
    use_font(font_);
    content_.append("BT /F");
    append_int(content_, static_cast<int>(font_) + 1);
    content_.push_back(' ');
    append_number(content_, font_size_);
    content_.append(" Tf ");
    append_number(content_, x_pt);
    content_.push_back(' ');
    append_number(content_, y_pt);
    content_.append(" Td ");
    append_literal(content_, winansi);
    content_.append(" Tj ET\n");
}

void Canvas::draw_image(const std::shared_ptr<const Image>& image, double x_pt, double y_pt,
                        double width_pt, double height_pt, bool keep_aspect, Mask mask) {
    if (!image) throw Error("no picture to draw");
    check_finite(x_pt);
    check_finite(y_pt);
    check_finite(width_pt);
    check_finite(height_pt);
    if (keep_aspect && image->width > 0 && image->height > 0) {
        double scale = std::min(width_pt / image->width, height_pt / image->height);
        double w = image->width * scale;
        double h = image->height * scale;
        x_pt += (width_pt - w) / 2;
        y_pt += (height_pt - h) / 2;
        width_pt = w;
        height_pt = h;
    }
    std::uint32_t id = doc_.image_object(image, mask);
    touch();
    if (std::find(xobjects_used_.begin(), xobjects_used_.end(), id) == xobjects_used_.end()) {
        xobjects_used_.push_back(id);
    }
    append_box_matrix(content_, x_pt, y_pt, width_pt, height_pt);
    content_.append(" cm /Im");
    append_int(content_, id);
    content_.append(" Do Q\n");
}

void Canvas::draw_inline_grey(const std::uint8_t* pixels, int width_px, int height_px, double x_pt,
                              double y_pt, double width_pt, double height_pt) {
    if (width_px <= 0 || height_px <= 0) throw Error("an inline image needs at least one pixel");
    touch();
    append_box_matrix(content_, x_pt, y_pt, width_pt, height_pt);
    content_.append(" cm BI /W ");
    append_int(content_, width_px);
    content_.append(" /H ");
    append_int(content_, height_px);
    content_.append(" /CS /G /BPC 8 ID ");
    content_.append(reinterpret_cast<const char*>(pixels),
                    static_cast<std::size_t>(width_px) * static_cast<std::size_t>(height_px));
    content_.append("\nEI Q\n");
}

void Canvas::fill_rect(const Rect& rect) { fill_rects({&rect, 1}); }

void Canvas::fill_rects(std::span<const Rect> rects) {
    if (rects.empty()) return;
    touch();
    for (const Rect& r : rects) {
        append_number(content_, r.x);
        content_.push_back(' ');
        append_number(content_, r.y);
        content_.push_back(' ');
        append_number(content_, r.width);
        content_.push_back(' ');
        append_number(content_, r.height);
        content_.append(" re\n");
    }
    content_.append("f\n");
}

void Canvas::save_state() {
    touch();
    saved_.push_back({font_, font_size_});
    content_.append("q\n");
}

void Canvas::restore_state() {
    if (saved_.empty()) throw Error("restore_state without a matching save_state");
    font_ = saved_.back().font;
    font_size_ = saved_.back().font_size;
    saved_.pop_back();
    content_.append("Q\n");
}

void Canvas::translate(double dx_pt, double dy_pt) {
    touch();
    content_.append("1 0 0 1 ");
    append_number(content_, dx_pt, 4);
    content_.push_back(' ');
    append_number(content_, dy_pt, 4);
    content_.append(" cm\n");
}

void Canvas::rotate(double angle_deg) {
    check_finite(angle_deg);
    touch();
    double a = std::fmod(angle_deg, 360.0);
    if (a < 0) a += 360.0;
    double c;
    double s;
    // Right angles exactly, so turned frames carry no rounding noise.
    if (a == 0) {
        c = 1; s = 0;
    } else if (a == 90) {
        c = 0; s = 1;
    } else if (a == 180) {
        c = -1; s = 0;
    } else if (a == 270) {
        c = 0; s = -1;
    } else {
        c = std::cos(a * PI / 180.0);
        s = std::sin(a * PI / 180.0);
    }
    append_number(content_, c, 6);
    content_.push_back(' ');
    append_number(content_, s, 6);
    content_.push_back(' ');
    append_number(content_, -s, 6);
    content_.push_back(' ');
    append_number(content_, c, 6);
    content_.append(" 0 0 cm\n");
}

// -------------------------------------------------------------- Document

Document::Document(fs::path output, double width_pt, double height_pt)
    : impl_(std::make_unique<Impl>()),
      output_(std::move(output)),
      width_pt_(width_pt),
      height_pt_(height_pt),
      canvas_(*this) {
    if (!(std::isfinite(width_pt) && width_pt > 0 && std::isfinite(height_pt) && height_pt > 0)) {
        throw Error("page size must be positive, got " + std::to_string(width_pt) + " x " +
                    std::to_string(height_pt) + " pt");
    }
    // The temporary file goes beside the output so that save() can rename
    // it into place; where that folder cannot take it, into the system's
    // temporary folder, and save() reports the problem with the output path.
    std::vector<fs::path> dirs;
    fs::path parent = output_.parent_path();
    std::error_code ec;
    if (parent.empty()) parent = ".";
    if (fs::is_directory(parent, ec)) dirs.push_back(parent);
    fs::path sys_tmp = fs::temp_directory_path(ec);
    if (!ec) dirs.push_back(sys_tmp);
    std::string stem = platform::path_to_utf8(output_.filename());
    for (const fs::path& dir : dirs) {
        for (int attempt = 0; attempt < 8 && !impl_->body.is_open(); ++attempt) {
            fs::path base = dir / platform::path_from_utf8("." + stem + "." + random_suffix());
            if (impl_->body.create(fs::path(base).concat(".tmp"))) {
                if (!impl_->xref.create(fs::path(base).concat(".xref")) ||
                    !impl_->kids.create(fs::path(base).concat(".kids"))) {
                    impl_->body.discard();
                    impl_->xref.discard();
                    impl_->kids.discard();
                }
            }
        }
        if (impl_->body.is_open()) {
            impl_->beside_output = dir == dirs.front() && dir == parent;
            break;
        }
    }
    if (!impl_->body.is_open()) {
        throw Error("cannot create a temporary file for '" + platform::path_to_utf8(output_) +
                    "': " + platform::last_error_text());
    }
    impl_->body.write("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
}

Document::~Document() = default;

std::uint32_t Document::image_object(const std::shared_ptr<const Image>& image, Mask mask) {
    auto [it, inserted] = impl_->images.try_emplace(image.get());
    ImageObjects& objs = it->second;
    if (inserted) objs.image = image;
    const Image& img = *image;
    bool use_alpha = mask == Mask::Auto && img.has_alpha();
    std::uint32_t& slot = (use_alpha || !img.has_alpha()) ? objs.masked : objs.unmasked;
    if (slot) return slot;

    std::string dict = "/Type /XObject /Subtype /Image /Width ";
    append_int(dict, img.width);
    dict.append(" /Height ");
    append_int(dict, img.height);
    dict.append(img.colour_channels == 1 ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB");
    dict.append(" /BitsPerComponent 8");

    if (img.kind == Image::Kind::Jpeg) {
        dict.append(" /Filter /DCTDecode");
        slot = impl_->write_stream(dict, img.data.data(), img.data.size(), false);
        return slot;
    }
    if (use_alpha) {
        std::string sdict = "/Type /XObject /Subtype /Image /Width ";
        append_int(sdict, img.width);
        sdict.append(" /Height ");
        append_int(sdict, img.height);
        sdict.append(" /ColorSpace /DeviceGray /BitsPerComponent 8");
        std::uint32_t smask = impl_->write_stream(sdict, img.alpha.data(), img.alpha.size(), true);
        dict.append(" /SMask ");
        append_int(dict, smask);
        dict.append(" 0 R");
        slot = impl_->write_stream(dict, img.data.data(), img.data.size(), true);
        return slot;
    }
    if (img.has_alpha()) {
        // No mask asked for: composite over white so transparent parts come out white.
        std::vector<std::uint8_t> flat(img.data.size());
        std::size_t ch = static_cast<std::size_t>(img.colour_channels);
        for (std::size_t i = 0; i < flat.size(); ++i) {
            unsigned a = img.alpha[i / ch];
            flat[i] = static_cast<std::uint8_t>((img.data[i] * a + 255u * (255u - a) + 127u) / 255u);
        }
        slot = impl_->write_stream(dict, flat.data(), flat.size(), true);
        return slot;
    }
    slot = impl_->write_stream(dict, img.data.data(), img.data.size(), true);
    return slot;
}

void Document::set_threads(unsigned threads) {
    impl_->flush_all();
    impl_->pool.reset();
    if (threads > 1) impl_->pool = std::make_unique<platform::WorkerPool>(threads);
}

void Document::end_page() {
    if (saved_) throw Error("the document has already been saved");
    Canvas& c = canvas_;
    while (!c.saved_.empty()) c.restore_state();
    Impl& im = *impl_;
    if (im.pending.size() <= im.pending_used) im.pending.resize(im.pending_used + 1);
    Impl::PendingPage& p = im.pending[im.pending_used++];
    p.contents_id = im.next_obj++;
    p.page_id = im.next_obj++;
    p.content.swap(c.content_);

    std::string& page = p.page_dict;
    page.clear();
    page.append("<< /Type /Page /Parent 2 0 R /Resources <<");
    if (c.fonts_used_) {
        page.append(" /Font <<");
        for (int i = 0; i < STANDARD_FONT_COUNT; ++i) {
            if (c.fonts_used_ & (1u << i)) {
                page.append(" /F");
                append_int(page, i + 1);
                page.push_back(' ');
                append_int(page, FIRST_FONT_OBJ + i);
                page.append(" 0 R");
            }
        }
        page.append(" >>");
    }
    if (!c.xobjects_used_.empty()) {
        page.append(" /XObject <<");
        for (std::uint32_t x : c.xobjects_used_) {
            page.append(" /Im");
            append_int(page, x);
            page.push_back(' ');
            append_int(page, x);
            page.append(" 0 R");
        }
        page.append(" >>");
    }
    page.append(" >> /Contents ");
    append_int(page, p.contents_id);
    page.append(" 0 R >>\nendobj\n");

    im.fonts_used |= c.fonts_used_;
    c.content_.clear();
    c.fonts_used_ = 0;
    c.xobjects_used_.clear();
    c.dirty_ = false;
    ++page_count_;
    if (im.pending_used >= PAGE_BATCH) im.start_compress();
}

void Document::save() {
    if (saved_) throw Error("the document has already been saved");
    if (canvas_.dirty_) end_page();
    Impl& im = *impl_;
    im.flush_all();
    OutFile& body = im.body;
    std::string s;

    for (int i = 0; i < STANDARD_FONT_COUNT; ++i) {
        im.begin_fixed_object(FIRST_FONT_OBJ + i);
        s = "<< /Type /Font /Subtype /Type1 /BaseFont /";
        s.append(font_name(static_cast<StandardFont>(i)));
        s.append(" /Encoding /WinAnsiEncoding >>\nendobj\n");
        body.write(s);
    }

    im.begin_fixed_object(INFO_OBJ);
    s = "<< /Title ";
    append_text_string(s, title_);
    s.append(" /Author ");
    append_text_string(s, author_);
    if (!producer_.empty()) {
        s.append(" /Producer ");
        append_text_string(s, producer_);
    }
    std::string date = date_string(platform::local_now());
    s.append(" /CreationDate ");
    append_literal(s, date);
    s.append(" /ModDate ");
    append_literal(s, date);
    s.append(" >>\nendobj\n");
    body.write(s);

    im.begin_fixed_object(PAGES_OBJ);
    s = "<< /Type /Pages /MediaBox [0 0 ";
    append_number(s, width_pt_, 4);
    s.push_back(' ');
    append_number(s, height_pt_, 4);
    s.append("] /Count ");
    append_int(s, static_cast<long long>(page_count_));
    s.append(" /Kids [\n");
    body.write(s);
    bool ok = im.kids.rewind_for_reading();
    std::vector<char> buf(1 << 16);
    std::size_t n;
    while (ok && (n = std::fread(buf.data(), 1, buf.size(), im.kids.handle())) > 0) body.write(buf.data(), n);
    body.write("] >>\nendobj\n");

    im.begin_fixed_object(CATALOG_OBJ);
    body.write("<< /Type /Catalog /Pages 2 0 R /ViewerPreferences << /PrintScaling /None >> >>\nendobj\n");

    std::uint64_t xref_at = body.offset();
    s = "xref\n0 ";
    append_int(s, im.next_obj);
    s.append("\n0000000000 65535 f\r\n");
    for (std::uint32_t id = 1; id < FIRST_DYNAMIC_OBJ; ++id) {
        char line[24];
        std::snprintf(line, sizeof line, "%010llu 00000 n\r\n",
                      static_cast<unsigned long long>(im.fixed_offsets[id]));
        s.append(line, 20);
    }
    body.write(s);
    ok = ok && im.xref.rewind_for_reading();
    while (ok && (n = std::fread(buf.data(), 1, buf.size(), im.xref.handle())) > 0) body.write(buf.data(), n);
    s = "trailer\n<< /Size ";
    append_int(s, im.next_obj);
    s.append(" /Root 1 0 R /Info 3 0 R >>\nstartxref\n");
    append_int(s, static_cast<long long>(xref_at));
    s.append("\n%%EOF\n");
    body.write(s);

    std::string out_text = platform::path_to_utf8(output_);
    if (!ok || !body.close()) {
        throw Error("cannot write '" + out_text + "': " + platform::last_error_text());
    }
    im.xref.discard();
    im.kids.discard();

    std::error_code ec;
    fs::path tmp = body.path();
    if (!im.beside_output) {
        // Written in the system's temporary folder: copy beside the output first.
        fs::path beside = fs::path(output_).concat(".~" + random_suffix() + ".tmp");
        if (!fs::copy_file(tmp, beside, ec)) {
            throw Error("cannot write '" + out_text + "': " + ec.message());
        }
        fs::rename(beside, output_, ec);
        if (ec) {
            std::error_code ignore;
            fs::remove(beside, ignore);
            throw Error("cannot write '" + out_text + "': " + ec.message());
        }
        body.discard();
    } else {
        fs::rename(tmp, output_, ec);
        if (ec) throw Error("cannot write '" + out_text + "': " + ec.message());
        body.forget_path();
    }
    saved_ = true;
}

}  // namespace pdf
