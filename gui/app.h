// The main window: pick an input file, build its PDF next to it with the
// layout.json of the resource directory, report the outcome.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "dialogs.h"
#include "labels/job.h"
#include "preview.h"
#include "problems.h"
#include "settings.h"

class QMimeData;

namespace labels::gui {

inline constexpr const char* APP_TITLE = labels::APP_TITLE.data();  // the document's title too
inline constexpr const char* APP_FOOTER = "Solution Developed by https://varnellequillan.com";
inline constexpr const char* APP_ICON = "varnellequillan.ico";

// The resource directory: the folder of the running program, where the
// build and every installed or packaged copy keep layout.json, the
// pictures and the icon.
QString _base_path();

// The account of a failed build that the error box shows below the
// message: the job's paths and options as `options` gives them, the step
// that failed (from the kind of `e`) and its cause. With `printer` given,
// of a print on that printer (no output file).
QString diagnostic_trace(const std::exception& e, const QString& input, const QString& layout,
                         const QString& output, const labels::JobOptions& options,
                         const QString& printer = QString());

// An observable text value: widgets bound to it follow every change.
class TextVar : public QObject {
    Q_OBJECT
public:
    explicit TextVar(QString initial = {}, QObject* parent = nullptr)
        : QObject(parent), value_(std::move(initial)) {}
    const QString& get() const { return value_; }
    void set(const QString& v) {
        value_ = v;
        emit changed(value_);
    }
signals:
    void changed(const QString& value);

private:
    QString value_;
};

// The status line: its text is the whole status; what it paints may be a
// shortened form of it (a long path losing its middle), set with show_text().
// Words at the end of the text may be painted as a link, which a click, or
// Space or Enter while the line has the focus, follows.
class StatusLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The whole text, and the form painted when it does not fit (empty: the
    // whole text).
    void show_text(const QString& text, const QString& shortened);
    // What the line paints.
    QString shown_text() const { return shortened_.isEmpty() ? text() : shortened_; }
    // Paints `words`, where the text has them on its one line, as a link that
    // calls `follow`; empty words: no link. The line takes the Tab focus
    // while it shows one.
    void set_link(const QString& words, std::function<void()> follow);
    // Where the link is painted (empty: no link shown).
    QRect link_rect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Where `link_` starts in the text; -1: not shown.
    qsizetype link_at() const;

    QString shortened_;
    QString link_;
    std::function<void()> follow_;
};

// A push button whose text stays as given while it shows the underlined
// letter of its Alt shortcut, and whose focus shows also when it is the
// default button (whose frame the style otherwise draws alike either way).
class MnemonicButton : public QPushButton {
public:
    // `letter`: the shortcut's letter, underlined where the text has it (in
    // either case, the first of its own case first).
    MnemonicButton(const QString& text, QChar letter, QWidget* parent);
    // The text as painted, '&' before the underlined letter.
    const QString& shown_text() const { return shown_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString shown_;
};

// What a job run on the worker thread ended with.
struct JobRun {
    std::exception_ptr failure;  // null: it succeeded
    labels::JobReport report;    // what it made, as far as it got
    WarningLog warnings;         // its warnings, grouped
};

// The window. A build runs the label job on a worker thread while the
// press of "Build PDF" waits in an event loop of its own, as a modal box
// does: the window repaints, moves and shows the job's progress, "Cancel"
// stops it, and the press returns, as before, once the outcome has been
// shown. Below the status, a line tells what the operator should know of
// the file or of the job's outcome (its warnings, a file without records, a
// failure in plain words), with links to the list of warnings and to a
// better encoding. The folder of the file chosen last, the last input files
// and the encoding are kept between runs (settings.h).

class App : public QWidget {
    Q_OBJECT
public:
    // `dialogs` answers for the user (the Qt dialogs when null);
    // `base_path` finds the resource directory (_base_path when empty).
    explicit App(std::unique_ptr<Dialogs> dialogs = nullptr, std::function<QString()> base_path = {});
    ~App() override;

    TextVar txt_path;
    TextVar status;
    QLineEdit* entry = nullptr;
    StatusLabel* lbl_status = nullptr;

    // Whether a build is running.
    bool building() const { return building_; }
    QProgressBar* progress_bar() const { return progress_; }
    // The preview window last opened, while it is open.
    PreviewWindow* preview_window() const { return preview_; }
    // The list of warnings last opened, while it is open.
    ProblemList* problem_list() const { return problems_; }
    // The PDF the last successful build wrote.
    const QString& last_output() const { return last_output_; }
    // The line under the status (hidden when it has nothing to say) and its text as shown.
    QLabel* problem_line() const { return problem_; }
    QString problem_text() const;
    QComboBox* encoding_box() const { return encoding_; }
    // The job's name of the chosen encoding ("utf-8").
    QString encoding() const;
    QToolButton* recent_button() const { return recent_btn_; }
    // The "Recent" menu's files, the latest first.
    const QStringList& recent_files() const { return remembered_.recent; }

public slots:
    void open_file();
    void build_pdf_clicked();
    // Prints the chosen file's labels on the printer the print dialog picks.
    void print_clicked();
    // Asks the running build to stop before its next page.
    void cancel_build();
    // Shows the first labels of the chosen file as they will print.
    void preview_clicked();
    void open_pdf();
    void show_in_folder();
    // Opens the list of the last build's warnings.
    void show_problems();
    // Shows the last failure's error box again.
    void show_details();
    // Chooses the file whose path (or file URL) the clipboard holds.
    void paste_path();
    // Chooses an encoding by the job's name of it.
    void set_encoding(const QString& job);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // How the line under the status looks.
    enum class Problem { None, Notice, Warning, Failure };

    QString resource_dir() const;
    // Sets a path as the dialog's answer would.
    void choose(const QString& path);
    // Steps 2 to 4 of a build (and of a preview): the trimmed input path and
    // the layout path, or nothing after the box that says why not.
    std::optional<std::pair<QString, QString>> checked_paths();
    // Runs `job` with `options` (plus the window's cancel flag, progress,
    // warnings and report) on the worker thread and waits for it in an event
    // loop. When the window is destroyed meanwhile, returns without touching
    // it. Any job that reports as the label job does may run here.
    JobRun run_job(const std::function<void(const labels::JobOptions&)>& job, labels::JobOptions options);
    void set_building(bool on);
    void show_progress(std::uint64_t done, std::optional<std::uint64_t> total);
    // Shows the progress the worker posted last (on the window's thread).
    Q_INVOKABLE void show_posted_progress();
    void show_status(const QString& text);
    // After a job that ended: the line under the status for its warnings;
    // `printed`: the job was a print.
    void show_warnings(const JobRun& run, const QString& input, bool printed = false);
    // After a job that failed: `status`, its error box (kept for "See details")
    // and the failure in plain words under the status. `encoding`: the
    // job's name of the one the input was read in.
    void show_failure(const QString& status_text, const QString& title, const std::exception& error,
                      const QString& trace, const QString& encoding);
    // The line under the status: rich text (empty: hidden), its tooltip.
    void show_problem(Problem kind, const QString& html, const QString& tooltip = QString());
    // Where a link of the line under the status leads.
    void follow_problem_link(const QString& link);
    // The notice of a byte-order mark that the chosen encoding does not take
    // as one, or nothing (and the line cleared when it showed one).
    void check_byte_order_mark();
    // Whether a drop or a paste offers one local file (not a folder), and its path.
    static std::optional<QString> one_local_file(const QMimeData* data);
    void fill_recent_menu();
    void remember();

    std::unique_ptr<Dialogs> dialogs_;
    std::function<QString()> base_path_;
    QPushButton* open_btn_ = nullptr;
    QToolButton* recent_btn_ = nullptr;
    QPushButton* build_btn_ = nullptr;
    QPushButton* preview_btn_ = nullptr;
    QPushButton* print_btn_ = nullptr;
    bool printing_ = false;  // the job running is a print
    QPushButton* cancel_btn_ = nullptr;
    QComboBox* encoding_ = nullptr;
    QWidget* progress_row_ = nullptr;
    QWidget* problem_row_ = nullptr;
    QLabel* problem_icon_ = nullptr;
    QLabel* problem_ = nullptr;
    Problem problem_kind_ = Problem::None;
    bool problem_is_mark_ = false;  // the line shows the byte-order mark notice
    QWidget* done_row_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPointer<PreviewWindow> preview_;
    QPointer<ProblemList> problems_;
    Remembered remembered_;  // last_folder: of the file chosen last
    QString last_output_;
    QString last_input_;        // of the last build
    WarningLog last_warnings_;  // of the last build
    struct Box {
        QString title, text;
    };
    std::optional<Box> details_;  // the last failure's error box
    bool building_ = false;
    bool close_after_build_ = false;
    unsigned job_number_ = 0;  // of the build running or last run
    std::atomic<bool> cancel_{false};
    std::thread worker_;
    // The job's latest progress as the worker posts it; the window's thread
    // takes it up in show_posted_progress. Kept together under one lock, so
    // that a report's count and total always belong together.
    struct PostedProgress {
        unsigned job = 0;
        std::uint64_t done = 0;
        std::optional<std::uint64_t> total;
        bool pending = false;  // posted and not yet shown
    };
    std::mutex posted_mutex_;
    PostedProgress posted_;
};

}  // namespace labels::gui
