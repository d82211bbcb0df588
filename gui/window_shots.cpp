// window_shots INPUT RESOURCE_DIR OUT_DIR: pictures of the window as the
// screen shows it (run it on an X display, e.g. Xvfb): idle with INPUT
// chosen (window.png), in the middle of building INPUT (window-building.png),
// after the build (window-built.png), its preview (window-preview.png) and
// the print dialog that "Print…" opens (print-dialog.png, then closed
// without printing). The other dialogs answer themselves; the PDF is built
// next to INPUT.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "app.h"
#include "preview.h"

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
        std::printf("%s\n", qPrintable(text));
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
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_shots INPUT RESOURCE_DIR OUT_DIR\n");
        return 2;
    }
    auto dialogs = std::make_unique<Quiet>();
    dialogs->path = QString::fromLocal8Bit(argv[1]);
    const QString resources = QString::fromLocal8Bit(argv[2]);
    const QDir out(QString::fromLocal8Bit(argv[3]));
    dialogs->print_shot = out.filePath("print-dialog.png");
    Quiet* answers = dialogs.get();
    labels::gui::App app(std::move(dialogs), [resources] { return resources; });
    app.move(0, 0);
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

    app.preview_clicked();
    labels::gui::PreviewWindow* preview = app.preview_window();
    if (!preview) return 1;
    preview->move(0, 0);
    preview->zoom_in();  // 150 %
    settle(500);
    ok = shoot(preview, out.filePath("window-preview.png")) && ok;
    preview->close();

    app.print_clicked();
    ok = ok && answers->print_shot_taken;
    return ok ? 0 : 1;
}
