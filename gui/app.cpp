#include "app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "job/job.h"
#include "errors.h"
#include "pdf/error.h"
#include "platform/platform.h"

namespace labels::gui {

QString _base_path() { return QDir(QCoreApplication::applicationDirPath()).absolutePath(); }

namespace {

QFrame* make_frame(QWidget* parent, int top_bottom) {
    auto* frame = new QFrame(parent);
    frame->setContentsMargins(12, top_bottom, 12, top_bottom);
    return frame;
}

// A readable account of a failed build: the step and its cause.
QString diagnostic_trace(const std::exception& e, const QString& input, const QString& layout, const QString& output) {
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
    return QString("Trace:\n  build_pdf(input_txt=\"%1\",\n            layout_path=\"%2\",\n"
                   "            output_pdf=\"%3\",\n            delimiter=\",\", encoding=\"utf-8\", limit=none)\n"
                   "  failed while %4\n  cause: %5")
        .arg(input, layout, output, step, QString::fromUtf8(e.what()));
}

}  // namespace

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
    QFont header_font("Helvetica", 12);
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
    auto* open_btn = new QPushButton("Open File", frm_btns);
    auto* build_btn = new QPushButton("Build PDF", frm_btns);
    const int char_w = open_btn->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (QPushButton* b : {open_btn, build_btn}) b->setFixedWidth(char_w * 15 + 16);
    btn_layout->addWidget(open_btn);
    btn_layout->addWidget(build_btn);
    btn_layout->addStretch(1);
    root->addWidget(frm_btns);
    connect(open_btn, &QPushButton::clicked, this, &App::open_file);
    connect(build_btn, &QPushButton::clicked, this, &App::build_pdf_clicked);

    QFrame* frm_status = make_frame(this, 8);
    auto* status_layout = new QVBoxLayout(frm_status);
    status_layout->setContentsMargins(0, 0, 0, 0);
    lbl_status = new QLabel(status.get(), frm_status);
    lbl_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_layout->addWidget(lbl_status);
    root->addWidget(frm_status);
    connect(&status, &TextVar::changed, lbl_status, &QLabel::setText);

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
}

QString App::resource_dir() const { return base_path_(); }

void App::open_file() {
    QString path = dialogs_->open_file(this, "Select input TXT file", "TXT/CSV files (*.txt *.csv);;All files (*.*)");
    if (path.isEmpty()) return;
    path = QDir::toNativeSeparators(path);  // file dialogs may answer with '/' on Windows
    txt_path.set(path);
    status.set("Selected: " + path);
}

void App::build_pdf_clicked() {
    // The engine is linked into this program, so loading it cannot fail.
    const QString base = resource_dir();

    const QString input = txt_path.get().trimmed();
    if (input.isEmpty()) {
        dialogs_->warning(this, "Warning", "Select a TXT file first (Open File).");
        return;
    }
    if (!QFileInfo(input).isFile()) {
        dialogs_->error(this, "Error", "The selected TXT file does not exist.");
        return;
    }
    const QString layout = QDir(base).filePath("layout.json");
    if (!QFileInfo(layout).isFile()) {
        dialogs_->error(this, "Error", "layout.json not found in:\n" + QDir::toNativeSeparators(layout));
        return;
    }
    QDir::setCurrent(base);  // a failure here is ignored

    const QString output = QString::fromStdString(
        labels::timestamped_output_name(input.toStdString(), platform::local_now()));
    try {
        labels::build_pdf(platform::path_from_utf8(input.toStdString()), platform::path_from_utf8(layout.toStdString()),
                          platform::path_from_utf8(output.toStdString()), ",", "utf-8", std::nullopt);
        status.set("PDF successfully created:\n" + QDir::toNativeSeparators(output));
        dialogs_->information(this, "Success", "PDF created:\n" + QDir::toNativeSeparators(output));
    } catch (const std::exception& e) {
        status.set("Failed to create PDF. See details.");
        dialogs_->error(this, "Error creating PDF",
                        QString::fromUtf8(e.what()) + "\n\n" +
                            diagnostic_trace(e, QDir::toNativeSeparators(input), QDir::toNativeSeparators(layout),
                                             QDir::toNativeSeparators(output)));
    }
}

}  // namespace labels::gui
