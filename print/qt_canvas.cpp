#include "qt_canvas.h"

#include <QGlyphRun>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf/fonts.h"

namespace labels::gui {

namespace {

// The picture as the PDF writer places it: with Mask::None an alpha
// channel is composited over white, with Mask::Auto it stays a mask.
QImage to_qimage(const pdf::Image& img, pdf::Mask mask) {
    if (img.kind == pdf::Image::Kind::Jpeg) {
        return QImage::fromData(img.data.data(), static_cast<int>(img.data.size()))
            .convertToFormat(img.colour_channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    }
    const int w = img.width;
    const int h = img.height;
    const int ch = img.colour_channels;
    const bool keep_alpha = mask == pdf::Mask::Auto && img.has_alpha();
    QImage out(
        w, h,
        keep_alpha ? QImage::Format_ARGB32 : (ch == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB32));
    for (int y = 0; y < h; ++y) {
        uchar* row = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            unsigned c[3];
            for (int k = 0; k < 3; ++k) c[k] = img.data[i * ch + (ch == 1 ? 0 : k)];
            unsigned a = img.has_alpha() ? img.alpha[i] : 255u;
            if (img.has_alpha() && !keep_alpha) {
                for (unsigned& v : c) v = (v * a + 255u * (255u - a) + 127u) / 255u;
                a = 255u;
            }
            if (out.format() == QImage::Format_Grayscale8) {
                row[x] = static_cast<uchar>(c[0]);
            } else {
                reinterpret_cast<QRgb*>(row)[x] = qRgba(static_cast<int>(c[0]), static_cast<int>(c[1]),
                                                        static_cast<int>(c[2]), static_cast<int>(a));
            }
        }
    }
    return out;
}

// `image` sampled at the centres of the device pixels from x0, y0 that
// the box from `a` to `b` (device coordinates) covers: whole pixels
// repeated, as poppler enlarges a picture drawn without interpolation.
QImage blocks(const QImage& image, QPointF a, QPointF b, int x0, int y0, int w, int h) {
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    const double sx = src.width() / (b.x() - a.x());
    const double sy = src.height() / (b.y() - a.y());
    std::vector<int> cols(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x) {
        cols[x] = std::clamp(static_cast<int>(std::floor((x0 + x + 0.5 - a.x()) * sx)), 0, src.width() - 1);
    }
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        const int row =
            std::clamp(static_cast<int>(std::floor((y0 + y + 0.5 - a.y()) * sy)), 0, src.height() - 1);
        const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(row));
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) o[x] = in[cols[x]];
    }
    return out;
}

}  // namespace

QFont screen_font(pdf::StandardFont font) {
    const int kind = static_cast<int>(font) / 4;   // Helvetica, Times, Courier
    const int style = static_cast<int>(font) % 4;  // plain, bold, italic, bold italic
#ifdef _WIN32
    static const char* const FAMILIES[] = {"Arial", "Times New Roman", "Courier New"};
#else
    static const char* const FAMILIES[] = {"Nimbus Sans", "Nimbus Roman", "Nimbus Mono PS"};
#endif
    static const QFont::StyleHint HINTS[] = {QFont::Helvetica, QFont::Times, QFont::Courier};
    QFont f(FAMILIES[kind]);
    f.setStyleHint(HINTS[kind]);
    f.setBold(style == 1 || style == 3);
    f.setItalic(style == 2 || style == 3);
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferNoHinting);
    // Set large and scaled down by the painter's frame, so the outline, not
    // a pixel grid of its own, decides the shape at every zoom.
    f.setPixelSize(1000);
    return f;
}

QtCanvas::QtCanvas(QPainter& painter, double px_per_pt, double page_height_pt) : painter_(painter) {
    painter_.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter_.setPen(Qt::NoPen);
    // Page space: origin at the lower-left corner, y upward.
    painter_.setWorldTransform(QTransform(px_per_pt, 0, 0, -px_per_pt, 0, page_height_pt * px_per_pt));
}

void QtCanvas::draw_winansi(double x_pt, double y_pt, std::string_view winansi) {
    const double size = font_size();
    if (winansi.empty() || size == 0) return;
    painter_.save();
    painter_.setFont(screen_font(font()));
    painter_.setPen(Qt::black);
    const QTransform t = painter_.worldTransform();
    if (t.m12() == 0 && t.m21() == 0 && t.m11() > 0 && t.m22() < 0 && t.m11() == -t.m22()) {
        // Upright: each glyph's origin on the device grid as poppler puts
        // it, a quarter pixel across and a whole pixel down, so the glyphs
        // come out alike.
        const double scale = t.m11() * size / 1000.0;
        double x = x_pt;
        for (unsigned char code : winansi) {
            char32_t cp = pdf::code_point_from_winansi(code);
            if (cp != 0 && cp != U' ') {
                const QPointF at = t.map(QPointF(x, y_pt));
                painter_.setWorldTransform(
                    QTransform(scale, 0, 0, scale, std::floor(at.x() * 4) / 4, std::floor(at.y())));
                painter_.drawText(QPointF(0, 0), QString::fromUcs4(&cp, 1));
            }
            x += pdf::glyph_width(font(), code) * size / 1000.0;
        }
        painter_.restore();
        return;
    }
    painter_.translate(x_pt, y_pt);
    painter_.scale(size / 1000.0, -size / 1000.0);  // glyph units, y downward as fonts draw
    double x = 0;
    for (unsigned char code : winansi) {
        char32_t cp = pdf::code_point_from_winansi(code);
        if (cp != 0 && cp != U' ') {
            painter_.drawText(QPointF(x, 0), QString::fromUcs4(&cp, 1));
        }
        x += pdf::glyph_width(font(), code);
    }
    painter_.restore();
}

const QRawFont& QtCanvas::raw_font(const std::shared_ptr<const pdf::FontFile>& font) {
    auto it = raw_fonts_.find(font.get());
    if (it == raw_fonts_.end()) {
        const std::string bytes = font->face_bytes();
        // Drawn at 1000 pixels to the em and scaled down by the painter's
        // frame, as the standard fonts are (see screen_font).
        QRawFont raw(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), 1000,
                     QFont::PreferNoHinting);
        fonts_kept_.push_back(font);  // keeps the address from being reused by another font
        it = raw_fonts_.emplace(font.get(), raw).first;
    }
    return it->second;
}

void QtCanvas::place_glyphs(const std::shared_ptr<const pdf::FontFile>& font, double size_pt, double x_pt,
                            double y_pt, std::span<const pdf::Glyph> glyphs, std::string_view,
                            int units_per_em) {
    if (size_pt == 0) return;
    const QRawFont& raw = raw_font(font);
    if (!raw.isValid()) return;
    // Each glyph's pen position and its own, in thousandths of the size,
    // y upward.
    const double per_unit = 1000.0 / units_per_em;
    std::vector<QPointF> at;
    at.reserve(glyphs.size());
    double pen = 0;
    for (const pdf::Glyph& g : glyphs) {
        at.emplace_back((pen + g.x_offset) * per_unit, g.y_offset * per_unit);
        pen += g.x_advance;
    }
    painter_.save();
    painter_.setPen(Qt::black);
    const QTransform t = painter_.worldTransform();
    auto draw = [&](std::size_t from, std::size_t to, QPointF origin) {
        QList<quint32> ids;
        QList<QPointF> positions;
        for (std::size_t i = from; i < to; ++i) {
            ids.push_back(glyphs[i].id);
            positions.push_back(QPointF(at[i].x() - at[from].x(), -(at[i].y() - at[from].y())));
        }
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(ids);
        run.setPositions(positions);
        painter_.drawGlyphRun(origin, run);
    };
    if (t.m12() == 0 && t.m21() == 0 && t.m11() > 0 && t.m22() < 0 && t.m11() == -t.m22()) {
        // Upright: each glyph's origin on the device grid as poppler puts
        // it (see draw_winansi).
        const double scale = t.m11() * size_pt / 1000.0;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const QPointF p =
                t.map(QPointF(x_pt + at[i].x() * size_pt / 1000.0, y_pt + at[i].y() * size_pt / 1000.0));
            painter_.setWorldTransform(
                QTransform(scale, 0, 0, scale, std::floor(p.x() * 4) / 4, std::floor(p.y())));
            draw(i, i + 1, QPointF(0, 0));
        }
    } else {
        painter_.translate(x_pt, y_pt);
        painter_.scale(size_pt / 1000.0, -size_pt / 1000.0);  // glyph units, y downward as fonts draw
        if (!glyphs.empty()) draw(0, glyphs.size(), QPointF(at[0].x(), -at[0].y()));
    }
    painter_.restore();
}

void QtCanvas::fill_rects(std::span<const pdf::Rect> rects) {
    if (rects.empty()) return;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const pdf::Rect& r : rects) path.addRect(QRectF(r.x, r.y, r.width, r.height));
    painter_.fillPath(path, Qt::black);
}

void QtCanvas::translate(double dx_pt, double dy_pt) { painter_.translate(dx_pt, dy_pt); }

void QtCanvas::turn(double cos_a, double sin_a) {
    painter_.setWorldTransform(QTransform(cos_a, sin_a, -sin_a, cos_a, 0, 0), true);
}

void QtCanvas::push_state() { painter_.save(); }

void QtCanvas::pop_state() { painter_.restore(); }

void QtCanvas::place_clip(const pdf::Rect& r) {
    painter_.setClipRect(QRectF(r.x, r.y, r.width, r.height).normalized(), Qt::IntersectClip);
}

QPen QtCanvas::stroke_pen(const pdf::StrokeStyle& style) const {
    const int g = static_cast<int>(std::lround(style.grey * 255));
    QPen pen(QColor(g, g, g));
    const QTransform t = painter_.worldTransform();
    const double px_per_pt = std::sqrt(std::abs(t.determinant()));
    if (style.width_pt * px_per_pt < 1) {
        pen.setCosmetic(true);  // one device pixel
        pen.setWidthF(1);
    } else {
        pen.setWidthF(style.width_pt);  // in the page's frame, like every other length
    }
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

void QtCanvas::place_stroked_rects(std::span<const pdf::Rect> rects, double radius_pt,
                                   const pdf::StrokeStyle& style) {
    painter_.save();
    painter_.setPen(stroke_pen(style));
    painter_.setBrush(Qt::NoBrush);
    for (const pdf::Rect& r : rects) {
        const double rad = pdf::rounded_corner(r, radius_pt);
        painter_.drawRoundedRect(QRectF(r.x, r.y, r.width, r.height).normalized(), rad, rad);
    }
    painter_.restore();
}

void QtCanvas::place_stroked_segments(std::span<const pdf::Segment> segments, const pdf::StrokeStyle& style) {
    painter_.save();
    painter_.setPen(stroke_pen(style));
    for (const pdf::Segment& s : segments) painter_.drawLine(QPointF(s.x0, s.y0), QPointF(s.x1, s.y1));
    painter_.restore();
}

void QtCanvas::place_image(const std::shared_ptr<const pdf::Image>& image, const pdf::Rect& box,
                           pdf::Mask mask) {
    auto key = std::make_pair(image.get(), mask);
    auto it = images_.find(key);
    if (it == images_.end()) {
        kept_.push_back(image);  // keeps the address from being reused by another picture
        it = images_.emplace(key, to_qimage(*image, mask)).first;
    }
    paint_image(it->second, box, true);
}

void QtCanvas::place_inline_grey(const std::uint8_t* pixels, int width_px, int height_px,
                                 const pdf::Rect& box) {
    QImage img(width_px, height_px, QImage::Format_Grayscale8);
    for (int y = 0; y < height_px; ++y) {
        std::memcpy(img.scanLine(y), pixels + static_cast<std::size_t>(y) * width_px, width_px);
    }
    paint_image(img, box);
}

void QtCanvas::paint_image(const QImage& image, const pdf::Rect& box, bool keep) {
    if (image.isNull()) return;
    painter_.save();
    painter_.translate(box.x, box.y + box.height);
    painter_.scale(box.width / image.width(), -box.height / image.height());
    const QTransform t = painter_.worldTransform();
    const double device_w = std::hypot(t.m11(), t.m12()) * image.width();
    const double device_h = std::hypot(t.m21(), t.m22()) * image.height();
    if (device_w < image.width() || device_h < image.height()) {
        // Shrunk: averaged down to about its size on the device first (a
        // picture once for each size, so a printer's document holds it once).
        const QSize size(std::max(1, static_cast<int>(std::lround(device_w))),
                         std::max(1, static_cast<int>(std::lround(device_h))));
        const auto shrink = [&] {
            return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        };
        QImage small;
        if (keep) {
            auto key = std::make_tuple(image.cacheKey(), size.width(), size.height());
            auto it = shrunk_.find(key);
            if (it == shrunk_.end()) it = shrunk_.emplace(key, shrink()).first;
            small = it->second;
        } else {
            small = shrink();
        }
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter_.drawImage(QRectF(0, 0, image.width(), image.height()), small);
    } else if (device_w < 4 * image.width() && device_h < 4 * image.height()) {
        // Enlarged less than four times: smoothed, as poppler does.
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter_.drawImage(QPointF(0, 0), image);
    } else if (t.m12() == 0 && t.m21() == 0 && t.m11() > 0 && t.m22() > 0) {
        // Enlarged more and upright (QR codes at a large zoom): each pixel a
        // sharp block of whole device pixels.
        const QPointF a = t.map(QPointF(0, 0));
        const QPointF b = t.map(QPointF(image.width(), image.height()));
        const int x0 = static_cast<int>(std::floor(a.x()));
        const int y0 = static_cast<int>(std::floor(a.y()));
        const int x1 = std::max(x0 + 1, static_cast<int>(std::ceil(b.x())));
        const int y1 = std::max(y0 + 1, static_cast<int>(std::ceil(b.y())));
        painter_.resetTransform();
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter_.drawImage(QPoint(x0, y0), blocks(image, a, b, x0, y0, x1 - x0, y1 - y0));
    } else {
        // Enlarged in a turned frame: each pixel a sharp square.
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter_.drawImage(QPointF(0, 0), image);
    }
    painter_.restore();
}

QImage blank_page(double width_pt, double height_pt, double dpi) {
    QImage page(static_cast<int>(std::ceil(width_pt * dpi / 72.0 - 1e-6)),
                static_cast<int>(std::ceil(height_pt * dpi / 72.0 - 1e-6)), QImage::Format_RGB32);
    page.fill(Qt::white);
    page.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    page.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
    return page;
}

}  // namespace labels::gui
