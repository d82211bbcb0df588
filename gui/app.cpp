#include "app.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <cstring>
#include <exception>

#include "encodings.h"
#include "labels/errors.h"
#include "labels/job.h"
#include "pdf/error.h"
#include "placement.h"
#include "platform/platform.h"
#include "preview.h"
#include "print_job.h"
#include "print_setup.h"

namespace labels::gui {

QString _base_path() { return QDir(QCoreApplication::applicationDirPath()).absolutePath(); }

namespace {

// The status after a build that failed, and the words of it that show the error box again.
const QString FAILED_STATUS = "Failed to create PDF. See details.";
const QString PRINT_FAILED_STATUS = "Failed to print. See details.";
const QString SEE_DETAILS = "See details";

// A label whose links Enter and Space follow while it has the focus (the
// window's Enter, which builds, waits until the focus has left it).
class LinkLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride && hasFocus()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                event->accept();
                return true;
            }
        }
        return QLabel::event(event);
    }
    // Tab into the line puts the focus on its first link; Enter and Space
    // follow the link that has the focus, else the first.
    void focusInEvent(QFocusEvent* event) override {
        QLabel::focusInEvent(event);
        if (event->reason() == Qt::TabFocusReason && !links().isEmpty()) {
            const QString shown = text();
            setText(QString());  // from the start, wherever a link had the focus before
            setText(shown);
            focusNextPrevChild(true);
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        const QList<std::pair<QString, QString>> all = links();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && !all.isEmpty()) {
            QString href = all.front().first;
            for (const auto& [target, words] : all) {
                if (hasSelectedText() && selectedText() == words) href = target;
            }
            emit linkActivated(href);
            return;
        }
        QLabel::keyPressEvent(event);
    }

private:
    // Each link's target and words, in order.
    QList<std::pair<QString, QString>> links() const {
        static const QRegularExpression link("<a href=\"([^\"]*)\">([^<]*)</a>");
        QList<std::pair<QString, QString>> found;
        for (auto it = link.globalMatch(text()); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            QTextDocument words;
            words.setHtml(m.captured(2));
            found.append({m.captured(1), words.toPlainText()});
        }
        return found;
    }
};

QFrame* make_frame(QWidget* parent, int top_bottom) {
    auto* frame = new QFrame(parent);
    frame->setContentsMargins(12, top_bottom, 12, top_bottom);
    return frame;
}

}  // namespace

QString diagnostic_trace(const std::exception& e, const QString& input, const QString& layout,
                         const QString& output, const labels::JobOptions& options, const QString& printer) {
    const bool printing = !printer.isEmpty();
    QString step = "running the label job";
    if (dynamic_cast<const labels::LayoutError*>(&e)) {
        step = "loading the layout";
    } else if (dynamic_cast<const labels::InputError*>(&e)) {
        step = "reading the input file";
    } else if (dynamic_cast<const labels::RenderError*>(&e)) {
        step = "drawing a record";
    } else if (dynamic_cast<const labels::print::PrintError*>(&e)) {
        step = "printing";
    } else if (dynamic_cast<const pdf::Error*>(&e)) {
        step = printing ? "setting up the page" : "writing the PDF";
    }
    const QString limit = options.limit ? QString::number(*options.limit) : QString("none");
    const QString call = printing ? QString(
                                        "print_labels(printer=\"%1\",\n               input_txt=\"%2\",\n"
                                        "               layout_path=\"%3\",\n               ")
                                        .arg(printer, input, layout)
                                  : QString(
                                        "build_pdf(input_txt=\"%1\",\n            layout_path=\"%2\",\n"
                                        "            output_pdf=\"%3\",\n            ")
                                        .arg(input, layout, output);
    return QString("Trace:\n  %1delimiter=\"%2\", encoding=\"%3\", limit=%4)\n  failed while %5\n  cause: %6")
        .arg(call, QString::fromStdString(options.delimiter), QString::fromStdString(options.encoding), limit,
             step, QString::fromUtf8(e.what()));
}

MnemonicButton::MnemonicButton(const QString& text, QChar letter, QWidget* parent)
    : QPushButton(text, parent) {
    qsizetype at = text.indexOf(letter);
    if (at < 0) at = text.indexOf(letter, 0, Qt::CaseInsensitive);
    shown_ = at < 0 ? text : text.left(at) + '&' + text.mid(at);
    setShortcut(QKeySequence(Qt::ALT | QKeySequence(QString(letter.toUpper()))[0].key()));
}

void MnemonicButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shown_;
    painter.drawControl(QStyle::CE_PushButton, option);
    if (hasFocus() && isDefault()) {
        // Styles such as Fusion draw the default button's frame as they draw
        // a focused button's, so the focus is drawn within it as well.
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.state |= QStyle::State_KeyboardFocusChange;
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        focus.backgroundColor = palette().color(QPalette::Button);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

App::App(std::unique_ptr<Dialogs> dialogs, std::function<QString()> base_path)
    : txt_path(QString()),
      status(QString("Select a TXT file using 'Open File'.")),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtDialogs>()),
      base_path_(base_path ? std::move(base_path) : std::function<QString()>(_base_path)),
      remembered_(load_remembered()) {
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
    // Shown, not edited: Tab passes it by; a path is pasted on the window (Ctrl+V).
    entry->setFocusPolicy(Qt::NoFocus);
    auto* entry_box = new QVBoxLayout();
    entry_box->setContentsMargins(0, 2, 0, 0);  // 2 px above the entry, none below
    entry_box->addWidget(entry);
    path_layout->addLayout(entry_box, 1);
    // The input's encoding, beside the input.
    encoding_ = new QComboBox(frm_path);
    for (const EncodingChoice& c : ENCODING_CHOICES) encoding_->addItem(c.shown, QString(c.job));
    encoding_->setToolTip("The text encoding of the input file");
    encoding_->setAccessibleName("Encoding");
    if (const EncodingChoice* kept = encoding_choice(remembered_.encoding)) {
        encoding_->setCurrentIndex(encoding_->findData(QString(kept->job)));
    }
    auto* encoding_box = new QVBoxLayout();
    encoding_box->setContentsMargins(0, 2, 0, 0);
    encoding_box->addWidget(encoding_);
    path_layout->addLayout(encoding_box);
    root->addWidget(frm_path);
    connect(&txt_path, &TextVar::changed, entry, &QLineEdit::setText);
    connect(encoding_, &QComboBox::currentIndexChanged, this, [this] {
        remembered_.encoding = encoding();
        remember();
        check_byte_order_mark();
    });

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
    // The last input files, at Open File's side.
    recent_btn_ = new QToolButton(frm_btns);
    recent_btn_->setArrowType(Qt::DownArrow);
    recent_btn_->setToolTip("Recent files");
    recent_btn_->setAccessibleName("Recent");
    recent_btn_->setFixedHeight(open_btn->sizeHint().height());
    auto* recent_menu = new QMenu(recent_btn_);
    recent_menu->setObjectName("recent_menu");
    connect(recent_menu, &QMenu::aboutToShow, this, &App::fill_recent_menu);
    connect(recent_btn_, &QToolButton::clicked, this, [this, recent_menu] {
        recent_menu->popup(recent_btn_->mapToGlobal(QPoint(0, recent_btn_->height())));
    });
    auto* open_group = new QHBoxLayout();
    open_group->setSpacing(0);
    open_group->addWidget(open_btn);
    open_group->addWidget(recent_btn_);
    btn_layout->addLayout(open_group);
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
    // Enter builds, Ctrl+O opens the dialog, as the buttons would; Ctrl+V
    // takes a path from the clipboard, as a drop would.
    for (QKeySequence key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        connect(new QShortcut(key, this), &QShortcut::activated, this, [this] {
            if (build_btn_->isEnabled()) build_btn_->click();
        });
    }
    connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, this, [this] {
        if (open_btn_->isEnabled()) open_btn_->click();
    });
    connect(new QShortcut(QKeySequence::Paste, this), &QShortcut::activated, this, &App::paste_path);

    QFrame* frm_status = make_frame(this, 8);
    auto* status_layout = new QVBoxLayout(frm_status);
    status_layout->setContentsMargins(0, 0, 0, 0);
    lbl_status = new StatusLabel(status.get(), frm_status);
    lbl_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // As wide as the frame, whatever the text: a long line is shortened when painted.
    lbl_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_layout->addWidget(lbl_status);
    connect(&status, &TextVar::changed, this, &App::show_status);

    // What the operator should know of the file or of the last job, under the status.
    problem_row_ = new QWidget(frm_status);
    auto* problem_layout = new QHBoxLayout(problem_row_);
    problem_layout->setContentsMargins(0, 3, 0, 0);
    problem_layout->setSpacing(6);
    problem_icon_ = new QLabel(problem_row_);
    problem_icon_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    problem_ = new LinkLabel(problem_row_);
    problem_->setTextFormat(Qt::RichText);
    problem_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    problem_->setWordWrap(true);
    problem_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    problem_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    connect(problem_, &QLabel::linkActivated, this, &App::follow_problem_link);
    problem_layout->addWidget(problem_icon_, 0, Qt::AlignTop);
    problem_layout->addWidget(problem_, 1);
    problem_row_->hide();
    status_layout->addWidget(problem_row_);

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

    // Tab goes from the buttons to the encoding, then to the status and its
    // links, then to the buttons under it.
    QWidget* const order[] = {open_btn_,  recent_btn_, build_btn_,  print_btn_,   preview_btn_, encoding_,
                              lbl_status, problem_,    cancel_btn_, open_pdf_btn, folder_btn};
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
    open_btn_->setFocus();  // the first step is choosing the file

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
    QString path =
        dialogs_->open_file_in(this, "Select input TXT file", "TXT/CSV files (*.txt *.csv);;All files (*.*)",
                               remembered_.last_folder);
    if (path.isEmpty()) return;
    choose(path);
}

void App::choose(const QString& chosen) {
    const QString path = QDir::toNativeSeparators(chosen);  // file dialogs may answer with '/' on Windows
    txt_path.set(path);
    status.set("Selected: " + path);
    const QString trimmed = path.trimmed();
    remembered_.last_folder = QDir::toNativeSeparators(QFileInfo(trimmed).absolutePath());
    if (!trimmed.isEmpty()) remembered_.recent = with_recent(remembered_.recent, trimmed);
    remember();
    done_row_->hide();
    preview_btn_->setEnabled(!building_ && !trimmed.isEmpty());
    show_problem(Problem::None, QString());
    check_byte_order_mark();
}

QString App::encoding() const { return encoding_->currentData().toString(); }

void App::set_encoding(const QString& job) {
    const EncodingChoice* choice = encoding_choice(job);
    if (choice) encoding_->setCurrentIndex(encoding_->findData(QString(choice->job)));
}

void App::remember() { save_remembered(remembered_); }

void App::fill_recent_menu() {
    // Filled as it opens, so that it tells which files are there now.
    QMenu* menu = recent_btn_->findChild<QMenu*>("recent_menu");
    menu->clear();
    int n = 0;
    for (const QString& path : remembered_.recent) {
        ++n;
        QString shown = path;
        shown.replace('&', "&&");
        QAction* action = menu->addAction((n < 10 ? QString("&%1  ").arg(n) : QString("1&0  ")) + shown);
        // A file since moved or deleted stays listed, greyed out.
        action->setEnabled(QFileInfo(path).isFile());
        connect(action, &QAction::triggered, this, [this, path] {
            if (!building_) choose(path);
        });
    }
    if (remembered_.recent.isEmpty()) menu->addAction("No recent files")->setEnabled(false);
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
    // The window's job: delimiter ",", the chosen encoding ("utf-8" unless
    // another was chosen), every record, pictures from the working
    // directory. The trace below shows these.
    labels::JobOptions options;
    options.encoding = encoding().toStdString();
    const auto in = platform::path_from_utf8(input.toStdString());
    const auto lay = platform::path_from_utf8(layout.toStdString());
    const auto out = platform::path_from_utf8(output.toStdString());
    const QPointer<App> alive(this);
    const JobRun run =
        run_job([in, lay, out](const labels::JobOptions& o) { labels::build_pdf(in, lay, out, o); }, options);
    if (!alive) return;  // destroyed from within the build's event loop: nothing of it is left to touch
    try {
        if (run.failure) std::rethrow_exception(run.failure);
        last_output_ = output;
        status.set("PDF successfully created:\n" + shown);
        show_warnings(run, input);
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
        show_failure(FAILED_STATUS, "Error creating PDF", e,
                     diagnostic_trace(e, QDir::toNativeSeparators(input), QDir::toNativeSeparators(layout),
                                      QDir::toNativeSeparators(output), options),
                     encoding());
    } catch (...) {
        details_ = Box{"Error creating PDF", "unknown error"};
        status.set(FAILED_STATUS);
        dialogs_->error(this, details_->title, details_->text);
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
    const QString input = paths->first, layout = paths->second;
    QDir::setCurrent(resource_dir());  // pictures from there, as for a build
    const std::unique_ptr<QPrinter> printer = printer_for(input);
    if (!dialogs_->print_setup(this, *printer)) return;
    remember_printer(printer->printerName());
    const QString name = printer->printerName();
    // The window's job, as for a build, on the printer chosen.
    labels::JobOptions options;
    options.encoding = encoding().toStdString();
    const auto in = platform::path_from_utf8(input.toStdString());
    const auto lay = platform::path_from_utf8(layout.toStdString());
    QPrinter* const target = printer.get();
    const QPointer<App> alive(this);
    printing_ = true;
    const JobRun run = run_job(
        [target, in, lay](const labels::JobOptions& o) { labels::print::print_labels(*target, in, lay, o); },
        options);
    if (!alive) return;  // destroyed from within the job's event loop: nothing of it is left to touch
    printing_ = false;
    try {
        if (run.failure) std::rethrow_exception(run.failure);
        const QLocale numbers(QLocale::English);
        status.set(QString("Printed %1 %2 on %3.")
                       .arg(numbers.toString(static_cast<qulonglong>(run.report.labels)),
                            run.report.labels == 1 ? "label" : "labels", name));
        show_warnings(run, input, true);
    } catch (const labels::CancelledError&) {
        status.set("Cancelled. Nothing was printed.");
    } catch (const std::exception& e) {
        show_failure(PRINT_FAILED_STATUS, "Error printing", e,
                     diagnostic_trace(e, QDir::toNativeSeparators(input), QDir::toNativeSeparators(layout),
                                      QString(), options, name),
                     encoding());
    } catch (...) {
        details_ = Box{"Error printing", "unknown error"};
        status.set(PRINT_FAILED_STATUS);
        dialogs_->error(this, details_->title, details_->text);
    }
    if (close_after_build_) {
        close_after_build_ = false;
        close();
    }
}

JobRun App::run_job(const std::function<void(const labels::JobOptions&)>& job, labels::JobOptions options) {
    cancel_ = false;
    set_building(true);
    const unsigned number = ++job_number_;
    JobRun run;
    options.cancel = &cancel_;
    options.report = &run.report;
    // On the worker thread; the log is read once the worker has been joined.
    options.on_warning = [&run](const labels::JobWarning& w) { run.warnings.add(w); };
    options.progress = [this, number](std::uint64_t done, std::optional<std::uint64_t> total) {
        // Only noted and posted: the window, alive until the worker has been
        // joined, shows it on its own thread. A report that comes while the
        // one before is still waiting replaces it.
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(posted_mutex_);
            posted_.job = number;
            posted_.done = done;
            posted_.total = total;
            post = !posted_.pending;
            posted_.pending = true;
        }
        if (post) QMetaObject::invokeMethod(this, "show_posted_progress", Qt::QueuedConnection);
    };
    QEventLoop loop;
    // The worker touches only this frame's locals and, through `options`,
    // cancel_ and the posting above; the frame and the window both outlive it.
    worker_ = std::thread([&, options] {
        try {
            job(options);
        } catch (...) {
            run.failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    const QPointer<App> alive(this);
    loop.exec();
    // The window may have been destroyed while the loop ran (a deleteLater
    // served here, a delete from an event): its destructor stopped and
    // joined the worker, and nothing of it may be touched now.
    if (!alive) return run;
    worker_.join();
    set_building(false);
    return run;
}

void App::set_building(bool on) {
    building_ = on;
    open_btn_->setEnabled(!on);
    build_btn_->setEnabled(!on);
    print_btn_->setEnabled(!on);
    preview_btn_->setEnabled(!on && !txt_path.get().trimmed().isEmpty());
    recent_btn_->setEnabled(!on);
    encoding_->setEnabled(!on);
    cancel_btn_->setEnabled(on);
    cancel_btn_->setToolTip(printing_ ? "Stop printing; nothing is printed (Esc)"
                                      : "Stop the build; no PDF is written (Esc)");
    setAcceptDrops(!on);
    if (on) {
        done_row_->hide();
        details_.reset();
        show_problem(Problem::None, QString());
        if (problems_) problems_->close();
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
    // After a failure, "See details" shows its box again.
    if ((text == FAILED_STATUS || text == PRINT_FAILED_STATUS) && details_) {
        lbl_status->set_link(SEE_DETAILS, [this] { show_details(); });
    } else {
        lbl_status->set_link(QString(), {});
    }
}

void StatusLabel::show_text(const QString& text, const QString& shortened) {
    shortened_ = shortened;
    setText(text);
    setToolTip(shortened.isEmpty() ? QString() : text);
    update();
}

void StatusLabel::set_link(const QString& words, std::function<void()> follow) {
    link_ = words;
    follow_ = std::move(follow);
    const bool shown = link_at() >= 0;
    setFocusPolicy(shown ? Qt::TabFocus : Qt::NoFocus);
    setMouseTracking(shown);
    if (!shown) unsetCursor();
    update();
}

qsizetype StatusLabel::link_at() const {
    if (link_.isEmpty() || !shortened_.isEmpty() || text().contains('\n')) return -1;
    return text().lastIndexOf(link_);
}

QRect StatusLabel::link_rect() const {
    const qsizetype at = link_at();
    if (at < 0) return QRect();
    const QFontMetrics metrics = fontMetrics();
    const QRect r = contentsRect();
    return QRect(r.left() + metrics.horizontalAdvance(text().left(at)), r.top(),
                 metrics.horizontalAdvance(link_), metrics.height());
}

void StatusLabel::paintEvent(QPaintEvent* event) {
    const qsizetype at = link_at();
    if (at >= 0) {
        // The text before the link, the link (the palette's link colour,
        // underlined), and what follows it.
        QPainter painter(this);
        const QRect r = contentsRect(), link = link_rect();
        const QString before = text().left(at), after = text().mid(at + link_.size());
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(r, Qt::AlignLeft | Qt::AlignTop, before);
        painter.drawText(QRect(link.right() + 1, r.top(), r.right() - link.right(), r.height()),
                         Qt::AlignLeft | Qt::AlignTop, after);
        QFont underlined = font();
        underlined.setUnderline(true);
        painter.setFont(underlined);
        painter.setPen(palette().color(QPalette::Link));
        painter.drawText(link, Qt::AlignLeft | Qt::AlignTop, link_);
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.state |= QStyle::State_KeyboardFocusChange;
            focus.rect = link.adjusted(-2, 0, 2, 0);
            focus.backgroundColor = palette().color(backgroundRole());
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
        return;
    }
    if (shortened_.isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                          shortened_, foregroundRole());
}

bool StatusLabel::event(QEvent* event) {
    // Enter and Space follow the link while the line has the focus, rather than build.
    if (event->type() == QEvent::ShortcutOverride && link_at() >= 0) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            event->accept();
            return true;
        }
    }
    return QLabel::event(event);
}

void StatusLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (link_at() >= 0 && follow_ &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        follow_();
        return;
    }
    QLabel::keyPressEvent(event);
}

void StatusLabel::mouseMoveEvent(QMouseEvent* event) {
    if (link_rect().contains(event->position().toPoint())) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    QLabel::mouseMoveEvent(event);
}

void StatusLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && follow_ && link_rect().contains(event->position().toPoint())) {
        follow_();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

QString App::problem_text() const {
    if (problem_row_->isHidden()) return QString();
    QTextDocument doc;
    doc.setHtml(problem_->text());
    return doc.toPlainText();
}

void App::show_problem(Problem kind, const QString& html, const QString& tooltip) {
    problem_kind_ = kind;
    problem_is_mark_ = false;
    if (kind == Problem::None || html.isEmpty()) {
        problem_->clear();
        problem_->setFocusPolicy(Qt::NoFocus);
        problem_row_->hide();
        return;
    }
    const QStyle::StandardPixmap icon = kind == Problem::Failure   ? QStyle::SP_MessageBoxCritical
                                        : kind == Problem::Warning ? QStyle::SP_MessageBoxWarning
                                                                   : QStyle::SP_MessageBoxInformation;
    const int size = problem_->fontMetrics().height();
    problem_icon_->setPixmap(style()->standardIcon(icon).pixmap(size, size));
    problem_->setText(html);
    problem_->setToolTip(tooltip);
    // In the Tab order while it has a link to follow.
    problem_->setFocusPolicy(html.contains("<a ") ? Qt::TabFocus : Qt::NoFocus);
    problem_row_->show();
}

void App::follow_problem_link(const QString& link) {
    if (link == "problems") {
        show_problems();
    } else if (link.startsWith("encoding:")) {
        // The choice offered is taken; the line has said what it had to.
        show_problem(Problem::None, QString());
        set_encoding(link.mid(int(std::strlen("encoding:"))));
        check_byte_order_mark();
    }
}

void App::show_warnings(const JobRun& run, const QString& input, bool printed) {
    last_warnings_ = run.warnings;
    last_warnings_.set_labels_share_pages(run.report.labels > run.report.pages);
    last_input_ = input;
    const QString summary = problem_summary(run.report, run.warnings, printed);
    if (summary.isEmpty()) {
        show_problem(Problem::None, QString());
    } else if (run.warnings.empty()) {
        show_problem(Problem::Warning, summary.toHtmlEscaped());
    } else {
        show_problem(Problem::Warning, "<a href=\"problems\">" + summary.toHtmlEscaped() + "</a>",
                     "Show the list of warnings");
    }
}

void App::show_failure(const QString& status_text, const QString& title, const std::exception& error,
                       const QString& trace, const QString& encoding) {
    const QString message = QString::fromUtf8(error.what());
    details_ = Box{title, message + "\n\n" + trace};
    status.set(status_text);
    QString html;
    if (const auto* decode = dynamic_cast<const labels::DecodeError*>(&error)) {
        // In plain words; an encoding the window offers is a link that chooses it.
        const QString words = decode_error_words(*decode, encoding);
        const QString likely = QString::fromStdString(decode->likely_encoding);
        const QString tail = "; the file may be in " + encoding_shown(likely);
        html = words.toHtmlEscaped();
        if (encoding_choice(likely) && words.endsWith(tail)) {
            html = words.chopped(tail.size()).toHtmlEscaped() +
                   "; the file may be in <a href=\"encoding:" + likely.toHtmlEscaped() + "\">" +
                   encoding_shown(likely).toHtmlEscaped() + "</a>";
        }
    } else {
        // The error's own text, on at most two lines.
        const QFontMetrics metrics = problem_->fontMetrics();
        const int width = 2 * (this->width() - 24 - problem_->fontMetrics().height() - 6) - 40;
        html = metrics.elidedText(message, Qt::ElideMiddle, width).toHtmlEscaped();
    }
    show_problem(Problem::Failure, html, message);
    dialogs_->error(this, details_->title, details_->text);
}

void App::show_details() {
    if (details_) dialogs_->error(this, details_->title, details_->text);
}

void App::show_problems() {
    if (last_warnings_.empty()) return;
    if (problems_) problems_->close();
    problems_ = new ProblemList(QFileInfo(last_input_).fileName(), last_warnings_, this);
    place_over(problems_, this);
    problems_->show();
}

void App::check_byte_order_mark() {
    const QString input = txt_path.get().trimmed();
    const std::optional<MarkOffer> offer =
        input.isEmpty() ? std::nullopt : byte_order_mark_offer(input, encoding());
    if (!offer) {
        if (problem_is_mark_) show_problem(Problem::None, QString());
        return;
    }
    const QString chosen = encoding_shown(encoding());
    const QString said =
        offer->readable
            ? QString("%1 keeps this file's %2 byte-order mark in the first value").arg(chosen, offer->mark)
            : QString("%1 cannot read this file's %2 byte-order mark").arg(chosen, offer->mark);
    show_problem(Problem::Notice, said.toHtmlEscaped() + ": <a href=\"encoding:" + offer->job + "\">use " +
                                      encoding_shown(offer->job).toHtmlEscaped() + "</a>");
    problem_is_mark_ = true;
}

std::optional<QString> App::one_local_file(const QMimeData* data) {
    if (!data) return std::nullopt;
    QString path;
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
        path = urls.front().toLocalFile();
    } else if (data->hasText()) {
        // A path as typed or copied ("Copy as path" quotes it), or a file URL.
        path = data->text().trimmed();
        if (path.size() >= 2 && path.startsWith('"') && path.endsWith('"'))
            path = path.mid(1, path.size() - 2);
        if (path.startsWith("file:")) path = QUrl(path).toLocalFile();
    }
    if (path.isEmpty() || path.contains('\n') || !QFileInfo(path).isFile()) return std::nullopt;
    return QDir::toNativeSeparators(path);
}

void App::paste_path() {
    if (building_) return;
    if (const auto path = one_local_file(QGuiApplication::clipboard()->mimeData())) {
        choose(*path);
        return;
    }
    show_problem(Problem::Notice,
                 QString("The clipboard holds no path of an existing file.").toHtmlEscaped());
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
        pages = render_preview(input, layout, base, PREVIEW_LABELS, PREVIEW_DPI * devicePixelRatioF(),
                               encoding());
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        dialogs_->error(this, "Error creating preview", QString::fromUtf8(e.what()));
        return;
    }
    QApplication::restoreOverrideCursor();
    if (preview_) preview_->close();
    preview_ = new PreviewWindow(input, layout, base, std::move(pages), this, encoding());
    preview_->show();
    keep_on_screen(preview_, this);  // with the frame the window has now
}

void App::open_pdf() {
    if (last_output_.isEmpty()) return;
    const QString path = QDir::toNativeSeparators(last_output_);
    if (!dialogs_->open_url(QUrl::fromLocalFile(last_output_))) {
        dialogs_->warning_with_path(this, "Open PDF", "No program could be started to open the PDF:\n" + path,
                                    path);
    }
}

void App::show_in_folder() {
    if (last_output_.isEmpty()) return;
    const QString folder = QDir::toNativeSeparators(QFileInfo(last_output_).absolutePath());
#ifdef _WIN32
    // Explorer opens the folder with the file selected.
    const bool started =
        dialogs_->start_program("explorer.exe", {"/select,", QDir::toNativeSeparators(last_output_)});
#else
    const bool started = dialogs_->open_url(QUrl::fromLocalFile(folder));
#endif
    if (!started) {
        dialogs_->warning_with_path(this, "Show in folder",
                                    "No file manager could be started to show the folder:\n" + folder,
                                    folder);
    }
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
    if (problems_) problems_->close();
    event->accept();
}

// A file, not a folder, and only as a copy: the file stays where it is.
void App::dragEnterEvent(QDragEnterEvent* event) {
    if (!building_ && (event->possibleActions() & Qt::CopyAction) && one_local_file(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void App::dragMoveEvent(QDragMoveEvent* event) {
    if (!building_ && (event->possibleActions() & Qt::CopyAction) && one_local_file(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void App::dropEvent(QDropEvent* event) {
    const std::optional<QString> path = building_ || !(event->possibleActions() & Qt::CopyAction)
                                            ? std::nullopt
                                            : one_local_file(event->mimeData());
    if (!path) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    choose(*path);
}

}  // namespace labels::gui
