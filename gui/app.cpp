#include "app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLocale>
#include <QMimeData>
#include <QProcess>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QShortcut>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>

#include "labels/job.h"
#include "labels/errors.h"
#include "pdf/error.h"
#include "platform/platform.h"
#include "preview.h"
#include "print_job.h"
#include "print_setup.h"

namespace labels::gui {

QString _base_path() { return QDir(QCoreApplication::applicationDirPath()).absolutePath(); }

namespace {

// A push button whose text stays as given while it shows the underlined
// letter of its Alt shortcut.
class MnemonicButton : public QPushButton {
public:
    MnemonicButton(const QString& text, QChar letter, QWidget* parent) : QPushButton(text, parent) {
        const int at = text.indexOf(letter);
        shown_ = at < 0 ? text : text.left(at) + '&' + text.mid(at);
        setShortcut(QKeySequence(Qt::ALT | QKeySequence(QString(letter.toUpper()))[0].key()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = shown_;
        painter.drawControl(QStyle::CE_PushButton, option);
    }

private:
    QString shown_;
};

QFrame* make_frame(QWidget* parent, int top_bottom) {
    auto* frame = new QFrame(parent);
    frame->setContentsMargins(12, top_bottom, 12, top_bottom);
    return frame;
}

}  // namespace

QString diagnostic_trace(const std::exception& e, const QString& input, const QString& layout,
                         const QString& output, const labels::JobOptions& options) {
    QString step = "running the label job";
    if (dynamic_cast<const labels::LayoutError*>(&e)) {
        step = "loading the layout";
    } else if (dynamic_cast<const labels::InputError*>(&e)) {
        step = "reading the input file";
    } else if (dynamic_cast<const labels::RenderError*>(&e)) {
        step = "drawing a record";
    } else if (dynamic_cast<const pdf::Error*>(&e)) {
        step = "writing the PDF";
    }
    const QString limit = options.limit ? QString::number(*options.limit) : QString("none");
    return QString(
               "Trace:\n  build_pdf(input_txt=\"%1\",\n            layout_path=\"%2\",\n"
               "            output_pdf=\"%3\",\n            delimiter=\"%4\", encoding=\"%5\", limit=%6)\n"
               "  failed while %7\n  cause: %8")
        .arg(input, layout, output, QString::fromStdString(options.delimiter),
             QString::fromStdString(options.encoding), limit, step, QString::fromUtf8(e.what()));
}

App::App(std::unique_ptr<Dialogs> dialogs, std::function<QString()> base_path)
    : txt_path(QString()),
      status(QString("Select a TXT file using 'Open File'.")),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>()),
      base_path_(base_path ? std::move(base_path) : std::function<QString()>(_base_path)) {
    setWindowTitle(APP_TITLE);
    resize(560, 260);
    setFixedSize(560, 260);

    try {
        QString icon_path = QDir(resource_dir()).filePath(APP_ICON);
        if (QFileInfo::exists(icon_path)) {
            QIcon icon(icon_path);
            if (icon.isNull() || icon.availableSizes().isEmpty()) {
                throw std::runtime_error("cannot read icon file " + icon_path.toStdString());
            }
            setWindowIcon(icon);
        }
    } catch (const std::exception& e) {
        platform::write_warning_line(std::string("[WARN] Icon load: ") + e.what());
    }

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    QFrame* frm_header = make_frame(this, 10);
    auto* header_layout = new QVBoxLayout(frm_header);
    header_layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QLabel(APP_TITLE, frm_header);
    // Where no Helvetica exists, Arial stands in, else the system's own
    // sans-serif face of the window's texts (never a serif fallback).
    QFont header_font("Helvetica", 12);
    header_font.setStyleHint(QFont::SansSerif);
    header_font.setFamilies({"Helvetica", "Arial", QApplication::font().family()});
    header_font.setBold(true);
    header->setFont(header_font);
    header->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header_layout->addWidget(header);
    root->addWidget(frm_header);

    QFrame* frm_path = make_frame(this, 6);
    auto* path_layout = new QHBoxLayout(frm_path);
    path_layout->setContentsMargins(0, 0, 0, 0);
    auto* path_label = new QLabel("Input TXT File:", frm_path);
    path_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    path_layout->addWidget(path_label);
    entry = new QLineEdit(frm_path);
    entry->setReadOnly(true);
    auto* entry_box = new QVBoxLayout();
    entry_box->setContentsMargins(0, 2, 0, 0);  // 2 px above the entry, none below
    entry_box->addWidget(entry);
    path_layout->addLayout(entry_box, 1);
    root->addWidget(frm_path);
    connect(&txt_path, &TextVar::changed, entry, &QLineEdit::setText);

    QFrame* frm_btns = make_frame(this, 10);
    auto* btn_layout = new QHBoxLayout(frm_btns);
    btn_layout->setContentsMargins(0, 0, 0, 0);
    btn_layout->setSpacing(10);
    QPushButton* open_btn = new MnemonicButton("Open File", 'O', frm_btns);
    QPushButton* build_btn = new MnemonicButton("Build PDF", 'B', frm_btns);
    print_btn_ = new MnemonicButton(QString::fromUtf8("Print\u2026"), 'r', frm_btns);
    preview_btn_ = new MnemonicButton("Preview", 'P', frm_btns);
    const int char_w = open_btn->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (QPushButton* b : {open_btn, build_btn, preview_btn_}) b->setFixedWidth(char_w * 15 + 16);
    // As wide as its text needs, so that the row fits the window.
    print_btn_->setFixedWidth(print_btn_->fontMetrics().horizontalAdvance(print_btn_->text()) + 32);
    btn_layout->addWidget(open_btn);
    btn_layout->addWidget(build_btn);
    btn_layout->addWidget(print_btn_);
    btn_layout->addWidget(preview_btn_);
    btn_layout->addStretch(1);
    root->addWidget(frm_btns);
    connect(open_btn, &QPushButton::clicked, this, &App::open_file);
    connect(build_btn, &QPushButton::clicked, this, &App::build_pdf_clicked);
    connect(preview_btn_, &QPushButton::clicked, this, &App::preview_clicked);
    connect(print_btn_, &QPushButton::clicked, this, &App::print_clicked);
    print_btn_->setToolTip("Print the labels on a printer, at actual size; no PDF is written");
    open_btn_ = open_btn;
    build_btn_ = build_btn;
    open_btn_->setToolTip("Choose the input file (Ctrl+O); a file dropped on the window does the same");
    build_btn_->setToolTip("Build the PDF next to the input file (Enter)");
    preview_btn_->setToolTip("Show the first labels as they will print");
    build_btn_->setDefault(true);
    preview_btn_->setEnabled(false);
    // Enter builds, Ctrl+O opens the dialog, as the buttons would.
    for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        connect(new QShortcut(key, this), &QShortcut::activated, this, [this] {
            if (build_btn_->isEnabled()) build_btn_->click();
        });
    }
    connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this, [this] {
        if (open_btn_->isEnabled()) open_btn_->click();
    });

    QFrame* frm_status = make_frame(this, 8);
    auto* status_layout = new QVBoxLayout(frm_status);
    status_layout->setContentsMargins(0, 0, 0, 0);
    lbl_status = new StatusLabel(status.get(), frm_status);
    lbl_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // As wide as the frame, whatever the text: a long line is shortened when painted.
    lbl_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_layout->addWidget(lbl_status);
    connect(&status, &TextVar::changed, this, &App::show_status);

    // While a build runs: its progress and a way to stop it.
    progress_row_ = new QWidget(frm_status);
    auto* progress_layout = new QHBoxLayout(progress_row_);
    progress_layout->setContentsMargins(0, 4, 0, 0);
    progress_ = new QProgressBar(progress_row_);
    progress_->setTextVisible(false);
    cancel_btn_ = new MnemonicButton("Cancel", 'C', progress_row_);
    cancel_btn_->setToolTip("Stop the build; no PDF is written (Esc)");
    progress_layout->addWidget(progress_, 1);
    progress_layout->addWidget(cancel_btn_);
    connect(cancel_btn_, &QPushButton::clicked, this, &App::cancel_build);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] {
        if (building_) cancel_build();
    });
    progress_row_->hide();
    status_layout->addWidget(progress_row_);

    // After a build that succeeded: the PDF, one click away.
    done_row_ = new QWidget(frm_status);
    auto* done_layout = new QHBoxLayout(done_row_);
    done_layout->setContentsMargins(0, 4, 0, 0);
    auto* open_pdf_btn = new MnemonicButton("Open PDF", 'd', done_row_);
    auto* folder_btn = new MnemonicButton("Show in folder", 'f', done_row_);
    open_pdf_btn->setToolTip("Open the PDF in the system's viewer");
    folder_btn->setToolTip("Show the folder that holds the PDF");
    done_layout->addWidget(open_pdf_btn);
    done_layout->addWidget(folder_btn);
    done_layout->addStretch(1);
    connect(open_pdf_btn, &QPushButton::clicked, this, &App::open_pdf);
    connect(folder_btn, &QPushButton::clicked, this, &App::show_in_folder);
    done_row_->hide();
    status_layout->addWidget(done_row_);
    root->addWidget(frm_status);

    root->addStretch(1);

    QFrame* frm_footer = make_frame(this, 6);
    auto* footer_layout = new QHBoxLayout(frm_footer);
    footer_layout->setContentsMargins(0, 0, 0, 0);
    auto* footer = new QLabel(APP_FOOTER, frm_footer);
    footer->setStyleSheet("color: #555;");
    footer->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    footer_layout->addWidget(footer);
    footer_layout->addStretch(1);
    root->addWidget(frm_footer);

    setAcceptDrops(true);
}

App::~App() {
    // A build still running means the window is destroyed from within its
    // event loop (run_job): the job stops before its next page and the
    // worker ends before any member goes. run_job and the press of "Build
    // PDF" then see that the window is gone and return at once.
    if (worker_.joinable()) {
        cancel_ = true;
        worker_.join();
    }
}

QString App::resource_dir() const { return base_path_(); }

void App::open_file() {
    QString path = dialogs_->open_file_in(this, "Select input TXT file",
                                          "TXT/CSV files (*.txt *.csv);;All files (*.*)", last_folder_);
    if (path.isEmpty()) return;
    choose(path);
}

void App::choose(const QString& chosen) {
    const QString path = QDir::toNativeSeparators(chosen);  // file dialogs may answer with '/' on Windows
    txt_path.set(path);
    status.set("Selected: " + path);
    last_folder_ = QDir::toNativeSeparators(QFileInfo(path.trimmed()).absolutePath());
    done_row_->hide();
    preview_btn_->setEnabled(!building_ && !path.trimmed().isEmpty());
}

std::optional<std::pair<QString, QString>> App::checked_paths() {
    const QString base = resource_dir();
    const QString input = txt_path.get().trimmed();
    if (input.isEmpty()) {
        dialogs_->warning(this, "Warning", "Select a TXT file first (Open File).");
        return std::nullopt;
    }
    if (!QFileInfo(input).isFile()) {
        dialogs_->error(this, "Error", "The selected TXT file does not exist.");
        return std::nullopt;
    }
    const QString layout = QDir(base).filePath("layout.json");
    if (!QFileInfo(layout).isFile()) {
        dialogs_->error(this, "Error", "layout.json not found in:\n" + QDir::toNativeSeparators(layout));
        return std::nullopt;
    }
    return std::make_pair(input, layout);
}

void App::build_pdf_clicked() {
    if (building_) return;
    // The engine is linked into this program, so loading it cannot fail.
    const QString base = resource_dir();
    auto paths = checked_paths();
    if (!paths) return;
    const auto& [input, layout] = *paths;
    QDir::setCurrent(base);  // a failure here is ignored

    const QString output =
        QString::fromStdString(labels::timestamped_output_name(input.toStdString(), platform::local_now()));
    const QString shown = QDir::toNativeSeparators(output);
    // The window's job: delimiter ",", encoding "utf-8", every record,
    // pictures from the working directory. The trace below shows these.
    const labels::JobOptions options;
    const QPointer<App> alive(this);
    std::exception_ptr failure = run_job(input, layout, output, options);
    if (!alive) return;  // destroyed from within the build's event loop: nothing of it is left to touch
    try {
        if (failure) std::rethrow_exception(failure);
        last_output_ = output;
        status.set("PDF successfully created:\n" + shown);
        done_row_->show();
        if (close_after_build_) {
            // Stopping was asked for too late: the PDF is there after all,
            // so the window says so and stays instead of closing as if it were not.
            close_after_build_ = false;
            dialogs_->information(this, "Success",
                                  "The build had already finished; the PDF was written:\n" + shown);
        } else {
            dialogs_->information(this, "Success", "PDF created:\n" + shown);
        }
    } catch (const labels::CancelledError&) {
        status.set("Cancelled. No PDF was written.");
    } catch (const std::exception& e) {
        status.set("Failed to create PDF. See details.");
        dialogs_->error(
            this, "Error creating PDF",
            QString::fromUtf8(e.what()) + "\n\n" +
                diagnostic_trace(e, QDir::toNativeSeparators(input), QDir::toNativeSeparators(layout),
                                 QDir::toNativeSeparators(output), options));
    } catch (...) {
        status.set("Failed to create PDF. See details.");
        dialogs_->error(this, "Error creating PDF", "unknown error");
    }
    if (close_after_build_) {
        close_after_build_ = false;
        close();
    }
}

void App::print_clicked() {
    if (building_) return;
    auto paths = checked_paths();
    if (!paths) return;
    const QString input = paths->first, layout = paths->second;  // named: the worker takes copies
    QDir::setCurrent(resource_dir());                            // pictures from there, as for a build
    const std::unique_ptr<QPrinter> printer = printer_for(input);
    if (!dialogs_->print_setup(this, *printer)) return;
    remember_printer(printer->printerName());
    const QString name = printer->printerName();
    labels::JobReport report;
    labels::JobOptions options;
    options.report = &report;
    const QPointer<App> alive(this);
    printing_ = true;
    std::exception_ptr failure =
        run_job(input, layout, QString(), options, [&printer, input, layout](const labels::JobOptions& o) {
            labels::print::print_labels(*printer, platform::path_from_utf8(input.toStdString()),
                                        platform::path_from_utf8(layout.toStdString()), o);
        });
    if (!alive) return;
    printing_ = false;
    try {
        if (failure) std::rethrow_exception(failure);
        const QLocale numbers(QLocale::English);
        status.set(QString("Printed %1 %2 on %3.")
                       .arg(numbers.toString(static_cast<qulonglong>(report.labels)),
                            report.labels == 1 ? "label" : "labels", name));
    } catch (const labels::CancelledError&) {
        status.set("Cancelled. Nothing was printed.");
    } catch (const std::exception& e) {
        status.set("Failed to print. See details.");
        dialogs_->error(this, "Error printing", QString::fromUtf8(e.what()));
    }
    if (close_after_build_) {
        close_after_build_ = false;
        close();
    }
}

std::exception_ptr App::run_job(const QString& input, const QString& layout, const QString& output,
                                labels::JobOptions options,
                                std::function<void(const labels::JobOptions&)> work) {
    cancel_ = false;
    set_building(true);
    const unsigned job = ++job_number_;
    options.cancel = &cancel_;
    options.progress = [this, job](std::uint64_t done, std::optional<std::uint64_t> total) {
        // Only noted and posted: the window, alive until the worker has been
        // joined, shows it on its own thread. A report that comes while the
        // one before is still waiting replaces it.
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(posted_mutex_);
            posted_.job = job;
            posted_.done = done;
            posted_.total = total;
            post = !posted_.pending;
            posted_.pending = true;
        }
        if (post) QMetaObject::invokeMethod(this, "show_posted_progress", Qt::QueuedConnection);
    };
    const auto in = platform::path_from_utf8(input.toStdString());
    const auto lay = platform::path_from_utf8(layout.toStdString());
    const auto out = platform::path_from_utf8(output.toStdString());
    QEventLoop loop;
    std::exception_ptr failure;
    // The worker touches only this frame's locals and, through `options`,
    // cancel_ and the posting above; the frame and the window both outlive it.
    worker_ = std::thread([&, options] {
        try {
            if (work) {
                work(options);
            } else {
                labels::build_pdf(in, lay, out, options);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    const QPointer<App> alive(this);
    loop.exec();
    // The window may have been destroyed while the loop ran (a deleteLater
    // served here, a delete from an event): its destructor stopped and
    // joined the worker, and nothing of it may be touched now.
    if (!alive) return failure;
    worker_.join();
    set_building(false);
    return failure;
}

void App::set_building(bool on) {
    building_ = on;
    open_btn_->setEnabled(!on);
    build_btn_->setEnabled(!on);
    print_btn_->setEnabled(!on);
    preview_btn_->setEnabled(!on && !txt_path.get().trimmed().isEmpty());
    cancel_btn_->setEnabled(on);
    setAcceptDrops(!on);
    if (on) {
        done_row_->hide();
        show_progress(0, std::nullopt);
        progress_row_->show();
    } else {
        progress_row_->hide();
    }
}

void App::show_posted_progress() {
    PostedProgress p;
    {
        std::lock_guard<std::mutex> lock(posted_mutex_);
        p = posted_;
        posted_.pending = false;
    }
    if (building_ && p.job == job_number_) show_progress(p.done, p.total);
}

void App::show_progress(std::uint64_t done, std::optional<std::uint64_t> total) {
    const QLocale numbers(QLocale::English);
    if (!total) {
        progress_->setRange(0, 0);  // the number of labels is not known yet
        status.set(QString::fromUtf8(printing_ ? "Printing\u2026" : "Building\u2026"));
        return;
    }
    // The bar counts in thousandths, so any number of labels fits its int range.
    progress_->setRange(0, 1000);
    progress_->setValue(*total ? static_cast<int>(done * 1000 / *total) : 1000);
    status.set(
        QString::fromUtf8(printing_ ? "Printing\u2026 %1 of %2 labels" : "Building\u2026 %1 of %2 labels")
            .arg(numbers.toString(static_cast<qulonglong>(done)),
                 numbers.toString(static_cast<qulonglong>(*total))));
}

void App::cancel_build() {
    if (!building_) return;
    cancel_ = true;
    cancel_btn_->setEnabled(false);
    status.set(QString::fromUtf8("Cancelling\u2026"));
}

void App::show_status(const QString& text) {
    // Each line as wide as the frame allows; a long path loses its middle,
    // so the file name stays in sight. The whole text is the tooltip then.
    const int width = lbl_status->contentsRect().width() > 0 && lbl_status->isVisible()
                          ? lbl_status->contentsRect().width()
                          : this->width() - 24;
    const QFontMetrics metrics = lbl_status->fontMetrics();
    QStringList lines = text.split('\n');
    bool elided = false;
    for (QString& line : lines) {
        if (metrics.horizontalAdvance(line) <= width) continue;
        line = metrics.elidedText(line, Qt::ElideMiddle, width);
        elided = true;
    }
    lbl_status->show_text(text, elided ? lines.join('\n') : QString());
}

void StatusLabel::show_text(const QString& text, const QString& shortened) {
    shortened_ = shortened;
    setText(text);
    setToolTip(shortened.isEmpty() ? QString() : text);
    update();
}

void StatusLabel::paintEvent(QPaintEvent* event) {
    if (shortened_.isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                          shortened_, foregroundRole());
}

void App::preview_clicked() {
    if (building_) return;
    const QString base = resource_dir();
    auto paths = checked_paths();
    if (!paths) return;
    const auto& [input, layout] = *paths;
    std::vector<QImage> pages;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        pages = render_preview(input, layout, base, PREVIEW_LABELS, PREVIEW_DPI * devicePixelRatioF());
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        dialogs_->error(this, "Error creating preview", QString::fromUtf8(e.what()));
        return;
    }
    QApplication::restoreOverrideCursor();
    if (preview_) preview_->close();
    preview_ = new PreviewWindow(input, layout, base, std::move(pages), this);
    preview_->show();
}

void App::open_pdf() {
    if (!last_output_.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(last_output_));
}

void App::show_in_folder() {
    if (last_output_.isEmpty()) return;
#ifdef _WIN32
    // Explorer opens the folder with the file selected.
    QProcess::startDetached("explorer.exe", {"/select,", QDir::toNativeSeparators(last_output_)});
#else
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(last_output_).absolutePath()));
#endif
}

void App::closeEvent(QCloseEvent* event) {
    if (building_) {
        // The window stays until the job has stopped; the press of
        // "Build PDF" then closes it.
        event->ignore();
        const auto stop = [this] {
            if (printing_) {
                return dialogs_->question(
                    this, "Stop printing?",
                    "Labels are being printed. Stop and close the window?\nNothing will be "
                    "printed.");
            }
            return dialogs_->question(
                this, "Stop the build?",
                "A PDF is being built. Stop it and close the window?\nNo PDF will be written.");
        };
        if (!close_after_build_ && stop()) {
            close_after_build_ = true;
            cancel_build();
        }
        return;
    }
    if (preview_) preview_->close();
    event->accept();
}

void App::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!building_ && data->hasUrls() && data->urls().size() == 1 && data->urls().front().isLocalFile()) {
        event->acceptProposedAction();
    }
}

void App::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (building_ || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile())
        return;
    event->acceptProposedAction();
    choose(data->urls().front().toLocalFile());
}

}  // namespace labels::gui
