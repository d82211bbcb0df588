#include "tools.h"

#include "platform/utf8.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <algorithm>
#include <cmath>
#include <utility>

#ifdef _WIN32
#define popen _popen
#define pclose _pclose
#else
#include <sys/wait.h>

#include "platform/utf8.h"
#endif

namespace fs = std::filesystem;

namespace testing_support {

CommandResult run(const std::string& command) {
    CommandResult result;
    std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) result.output.append(buf.data(), n);
    int status = pclose(pipe);
#ifdef _WIN32
    result.status = status;
#else
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return result;
}

std::string quote(const fs::path& p) {
    std::string s = p.string();
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

TempDir::TempDir() {
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        fs::path p = fs::temp_directory_path() / ("labels-test-" + std::to_string(rd()));
        if (fs::create_directory(p)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

std::vector<std::string> list_dir(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool qpdf_ok(const fs::path& pdf, std::string* report) {
    CommandResult r = run("qpdf --check " + quote(pdf));
    if (report) *report = r.output;
    return r.status == 0 && r.output.find("No syntax or stream encoding errors") != std::string::npos &&
           r.output.find("WARNING") == std::string::npos;
}

std::string trace_page(const fs::path& pdf, int page) {
    return run("mutool trace " + quote(pdf) + " " + std::to_string(page)).output;
}

static std::string attr(const std::string& tag, const std::string& name) {
    std::string key = " " + name + "=\"";
    auto p = tag.find(key);
    if (p == std::string::npos) return {};
    p += key.size();
    auto e = tag.find('"', p);
    return tag.substr(p, e - p);
}

static char32_t decode_unicode_attr(const std::string& v) {
    if (v.empty()) return 0;
    if (v.rfind("&#x", 0) == 0) return static_cast<char32_t>(std::stoul(v.substr(3), nullptr, 16));
    if (v == "&lt;") return '<';
    if (v == "&gt;") return '>';
    if (v == "&amp;") return '&';
    if (v == "&quot;") return '"';
    if (v == "&apos;") return '\'';
    // UTF-8 of one character
    std::size_t pos = 0;
    return platform::next_code_point(v, pos);
}

static double num_attr(const std::string& tag, const std::string& name) {
    std::string v = attr(tag, name);
    return v.empty() ? 0.0 : std::stod(v);
}

std::vector<TraceItem> trace_items(const fs::path& pdf, int page) {
    std::string out = trace_page(pdf, page);
    std::vector<TraceItem> items;
    std::istringstream in(out);
    std::string line;
    double page_h = 0;
    TraceItem* cur = nullptr;
    std::string font;
    double size = 0;
    auto map = [&](const TraceItem& it, double x, double y, double& px, double& py) {
        const double* m = it.matrix;
        px = m[0] * x + m[2] * y + m[4];
        py = page_h - (m[1] * x + m[3] * y + m[5]);
    };
    auto grow = [](Box& b, double x, double y, bool first) {
        if (first) {
            b = {x, y, x, y};
            return;
        }
        b.x0 = std::min(b.x0, x); b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x); b.y1 = std::max(b.y1, y);
    };
    bool sub_first = true;
    bool path_first = true;
    while (std::getline(in, line)) {
        auto lt = line.find('<');
        if (lt == std::string::npos) continue;
        std::string tag = line.substr(lt + 1, line.find_first_of(" />", lt + 1) - lt - 1);
        if (tag == "page") {
            std::istringstream mb(attr(line, "mediabox"));
            double a, b, c, d;
            mb >> a >> b >> c >> d;
            page_h = d;
            continue;
        }
        if (tag == "fill_text" || tag == "fill_image" || tag == "fill_path" || tag == "stroke_path" ||
            tag == "fill_image_mask" || tag == "stroke_text" || tag == "clip_path") {
            items.emplace_back();
            cur = &items.back();
            cur->kind = tag;
            cur->colorspace = attr(line, "colorspace");
            std::istringstream tm(attr(line, "transform"));
            for (double& v : cur->matrix) tm >> v;
            if (tag == "fill_image") {
                cur->image_width = static_cast<int>(num_attr(line, "width"));
                cur->image_height = static_cast<int>(num_attr(line, "height"));
                bool first = true;
                for (auto [ux, uy] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
                    double px, py;
                    map(*cur, ux, uy, px, py);
                    grow(cur->box, px, py, first);
                    first = false;
                }
            }
            path_first = true;
            sub_first = true;
            continue;
        }
        if (!cur) continue;
        if (tag == "span") {
            font = attr(line, "font");
            std::istringstream trm(attr(line, "trm"));
            double a = 0, b = 0;
            trm >> a >> b;
            size = std::sqrt(a * a + b * b);
        } else if (tag == "g") {
            TracedGlyph g;
            g.font = font;
            g.size = size;
            g.unicode = decode_unicode_attr(attr(line, "unicode"));
            map(*cur, num_attr(line, "x"), num_attr(line, "y"), g.x, g.y);
            cur->glyphs.push_back(g);
        } else if (tag == "moveto" || tag == "lineto") {
            if (tag == "moveto") {
                cur->subpaths.emplace_back();
                sub_first = true;
            }
            double px, py;
            map(*cur, num_attr(line, "x"), num_attr(line, "y"), px, py);
            grow(cur->subpaths.back(), px, py, sub_first);
            grow(cur->box, px, py, path_first);
            sub_first = false;
            path_first = false;
        }
    }
    return items;
}

std::vector<TracedGlyph> trace_glyphs(const fs::path& pdf, int page) {
    std::vector<TracedGlyph> glyphs;
    for (const auto& it : trace_items(pdf, page)) glyphs.insert(glyphs.end(), it.glyphs.begin(), it.glyphs.end());
    return glyphs;
}

std::string traced_text(const std::vector<TracedGlyph>& glyphs) {
    std::string out;
    for (const auto& g : glyphs) platform::append_utf8(out, g.unicode);
    return out;
}

std::string pdfinfo_value(const fs::path& pdf, const std::string& key) {
    std::string out = run("pdfinfo " + quote(pdf)).output;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            std::string v = line.substr(key.size() + 1);
            v.erase(0, v.find_first_not_of(' '));
            return v;
        }
    }
    return {};
}

std::string page_text(const fs::path& pdf, int page) {
    std::string p = std::to_string(page);
    return run("pdftotext -layout -f " + p + " -l " + p + " " + quote(pdf) + " -").output;
}

std::vector<std::string> zbar_decode(const fs::path& pdf, int page, int dpi) {
    std::string p = std::to_string(page);
    fs::path png = pdf;
    png.replace_extension("");
    std::string prefix = png.string() + "-zbar-" + p + "-" + std::to_string(dpi);
    run("pdftoppm -gray -png -singlefile -r " + std::to_string(dpi) + " -f " + p + " -l " + p + " " +
        quote(pdf) + " " + quote(prefix));
    CommandResult r = run("zbarimg --quiet -Sdisable -Sqrcode.enable -Sean13.enable " + quote(prefix + ".png"));
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(':') != std::string::npos) lines.push_back(line);
    }
    std::error_code ec;
    fs::remove(prefix + ".png", ec);
    return lines;
}

std::vector<std::string> zbar_decode_all(const fs::path& pdf, int dpi) {
    fs::path dir = pdf.parent_path() / ("zbar-" + std::to_string(dpi));
    fs::create_directories(dir);
    run("pdftoppm -gray -png -r " + std::to_string(dpi) + " " + quote(pdf) + " " + quote(dir / "p"));
    CommandResult r = run("zbarimg --quiet -Sdisable -Sqrcode.enable -Sean13.enable " + quote(dir) + "/*.png");
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("QR-Code:", 0) == 0 || line.rfind("EAN-13:", 0) == 0) lines.push_back(line);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return lines;
}

}  // namespace testing_support
