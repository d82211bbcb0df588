// window_shots INPUT BAD_INPUT RESOURCE_DIR OUT_DIR: pictures of the window as
// the screen shows it (run it on an X display, e.g. Xvfb): idle with INPUT
// chosen (window.png), in the middle of building INPUT (window-building.png),
// after the build with the line of its warnings (window-built.png), the list
// of those warnings (window-problems.png), the preview (window-preview.png),
// the print dialog that "Print…" opens (print-dialog.png, then closed
// without printing), and after a build of BAD_INPUT that fails
// (window-failed.png). The other dialogs answer themselves; the PDF is built
// next to INPUT. The window's settings are kept in a scratch folder, so the
// pictures show no file of the user's.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app.h"
#include "preview.h"
#include "problems.h"

namespace {

bool shoot(QWidget* w, const QString& png);
void settle(int ms);

struct Quiet : labels::gui::Dialogs {
    QString path;
    QString print_shot;  // where the print dialog's picture goes
    bool print_shot_taken = false;
    bool print_setup(QWidget* parent, QPrinter& printer) override {
        QTimer::singleShot(1500, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                print_shot_taken = shoot(dialog, print_shot);
                dialog->reject();
            }
        });
        return labels::gui::QtDialogs().print_setup(parent, printer);
    }
    QString open_file(QWidget*, const QString&, const QString&) override { return path; }
    void information(QWidget*, const QString&, const QString&) override {}
    void warning(QWidget*, const QString&, const QString& text) override {
        std::printf("%s\n", qPrintable(text));
    }
    void error(QWidget*, const QString&, const QString& text) override {
        std::printf("%s\n", qPrintable(text.section('\n', 0, 0)));
    }
};

// The window's area of the screen, as drawn there.
bool shoot(QWidget* w, const QString& png) {
    QApplication::processEvents();
    QPixmap shot = w->screen()->grabWindow(w->winId());
    return shot.save(png);
}

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: window_shots INPUT BAD_INPUT RESOURCE_DIR OUT_DIR\n");
        return 2;
    }
    QTemporaryDir settings;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    auto dialogs = std::make_unique<Quiet>();
    Quiet* quiet = dialogs.get();
    quiet->path = QString::fromLocal8Bit(argv[1]);
    const QString bad_input = QString::fromLocal8Bit(argv[2]);
    const QString resources = QString::fromLocal8Bit(argv[3]);
    const QDir out(QString::fromLocal8Bit(argv[4]));
    quiet->print_shot = out.filePath("print-dialog.png");
    labels::gui::App app(std::move(dialogs), [resources] { return resources; });
    app.move(40, 40);
    app.show();
    settle(500);
    app.open_file();
    settle(200);
    bool ok = shoot(&app, out.filePath("window.png"));

    // Mid-build: once the bar has passed a third of the labels.
    bool taken = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!taken && app.building() && app.progress_bar()->maximum() > 0 &&
            app.progress_bar()->value() > app.progress_bar()->maximum() / 3) {
            taken = true;
            ok = shoot(&app, out.filePath("window-building.png")) && ok;
        }
    });
    poll.start(20);
    app.build_pdf_clicked();
    poll.stop();
    ok = ok && taken;
    settle(200);
    ok = shoot(&app, out.filePath("window-built.png")) && ok;

    app.show_problems();
    labels::gui::ProblemList* problems = app.problem_list();
    if (!problems) return 1;
    settle(500);
    ok = shoot(problems, out.filePath("window-problems.png")) && ok;
    problems->close();

    app.preview_clicked();
    labels::gui::PreviewWindow* preview = app.preview_window();
    if (!preview) return 1;
    preview->zoom_in();  // 150 %
    settle(500);
    ok = shoot(preview, out.filePath("window-preview.png")) && ok;
    preview->close();

    app.print_clicked();
    ok = ok && quiet->print_shot_taken;

    quiet->path = bad_input;
    app.open_file();
    app.build_pdf_clicked();
    settle(200);
    ok = shoot(&app, out.filePath("window-failed.png")) && ok;
    return ok ? 0 : 1;
}
