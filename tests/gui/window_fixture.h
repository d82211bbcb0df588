// A window on the screen (offscreen) with its seam answered: the file
// dialog from a queue, every box and every launch recorded, launching
// succeeding or failing as the test says. Its resource directory is a copy
// of the shipped one, so a test may take a picture away.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <deque>
#include <filesystem>
#include <memory>
#include <ostream>
#include <vector>

#include "app.h"
#include "tools.h"

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace window_test {

namespace fs = std::filesystem;

inline QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

struct Shown {
    QString kind, title, text, path;  // path: of a box with "Copy path"
};

struct SeamDialogs : labels::gui::Dialogs {
    std::deque<QString> answers;  // the file dialog's, in turn; none left: cancelled
    std::vector<Shown> boxes;     // every dialog and box, in order
    QStringList folders;          // the folder each file dialog opened in
    QStringList launched;         // each URL opened, each program started (with its arguments)
    bool launch_works = true;

    QString open_file(QWidget* parent, const QString& title, const QString& filters) override {
        return open_file_in(parent, title, filters, QString());
    }
    QString open_file_in(QWidget*, const QString& title, const QString& filters,
                         const QString& folder) override {
        boxes.push_back({"dialog", title, filters, QString()});
        folders.push_back(folder);
        if (answers.empty()) return {};
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
    void information(QWidget*, const QString& t, const QString& x) override {
        boxes.push_back({"info", t, x, {}});
    }
    void warning(QWidget*, const QString& t, const QString& x) override {
        boxes.push_back({"warning", t, x, {}});
    }
    void error(QWidget*, const QString& t, const QString& x) override {
        boxes.push_back({"error", t, x, {}});
    }
    void warning_with_path(QWidget*, const QString& t, const QString& x, const QString& path) override {
        boxes.push_back({"warning_with_path", t, x, path});
    }
    bool open_url(const QUrl& url) override {
        launched << url.toString();
        return launch_works;
    }
    bool start_program(const QString& program, const QStringList& arguments) override {
        launched << (QStringList{program} + arguments).join(' ');
        return launch_works;
    }
};

// `n` records for the shipped label (its barcode reads VAR4, the third
// comma's value).
inline std::string shipped_records(int n, const std::string& ean = "400638133393") {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out.append("PRD-")
            .append(std::to_string(100000 + i))
            .append("          Name ")
            .append(std::to_string(i));
        out.append(",LOT1,").append(ean).append(",3.49 EUR,2026-12-31,Made here,\n");
    }
    return out;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        cwd_ = fs::current_path();
        const fs::path shipped = QCoreApplication::applicationDirPath().toStdString();
        for (const char* f : {"layout.json", "background.png", "logo.png"})
            fs::copy_file(shipped / f, res_ / f);
        input_ = in_dir_ / "batch.txt";
        testing_support::write_file(input_, shipped_records(3));
        make_app();
    }
    void TearDown() override {
        app_.reset();
        fs::current_path(cwd_);
    }
    // A window (again, as a new run would start it).
    void make_app() {
        app_.reset();
        auto dialogs = std::make_unique<SeamDialogs>();
        seam_ = dialogs.get();
        app_ = std::make_unique<labels::gui::App>(std::move(dialogs), [this] { return q(res_.path()); });
        app_->show();
        app_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(app_.get()));
    }
    QPushButton* button(const QString& text) {
        for (auto* b : app_->findChildren<QPushButton*>()) {
            if (b->text() == text) return b;
        }
        return nullptr;
    }
    void choose(const fs::path& path) {
        seam_->answers.push_back(q(path));
        QTest::mouseClick(button("Open File"), Qt::LeftButton);
    }
    void build() {
        seam_->boxes.clear();
        QTest::mouseClick(button("Build PDF"), Qt::LeftButton);
    }
    // Follows the link of the line under the status as an operator would
    // with the keyboard: the focus on the line, Tab to the link, Enter.
    void follow_problem_link() {
        app_->activateWindow();  // again, after a window of its own has been closed
        ASSERT_TRUE(QTest::qWaitForWindowActive(app_.get()));
        QLabel* line = app_->problem_line();
        button("Open File")->setFocus(Qt::OtherFocusReason);  // from elsewhere, as Tab comes
        line->setFocus(Qt::TabFocusReason);
        QTest::keyClick(line, Qt::Key_Return);
    }
    fs::path pdf() {
        for (const auto& n : testing_support::list_dir(in_dir_.path())) {
            if (n.size() > 4 && n.substr(n.size() - 4) == ".pdf") return in_dir_ / n;
        }
        return {};
    }

    fs::path cwd_;
    testing_support::TempDir res_, in_dir_;
    fs::path input_;
    SeamDialogs* seam_ = nullptr;  // the window's
    std::unique_ptr<labels::gui::App> app_;
};

}  // namespace window_test
