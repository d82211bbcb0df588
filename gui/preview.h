// The preview: the first labels of an input file drawn by the engine onto
// page images, and the window that shows them one at a time, with
// previous/next and zoom.
#pragma once

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <vector>

namespace labels::gui {

// The number of labels a preview shows at most.
inline constexpr int PREVIEW_LABELS = 10;
// The resolution of a preview at 100 %, in the screen's device-independent pixels.
inline constexpr double PREVIEW_DPI = 96.0;

// The first `count` labels of the job for `input_txt` with `layout_path`
// (delimiter ",", the input read in `encoding`, pictures from
// `picture_dir`) as page images at `dpi`: one a label, or the whole sheets
// they fill when the layout has a sheet. Throws what the job would throw on
// those pages.
std::vector<QImage> render_preview(const QString& input_txt, const QString& layout_path,
                                   const QString& picture_dir, int count, double dpi,
                                   const QString& encoding = "utf-8");

// The most pixels a preview page has: a larger page is drawn at a lower
// resolution (its image's dots per metre tell which).
inline constexpr double MAX_PREVIEW_PIXELS = 40e6;

// Page number `index` (from 0: a label, or a sheet) alone, as render_preview
// draws it; a null image when the input has fewer pages, or when the page's
// image cannot be made. The pages before it are read but drawn on no page.
QImage render_preview_page(const QString& input_txt, const QString& layout_path, const QString& picture_dir,
                           int index, double dpi, const QString& encoding = "utf-8");

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    // Shows `pages`, drawn at PREVIEW_DPI (times the screen's device pixel
    // ratio); zooming draws the label on show anew from the same files (the
    // input read in `encoding`), and the others as they are shown. Opens over
    // `parent` and stays within the screen.
    PreviewWindow(const QString& input_txt, const QString& layout_path, const QString& picture_dir,
                  std::vector<QImage> pages, QWidget* parent = nullptr, const QString& encoding = "utf-8");

    int page() const { return page_; }
    int page_count() const { return static_cast<int>(pages_.size()); }
    double zoom() const { return zoom_; }
    // The page image on show (null when it could not be made).
    const QImage& image() const { return pages_[static_cast<std::size_t>(page_)]; }
    // Whether the page on show is drawn at a lower resolution than its zoom, to keep within
    // MAX_PREVIEW_PIXELS.
    bool reduced() const;
    QLabel* picture() const { return picture_; }

public slots:
    void next();
    void previous();
    void zoom_in();
    void zoom_out();

private:
    void set_zoom(double zoom);
    void show_page();
    // Sizes the window to show the whole page, within the screen.
    void fit_to_page();

    QString input_, layout_, picture_dir_, encoding_;
    std::vector<QImage> pages_;  // those not drawn at zoom_ are null (drawn when shown)
    std::vector<bool> drawn_;    // pages_[i] drawn at zoom_
    QString unit_;               // what a page is: "Label", or "Sheet"
    int page_ = 0;
    double zoom_ = 1.0;
    QScrollArea* scroll_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* where_ = nullptr;
    QLabel* zoom_label_ = nullptr;
    QPushButton* prev_btn_ = nullptr;
    QPushButton* next_btn_ = nullptr;
    QPushButton* zoom_out_btn_ = nullptr;
    QPushButton* zoom_in_btn_ = nullptr;
    QHBoxLayout* bar_ = nullptr;
    bool placed_ = false;  // moved over its parent once
};

}  // namespace labels::gui
