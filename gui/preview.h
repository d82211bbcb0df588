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
// (delimiter ",", encoding "utf-8", pictures from `picture_dir`) as page
// images at `dpi`. Throws what the job would throw on those pages.
std::vector<QImage> render_preview(const QString& input_txt, const QString& layout_path, const QString& picture_dir,
                                   int count, double dpi);

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    // Shows `pages`, drawn at PREVIEW_DPI (times the screen's device pixel
    // ratio); zooming draws them anew from the same files.
    PreviewWindow(const QString& input_txt, const QString& layout_path, const QString& picture_dir,
                  std::vector<QImage> pages, QWidget* parent = nullptr);

    int page() const { return page_; }
    int page_count() const { return static_cast<int>(pages_.size()); }
    double zoom() const { return zoom_; }
    // The page image on show.
    const QImage& image() const { return pages_[static_cast<std::size_t>(page_)]; }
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

    QString input_, layout_, picture_dir_;
    std::vector<QImage> pages_;
    int page_ = 0;
    double zoom_ = 1.0;
    QScrollArea* scroll_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* where_ = nullptr;
    QLabel* zoom_label_ = nullptr;
    QPushButton* prev_btn_ = nullptr;
    QPushButton* next_btn_ = nullptr;
    QHBoxLayout* bar_ = nullptr;
};

}  // namespace labels::gui
