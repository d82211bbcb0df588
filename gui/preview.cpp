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
#include <memory>
#include <sstream>

#include "job/job.h"
#include "platform/platform.h"
#include "qt_canvas.h"

namespace labels::gui {

namespace {

constexpr double ZOOMS[] = {0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0};

std::filesystem::path fs_path(const QString& p) { return platform::path_from_utf8(p.toStdString()); }

}  // namespace

std::vector<QImage> render_preview(const QString& input_txt, const QString& layout_path, const QString& picture_dir,
                                   int count, double dpi) {
    labels::JobOptions options;  // delimiter "," and encoding "utf-8", as the window builds
    options.picture_dir = fs_path(picture_dir);
    std::vector<QImage> pages;
    std::unique_ptr<QPainter> painter;
    std::unique_ptr<QtCanvas> canvas;
    labels::render_pages(fs_path(input_txt), fs_path(layout_path), options, count,
                         [&](std::int64_t, double width_pt, double height_pt) -> pdf::Canvas& {
                             canvas.reset();
                             painter.reset();
                             pages.push_back(blank_page(width_pt, height_pt, dpi));
                             painter = std::make_unique<QPainter>(&pages.back());
                             canvas = std::make_unique<QtCanvas>(*painter, dpi / 72.0, height_pt);
                             return *canvas;
                         });
    canvas.reset();
    painter.reset();
    return pages;
}

PreviewWindow::PreviewWindow(const QString& input_txt, const QString& layout_path, const QString& picture_dir,
                             std::vector<QImage> pages, QWidget* parent)
    : QWidget(parent, Qt::Window),
      input_(input_txt),
      layout_(layout_path),
      picture_dir_(picture_dir),
      pages_(std::move(pages)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Preview - " + QFileInfo(input_txt).fileName());

    auto* root = new QVBoxLayout(this);
    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Dark);
    picture_ = new QLabel(scroll_);
    scroll_->setWidget(picture_);
    root->addWidget(scroll_, 1);

    auto* bar = bar_ = new QHBoxLayout();
    prev_btn_ = new QPushButton("&Previous", this);
    next_btn_ = new QPushButton("&Next", this);
    where_ = new QLabel(this);
    auto* out_btn = new QPushButton("Zoom &out", this);
    auto* in_btn = new QPushButton("Zoom &in", this);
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
    for (auto key : {QKeySequence(Qt::Key_Right), QKeySequence(Qt::Key_PageDown)}) {
        connect(new QShortcut(key, this), &QShortcut::activated, this, &PreviewWindow::next);
    }
    for (auto key : {QKeySequence(Qt::Key_Left), QKeySequence(Qt::Key_PageUp)}) {
        connect(new QShortcut(key, this), &QShortcut::activated, this, &PreviewWindow::previous);
    }
    connect(new QShortcut(QKeySequence::ZoomIn, this), &QShortcut::activated, this, &PreviewWindow::zoom_in);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), this), &QShortcut::activated, this,
            &PreviewWindow::zoom_in);
    connect(new QShortcut(QKeySequence::ZoomOut, this), &QShortcut::activated, this, &PreviewWindow::zoom_out);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);

    show_page();
    fit_to_page();
}

void PreviewWindow::fit_to_page() {
    if (pages_.empty()) return;
    // The page and the bar below it, as far as the screen has room.
    const QSize page = picture_->sizeHint();
    const QSize bar = bar_->sizeHint();
    QSize want(std::max(page.width() + 40, bar.width() + 20), page.height() + bar.height() + 50);
    if (screen()) want = want.boundedTo(screen()->availableGeometry().size() * 0.9);
    resize(want.expandedTo(QSize(480, 240)));
}

void PreviewWindow::next() {
    if (page_ + 1 < page_count()) ++page_;
    show_page();
}

void PreviewWindow::previous() {
    if (page_ > 0) --page_;
    show_page();
}

void PreviewWindow::zoom_in() {
    for (double z : ZOOMS) {
        if (z > zoom_ + 1e-9) return set_zoom(z);
    }
}

void PreviewWindow::zoom_out() {
    for (auto it = std::rbegin(ZOOMS); it != std::rend(ZOOMS); ++it) {
        if (*it < zoom_ - 1e-9) return set_zoom(*it);
    }
}

void PreviewWindow::set_zoom(double zoom) {
    // Drawn anew at the new size, so text and bars stay sharp.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        auto pages = render_preview(input_, layout_, picture_dir_, page_count(),
                                    PREVIEW_DPI * zoom * devicePixelRatioF());
        if (static_cast<int>(pages.size()) == page_count()) {
            pages_ = std::move(pages);
            zoom_ = zoom;
        }
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        QMessageBox::critical(this, "Preview", QString::fromUtf8(e.what()));
        return;
    }
    QApplication::restoreOverrideCursor();
    show_page();
    fit_to_page();
}

void PreviewWindow::show_page() {
    if (pages_.empty()) {
        picture_->setText("No labels in this file.");
        picture_->adjustSize();
        where_->setText("Label 0 of 0");
    } else {
        // Drawn for the screen's own pixels, shown at 96 dpi in its units.
        QPixmap pixmap = QPixmap::fromImage(image());
        pixmap.setDevicePixelRatio(image().dotsPerMeterX() / (PREVIEW_DPI * zoom_ / 0.0254));
        picture_->setPixmap(pixmap);
        picture_->adjustSize();
        where_->setText(QString("Label %1 of %2").arg(page_ + 1).arg(page_count()));
    }
    prev_btn_->setEnabled(page_ > 0);
    next_btn_->setEnabled(page_ + 1 < page_count());
    zoom_label_->setText(QString("%1%").arg(qRound(zoom_ * 100)));
}

}  // namespace labels::gui
