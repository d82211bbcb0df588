/*
 * Draws labels through the label job's own page renderer onto images and shows them one at a time,
 * with paging and zoom. The window is given its opening pages ready drawn; after a change of zoom
 * it redraws a page only when that page is shown. pages_ and drawn_ run in parallel: drawn_ says
 * whether a page has been tried at the present zoom, and a null image in a slot marked drawn means
 * that it could not be made.
 */
#include "preview.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <sstream>

#include "labels/job.h"
#include "placement.h"
#include "platform/platform.h"
#include "qt_canvas.h"

namespace labels::gui {

namespace {

// Must stay in ascending order: zooming steps through it from either end, and its first and last
// entries decide when the zoom buttons are disabled.
constexpr double ZOOMS[] = {0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0};

std::filesystem::path fs_path(const QString& p) { return platform::path_from_utf8(p.toStdString()); }

// The resolution a page is drawn at: `dpi`, or less, so that it has at most MAX_PREVIEW_PIXELS.
double capped_dpi(double width_pt, double height_pt, double dpi) {
    const double pixels = (width_pt * dpi / 72.0) * (height_pt * dpi / 72.0);
    // Pixels grow with the square of the resolution, hence the square root: a page with four times
    // the permitted pixels is drawn at about half the dpi. The 0.999 keeps the result just below
    // the limit.
    if (!(pixels > MAX_PREVIEW_PIXELS)) return dpi;
    return dpi * std::sqrt(MAX_PREVIEW_PIXELS / pixels) * 0.999;
}

// Draws labels `first` to `first + count - 1` (from 0); those before are
// drawn on a one-pixel scratch page and not kept.
std::vector<QImage> draw_pages(const QString& input_txt, const QString& layout_path,
                               const QString& picture_dir, int first, int count, double dpi,
                               const QString& encoding) {
    labels::JobOptions options;  // delimiter ",", as the window builds
    options.encoding = encoding.toStdString();
    options.picture_dir = fs_path(picture_dir);
    std::vector<QImage> pages;
    QImage scratch(1, 1, QImage::Format_RGB32);
    // The order of declaration matters: should rendering throw, the canvas goes before its
    // painter, and the painter before the images it paints on.
    std::unique_ptr<QPainter> painter;
    std::unique_ptr<QtCanvas> canvas;
    labels::render_pages(fs_path(input_txt), fs_path(layout_path), options, first + count,
                         [&](std::int64_t index, double width_pt, double height_pt) -> pdf::Canvas& {
                             // The last page's painter must end before push_back below, which may
                             // move the images in memory.
                             canvas.reset();
                             painter.reset();
                             // The renderer starts at the first label, so the earlier ones need a
                             // canvas too, though nobody sees them.
                             if (index < first) {
                                 painter = std::make_unique<QPainter>(&scratch);
                                 canvas = std::make_unique<QtCanvas>(*painter, 1e-3, height_pt);
                                 return *canvas;
                             }
                             const double at = capped_dpi(width_pt, height_pt, dpi);
                             pages.push_back(blank_page(width_pt, height_pt, at));
                             // A page that cannot be made stays null; its label is drawn on the scratch.
                             painter =
                                 std::make_unique<QPainter>(pages.back().isNull() ? &scratch : &pages.back());
                             // A point is 1/72 inch, so at 96 dpi the scale is 96 / 72, or 1.33
                             // pixels a point.
                             canvas = std::make_unique<QtCanvas>(
                                 *painter, pages.back().isNull() ? 1e-3 : at / 72.0, height_pt);
                             return *canvas;
                         });
    // Ends painting on the last page before the images are handed over.
    canvas.reset();
    painter.reset();
    return pages;
}

// Whether the layout puts its labels on sheets; false when it cannot be read
// (drawing then says why).
bool on_sheets(const QString& layout_path) {
    try {
        return labels::load_layout(fs_path(layout_path)).sheet.has_value();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::vector<QImage> render_preview(const QString& input_txt, const QString& layout_path,
                                   const QString& picture_dir, int count, double dpi,
                                   const QString& encoding) {
    // On sheets, the whole sheets that the first `count` labels fill.
    int pages = count;
    if (count > 0 && on_sheets(layout_path)) {
        const labels::PageCapacity cap = labels::page_capacity(labels::load_layout(fs_path(layout_path)), {});
        // Rounds up to whole sheets, counting cap.first as places already taken. With 8 positions,
        // first 0 and 10 labels this is (0 + 10 + 7) / 8 = 2 sheets; with first 3 and 6 labels, (3
        // + 6 + 7) / 8 = 2 as well.
        pages = static_cast<int>((cap.first + count + cap.positions - 1) / cap.positions);
    }
    return draw_pages(input_txt, layout_path, picture_dir, 0, pages, dpi, encoding);
}

QImage render_preview_page(const QString& input_txt, const QString& layout_path, const QString& picture_dir,
                           int index, double dpi, const QString& encoding) {
    // The pages before `index` are run through the scratch page, so a later page takes longer to
    // draw.
    std::vector<QImage> pages = draw_pages(input_txt, layout_path, picture_dir, index, 1, dpi, encoding);
    // Null when the input ends before `index`, or when the page's image could not be made.
    return pages.empty() ? QImage() : pages.front();
}

// The pages passed in all count as drawn, so nothing is rendered again until the zoom changes.
PreviewWindow::PreviewWindow(const QString& input_txt, const QString& layout_path, const QString& picture_dir,
                             std::vector<QImage> pages, QWidget* parent, const QString& encoding)
    : QWidget(parent, Qt::Window),
      input_(input_txt),
      layout_(layout_path),
      picture_dir_(picture_dir),
      encoding_(encoding),
      pages_(std::move(pages)),
      drawn_(pages_.size(), true),
      unit_(on_sheets(layout_path) ? "Sheet" : "Label") {
    // The window deletes itself when closed, so whoever keeps a pointer to it needs one that
    // notices, such as the QPointer in App.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Preview - " + QFileInfo(input_txt).fileName());

    auto* root = new QVBoxLayout(this);
    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Dark);
    picture_ = new QLabel(scroll_);
    // The scroll area does not resize its widget by default, so show_page() has to call
    // adjustSize() after each change of content.
    scroll_->setWidget(picture_);
    root->addWidget(scroll_, 1);

    auto* bar = bar_ = new QHBoxLayout();
    prev_btn_ = new QPushButton("&Previous", this);
    next_btn_ = new QPushButton("&Next", this);
    where_ = new QLabel(this);
    auto* out_btn = zoom_out_btn_ = new QPushButton("Zoom &out", this);
    auto* in_btn = zoom_in_btn_ = new QPushButton("Zoom &in", this);
    zoom_label_ = new QLabel(this);
    bar->addWidget(prev_btn_);
    bar->addWidget(where_);
    bar->addWidget(next_btn_);
    bar->addStretch(1);
    bar->addWidget(out_btn);
    bar->addWidget(zoom_label_);
    bar->addWidget(in_btn);
    root->addLayout(bar);
    connect(prev_btn_, &QPushButton::clicked, this, &PreviewWindow::previous);
    connect(next_btn_, &QPushButton::clicked, this, &PreviewWindow::next);
    connect(in_btn, &QPushButton::clicked, this, &PreviewWindow::zoom_in);
    connect(out_btn, &QPushButton::clicked, this, &PreviewWindow::zoom_out);
    // As shortcuts these keys turn pages wherever the focus is, instead of scrolling the picture.
    for (auto key : {QKeySequence(Qt::Key_Right), QKeySequence(Qt::Key_PageDown)}) {
        connect(new QShortcut(key, this), &QShortcut::activated, this, &PreviewWindow::next);
    }
    for (auto key : {QKeySequence(Qt::Key_Left), QKeySequence(Qt::Key_PageUp)}) {
        connect(new QShortcut(key, this), &QShortcut::activated, this, &PreviewWindow::previous);
    }
    connect(new QShortcut(QKeySequence::ZoomIn, this), &QShortcut::activated, this, &PreviewWindow::zoom_in);
    // On many keyboards plus is Shift and the equals key; this lets Ctrl with that key zoom in
    // without Shift.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), this), &QShortcut::activated, this,
            &PreviewWindow::zoom_in);
    connect(new QShortcut(QKeySequence::ZoomOut, this), &QShortcut::activated, this,
            &PreviewWindow::zoom_out);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);

    // The page is set first because fit_to_page() measures the picture it shows.
    show_page();
    fit_to_page();
}

void PreviewWindow::fit_to_page() {
    if (pages_.empty()) return;
    // The page and the bar below it, as far as the screen has room.
    const QSize page = picture_->sizeHint();
    const QSize bar = bar_->sizeHint();
    QSize want(std::max(page.width() + 40, bar.width() + 20), page.height() + bar.height() + 50);
    // The screen limits the size first and the minimum is applied after it, so on a very small
    // screen the minimum wins here; the placement call below then shrinks the window as far as it
    // can.
    if (screen()) want = want.boundedTo(screen()->availableGeometry().size() * 0.9);
    resize(want.expandedTo(QSize(480, 240)).expandedTo(minimumSizeHint()));
    // Over the window it belongs to when it opens, and never past the screen's edge.
    if (!placed_) {
        // Centred only once: after a later zoom the window stays where the user has moved it,
        // shifted only as far as needed to fit.
        placed_ = true;
        place_over(this, parentWidget());
    } else {
        keep_on_screen(this, parentWidget());
    }
}

void PreviewWindow::next() {
    // The check is needed although the button is disabled on the last page, because the shortcuts
    // still arrive here.
    if (page_ + 1 < page_count()) ++page_;
    show_page();
}

void PreviewWindow::previous() {
    if (page_ > 0) --page_;
    show_page();
}

void PreviewWindow::zoom_in() {
    // Takes the nearest larger step: 1.0 goes to 1.5, and at 4.0 nothing happens. The small
    // tolerance keeps rounding from choosing the present step again.
    for (double z : ZOOMS) {
        if (z > zoom_ + 1e-9) return set_zoom(z);
    }
}

void PreviewWindow::zoom_out() {
    // Walked from the largest down, so the first smaller step is the nearest one: 1.5 goes to 1.0.
    for (auto it = std::rbegin(ZOOMS); it != std::rend(ZOOMS); ++it) {
        if (*it < zoom_ - 1e-9) return set_zoom(*it);
    }
}

void PreviewWindow::set_zoom(double zoom) {
    // The label on show drawn anew at the new size, so text and bars stay
    // sharp; the others when they are shown.
    if (pages_.empty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Drawn into a local first: if rendering throws, zoom_, the pages and the view remain as they
    // were.
    QImage page;
    try {
        page = render_preview_page(input_, layout_, picture_dir_, page_,
                                   PREVIEW_DPI * zoom * devicePixelRatioF(), encoding_);
    } catch (const std::exception& e) {
        // Override cursors stack, so each one set needs one restore; here it comes before the box,
        // which would otherwise show the wait cursor.
        QApplication::restoreOverrideCursor();
        QMessageBox::critical(this, "Preview", QString::fromUtf8(e.what()));
        return;
    }
    QApplication::restoreOverrideCursor();
    zoom_ = zoom;
    // Every kept image belongs to the old zoom. Dropping them frees their memory and makes
    // show_page() draw each anew when its turn comes.
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        pages_[i] = QImage();
        drawn_[i] = false;
    }
    pages_[static_cast<std::size_t>(page_)] = std::move(page);
    drawn_[static_cast<std::size_t>(page_)] = true;
    show_page();
    fit_to_page();
}

bool PreviewWindow::reduced() const {
    if (pages_.empty() || image().isNull()) return false;
    // Compares the resolution stored in the image with the one asked for, in dots per metre (an
    // inch is 0.0254 m). 96 dpi gives 3780 after rounding; the - 1 means that only an image below
    // 3779 counts as reduced, not one that was merely rounded.
    return image().dotsPerMeterX() < std::lround(PREVIEW_DPI * zoom_ * devicePixelRatioF() / 0.0254) - 1;
}

void PreviewWindow::show_page() {
    if (pages_.empty()) {
        picture_->setText("No labels in this file.");
        picture_->adjustSize();
        where_->setText("Label 0 of 0");
    } else {
        const auto at = static_cast<std::size_t>(page_);
        if (!drawn_[at]) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            try {
                pages_[at] = render_preview_page(input_, layout_, picture_dir_, page_,
                                                 PREVIEW_DPI * zoom_ * devicePixelRatioF(), encoding_);
            } catch (const std::exception& e) {
                // The slot is left null but still marked drawn below, so paging back to it does
                // not repeat the error box; a change of zoom tries again.
                pages_[at] = QImage();
                QApplication::restoreOverrideCursor();
                QMessageBox::critical(this, "Preview", QString::fromUtf8(e.what()));
                // Set once more so that the one restore below is matched on this path too.
                QApplication::setOverrideCursor(Qt::WaitCursor);
            }
            QApplication::restoreOverrideCursor();
            drawn_[at] = true;
        }
    }
    if (!pages_.empty() && image().isNull()) {
        picture_->setPixmap(QPixmap());
        picture_->setText(QString("This %1 is too large to draw at this zoom.").arg(unit_.toLower()));
        picture_->adjustSize();
        where_->setText(QString("%1 %2 of %3").arg(unit_).arg(page_ + 1).arg(page_count()));
    } else if (!pages_.empty()) {
        // Drawn for the screen's own pixels, shown at 96 dpi in its units.
        QPixmap pixmap = QPixmap::fromImage(image());
        // Taken from the image's own resolution, not the screen's: a page drawn at 192 dpi for a
        // 96 dpi view gets ratio 2 and keeps its size. A page drawn with fewer pixels thus still
        // fills the size of the chosen zoom, only more coarsely.
        pixmap.setDevicePixelRatio(image().dotsPerMeterX() / (PREVIEW_DPI * zoom_ / 0.0254));
        picture_->setPixmap(pixmap);
        picture_->adjustSize();
        where_->setText(QString("%1 %2 of %3").arg(unit_).arg(page_ + 1).arg(page_count()));
    }
    prev_btn_->setEnabled(page_ > 0);
    next_btn_->setEnabled(page_ + 1 < page_count());
    zoom_out_btn_->setEnabled(zoom_ > ZOOMS[0] + 1e-9);
    zoom_in_btn_->setEnabled(zoom_ < ZOOMS[std::size(ZOOMS) - 1] - 1e-9);
    zoom_label_->setText(reduced() ? QString("%1% (fewer pixels: at most %2 million a label)")
                                         .arg(qRound(zoom_ * 100))
                                         .arg(qRound(MAX_PREVIEW_PIXELS / 1e6))
                                   : QString("%1%").arg(qRound(zoom_ * 100)));
}

}  // namespace labels::gui
