// The main window: pick an input file, build its PDF next to it with the
// layout.json of the resource directory, report the outcome.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <atomic>
#include <mutex>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "dialogs.h"
#include "preview.h"
#include "labels/job.h"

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
// that failed (from the kind of `e`) and its cause.
QString diagnostic_trace(const std::exception& e, const QString& input, const QString& layout,
                         const QString& output, const labels::JobOptions& options);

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

// The window. A build runs the label job on a worker thread while the
// press of "Build PDF" waits in an event loop of its own, as a modal box
// does: the window repaints, moves and shows the job's progress, "Cancel"
// stops it, and the press returns, as before, once the outcome has been
// shown.
// The status line: its text is the whole status; what it paints may be a
// shortened form of it (a long path losing its middle), set with show_text().
class StatusLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The whole text, and the form painted when it does not fit (empty: the
    // whole text).
    void show_text(const QString& text, const QString& shortened);
    // What the line paints.
    QString shown_text() const { return shortened_.isEmpty() ? text() : shortened_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString shortened_;
};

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
    // The PDF the last successful build wrote.
    const QString& last_output() const { return last_output_; }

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

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString resource_dir() const;
    // Sets a path as the dialog's answer would.
    void choose(const QString& path);
    // Steps 2 to 4 of a build (and of a preview): the trimmed input path and
    // the layout path, or nothing after the box that says why not.
    std::optional<std::pair<QString, QString>> checked_paths();
    // Runs the job with `options` (plus the window's cancel flag and
    // progress) on the worker thread and waits for it in an event loop; the
    // job's failure, if any. When the window is destroyed meanwhile, returns
    // without touching it.
    // `work`, when given, runs in place of the build (a print).
    std::exception_ptr run_job(const QString& input, const QString& layout, const QString& output,
                               labels::JobOptions options,
                               std::function<void(const labels::JobOptions&)> work = {});
    void set_building(bool on);
    void show_progress(std::uint64_t done, std::optional<std::uint64_t> total);
    // Shows the progress the worker posted last (on the window's thread).
    Q_INVOKABLE void show_posted_progress();
    void show_status(const QString& text);

    std::unique_ptr<Dialogs> dialogs_;
    std::function<QString()> base_path_;
    QPushButton* open_btn_ = nullptr;
    QPushButton* build_btn_ = nullptr;
    QPushButton* preview_btn_ = nullptr;
    QPushButton* print_btn_ = nullptr;
    bool printing_ = false;  // the job running is a print
    QPushButton* cancel_btn_ = nullptr;
    QWidget* progress_row_ = nullptr;
    QWidget* done_row_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPointer<PreviewWindow> preview_;
    QString last_folder_;  // of the file chosen last
    QString last_output_;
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
