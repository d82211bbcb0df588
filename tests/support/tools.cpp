#include "tools.h"

#include "platform/utf8.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <algorithm>
#include <cmath>
#include <utility>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#define popen _popen
#define pclose _pclose
#else
#include <sched.h>
#include <sys/wait.h>

#include "platform/utf8.h"
#endif

namespace fs = std::filesystem;

namespace testing_support {

namespace {

CommandResult run_in_shell(const std::string& command) {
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

std::string posix_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

#ifdef _WIN32
// Under Wine the test programs judge their output with the Linux clients:
// paths are given to them by their Unix names, and each command line runs
// in the Linux shell through a small bridge (below). Wine's own kernel32
// exports the name mapping; on Windows proper it is absent and the clients
// are Windows programs run through cmd.
using UnixNameFn = char*(__cdecl*)(const wchar_t*);
using DosNameFn = wchar_t*(__cdecl*)(const char*);

UnixNameFn wine_unix_name() {
    static const auto fn = reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    return fn;
}

DosNameFn wine_dos_name() {
    static const auto fn = reinterpret_cast<DosNameFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    return fn;
}

std::string unix_name(const fs::path& p) {
    char* name = wine_unix_name()(fs::absolute(p).c_str());
    if (!name) throw std::runtime_error("no Unix name for a path");
    std::string out(name);
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// A Linux program started from a Wine process runs detached: Wine neither
// waits for it nor passes its output or status back. So the bridge, a shell
// script, writes the command's output to a file, then its status, and the
// test waits for the status file.
CommandResult run_through_wine_bridge(const std::string& command) {
    CommandResult result;
    TempDir box;
    const std::string dir = unix_name(box.path());
    write_file(box / "command.sh", command + "\n");
    write_file(box / "bridge.sh",
               "cd / && /bin/sh " + posix_quote(dir + "/command.sh") + " >" + posix_quote(dir + "/output") +
                   " 2>&1\necho $? >" + posix_quote(dir + "/status.part") + "\nmv " +
                   posix_quote(dir + "/status.part") + " " + posix_quote(dir + "/status") + "\n");
    wchar_t* shell = wine_dos_name()("/bin/sh");
    if (!shell) return result;
    std::wstring application(shell);
    HeapFree(GetProcessHeap(), 0, shell);
    const std::string script = "/bin/sh " + dir + "/bridge.sh";  // UTF-8, as Wine gives Unix names
    std::wstring line = fs::path(std::u8string(script.begin(), script.end())).wstring();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        return result;
    }
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    const auto status_file = box / "status";
    for (int waited_ms = 0; !fs::exists(status_file); waited_ms += 5) {
        if (waited_ms > 600000) return result;
        Sleep(5);
    }
    result.output = read_file(box / "output");
    result.status = std::stoi(read_file(status_file));
    return result;
}
#endif

}  // namespace

CommandResult run(const std::string& command) {
#ifdef _WIN32
    if (wine_unix_name() && wine_dos_name()) return run_through_wine_bridge(command);
#endif
    return run_in_shell(command);
}

std::string quote(const fs::path& p) {
#ifdef _WIN32
    if (wine_unix_name()) return posix_quote(unix_name(p));
    // cmd: double quotes around the whole argument (paths hold no quotes).
    return "\"" + p.string() + "\"";
#else
    return posix_quote(p.string());
#endif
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

OneCore::OneCore() {
#ifdef _WIN32
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) || process_mask == 0)
        return;
    saved_ = process_mask;
    ok_ = SetProcessAffinityMask(GetCurrentProcess(), process_mask & (~process_mask + 1)) != 0;
#else
    cpu_set_t all;
    cpu_set_t one;
    if (sched_getaffinity(0, sizeof all, &all) != 0) return;
    saved_set_.assign(reinterpret_cast<unsigned char*>(&all),
                      reinterpret_cast<unsigned char*>(&all) + sizeof all);
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &one);
            break;
        }
    }
    ok_ = sched_setaffinity(0, sizeof one, &one) == 0;
#endif
}

OneCore::~OneCore() {
    if (!ok_) return;
#ifdef _WIN32
    SetProcessAffinityMask(GetCurrentProcess(), static_cast<DWORD_PTR>(saved_));
#else
    cpu_set_t all;
    std::memcpy(&all, saved_set_.data(), sizeof all);
    sched_setaffinity(0, sizeof all, &all);
#endif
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
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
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
            g.glyph = attr(line, "glyph");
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
    for (const auto& it : trace_items(pdf, page))
        glyphs.insert(glyphs.end(), it.glyphs.begin(), it.glyphs.end());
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

std::vector<std::string> font_lines(const fs::path& pdf) {
    std::istringstream in(run("pdffonts " + quote(pdf)).output);
    std::vector<std::string> lines;
    std::string line;
    for (int i = 0; std::getline(in, line); ++i) {
        if (i >= 2 && !line.empty()) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> zbar_decode(const fs::path& pdf, int page, int dpi) {
    std::string p = std::to_string(page);
    fs::path png = pdf;
    png.replace_extension("");
    std::string prefix = png.string() + "-zbar-" + p + "-" + std::to_string(dpi);
    run("pdftoppm -gray -png -singlefile -r " + std::to_string(dpi) + " -f " + p + " -l " + p + " " +
        quote(pdf) + " " + quote(prefix));
    CommandResult r =
        run("zbarimg --quiet -Sdisable -Sqrcode.enable -Sean13.enable " + quote(prefix + ".png"));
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
    CommandResult r =
        run("zbarimg --quiet -Sdisable -Sqrcode.enable -Sean13.enable " + quote(dir) + "/*.png");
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

namespace {

// The page number pdftoppm put into a file name such as "p-07.png".
int page_of(const std::string& name) {
    std::size_t dash = name.rfind('-');
    std::size_t dot = name.rfind('.');
    if (dash == std::string::npos || dot == std::string::npos || dot <= dash) return 0;
    return std::atoi(name.substr(dash + 1, dot - dash - 1).c_str());
}

std::string base64_decode(const std::string& in) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0, value = 0;
    for (char ch : in) {
        std::size_t i = alphabet.find(ch);
        if (i == std::string::npos) continue;  // padding and line breaks
        value = (value << 6) | static_cast<int>(i);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return out;
}

fs::path render_pages(const fs::path& pdf, int dpi, const std::string& what, const std::string& format) {
    fs::path dir = pdf.parent_path() / (what + "-" + std::to_string(dpi));
    fs::create_directories(dir);
    run("pdftoppm -gray " + format + " -r " + std::to_string(dpi) + " " + quote(pdf) + " " +
        quote(dir / "p"));
    return dir;
}

}  // namespace

std::vector<Scanned> zbar_scan(const fs::path& pdf, int dpi, Renderer renderer, bool whole_dots) {
    fs::path dir;
    if (renderer == Renderer::Poppler) {
        dir = render_pages(pdf, dpi, "zbar-scan", whole_dots ? "-png -aa no -aaVector no" : "-png");
    } else {
        dir = pdf.parent_path() / ("zbar-scan-mupdf-" + std::to_string(dpi));
        fs::create_directories(dir);
        run("mutool draw -q -c gray " + std::string(whole_dots ? "-A 0 " : "") + "-r " + std::to_string(dpi) +
            " -o " + quote(dir / "p-%d.png") + " " + quote(pdf) + " 2>/dev/null");
    }
    std::vector<Scanned> out = zbar_read(dir);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return out;
}

std::vector<Scanned> zbar_read(const fs::path& dir) {
    std::string files;
    for (const std::string& name : list_dir(dir)) {
        const std::string ext = fs::path(name).extension().string();
        if (ext == ".png" || ext == ".pgm" || ext == ".ppm") files += " " + quote(dir / name);
    }
    if (files.empty()) return {};
    CommandResult r =
        run("zbarimg --nodbus --quiet --xml -Sdisable -Sean13.enable -Sean8.enable -Supca.enable "
            "-Si25.enable -Si25.min-length=14 -Si25.max-length=14 -Scode128.enable -Sqrcode.enable" +
            files);
    std::vector<Scanned> out;
    // <source href='.../p-1.png'> ... <symbol type='CODE-128' ... modifiers='GS1'><data
    // [format='base64']><![CDATA[...]]></data></symbol>
    std::regex source(R"(<source href='([^']*)')");
    std::regex symbol(R"(<symbol type='([^']*)'([^>]*)><data([^>]*)><!\[CDATA\[([\s\S]*?)\]\]></data>)");
    int page = 0;
    std::size_t pos = 0;
    const std::string& x = r.output;
    while (pos < x.size()) {
        std::smatch ms, my;
        std::string rest = x.substr(pos);
        bool has_source = std::regex_search(rest, ms, source);
        bool has_symbol = std::regex_search(rest, my, symbol);
        if (!has_source && !has_symbol) break;
        if (has_source && (!has_symbol || ms.position(0) < my.position(0))) {
            page = page_of(ms[1].str());
            pos += ms.position(0) + ms.length(0);
            continue;
        }
        Scanned s;
        s.page = page;
        s.type = my[1].str();
        s.gs1 = my[2].str().find("GS1") != std::string::npos;
        s.data = my[3].str().find("base64") != std::string::npos ? base64_decode(my[4].str()) : my[4].str();
        out.push_back(s);
        pos += my.position(0) + my.length(0);
    }
    // In page order, whatever order the file names sort in.
    std::stable_sort(out.begin(), out.end(),
                     [](const Scanned& a, const Scanned& b) { return a.page < b.page; });
    return out;
}

std::vector<Scanned> zxing_scan(const fs::path& pdf, int dpi) {
    fs::path dir = render_pages(pdf, dpi, "zxing-scan", "");
    // Reads every grey PGM page and prints one line per symbol: page, format,
    // content type and the text's bytes in hex.
    const char* script = R"(import sys, glob, os, numpy, zxingcpp
for path in sorted(glob.glob(os.path.join(sys.argv[1], '*.pgm'))):
    with open(path, 'rb') as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    img = numpy.frombuffer(parts[4][:w * h], dtype=numpy.uint8).reshape(h, w)
    for r in zxingcpp.read_barcodes(img, formats=zxingcpp.BarcodeFormat.DataMatrix | zxingcpp.BarcodeFormat.QRCode):
        print(os.path.basename(path), r.format.name, r.content_type.name, r.text.encode('utf-8').hex())
)";
    write_file(dir / "read.py", script);
    // Debian's module belongs to the system interpreter.
    std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    CommandResult r = run(python + " " + quote(dir / "read.py") + " " + quote(dir));
    std::vector<Scanned> out;
    std::istringstream in(r.output);
    std::string name, format, content, hex;
    while (in >> name >> format >> content) {
        std::string line;
        std::getline(in, line);
        std::istringstream rest(line);
        hex.clear();
        rest >> hex;
        Scanned s;
        s.page = page_of(name);
        s.type = format;
        s.gs1 = content == "GS1";
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            s.data.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        out.push_back(s);
    }
    if (r.status != 0 && out.empty()) throw std::runtime_error("zxing-cpp did not run: " + r.output);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return out;
}

}  // namespace testing_support
