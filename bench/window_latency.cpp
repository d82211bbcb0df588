// window_latency INPUT RESOURCE_DIR: builds INPUT in the window, as a press
// of "Build PDF" does, while a 10 ms timer notes how late each of its ticks
// comes; then opens the preview and times it. Prints the event loop's
// latency during the build (the largest and the 99th percentile) and the
// preview's opening time. The dialogs answer themselves; the window's
// settings are kept in a scratch folder, so the user's stay as they are.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app.h"

namespace {

struct Quiet : labels::gui::Dialogs {
    QString path;
    QString open_file(QWidget*, const QString&, const QString&) override { return path; }
    void information(QWidget*, const QString&, const QString& text) override {
        std::printf("%s\n", qPrintable(text));
    }
    void warning(QWidget*, const QString&, const QString& text) override {
        std::printf("%s\n", qPrintable(text));
    }
    void error(QWidget*, const QString&, const QString& text) override {
        std::printf("%s\n", qPrintable(text));
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_latency INPUT RESOURCE_DIR\n");
        return 2;
    }
    QTemporaryDir settings;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    auto dialogs = std::make_unique<Quiet>();
    dialogs->path = QString::fromLocal8Bit(argv[1]);
    const QString resources = QString::fromLocal8Bit(argv[2]);
    labels::gui::App app(std::move(dialogs), [resources] { return resources; });
    app.show();
    app.open_file();

    constexpr int TICK_MS = 10;
    std::vector<qint64> late_ms;
    QElapsedTimer clock;
    qint64 last = -1;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(TICK_MS);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        qint64 now = clock.elapsed();
        if (app.building() && last >= 0) late_ms.push_back(std::max<qint64>(0, now - last - TICK_MS));
        last = now;
    });
    clock.start();
    timer.start();
    QElapsedTimer build;
    build.start();
    app.build_pdf_clicked();
    const qint64 build_ms = build.elapsed();
    timer.stop();

    std::sort(late_ms.begin(), late_ms.end());
    const qint64 worst = late_ms.empty() ? -1 : late_ms.back();
    const qint64 p99 = late_ms.empty() ? -1 : late_ms[late_ms.size() * 99 / 100];
    std::printf("build %lld ms; %zu ticks during it; latency max %lld ms, p99 %lld ms\n",
                static_cast<long long>(build_ms), late_ms.size(), static_cast<long long>(worst),
                static_cast<long long>(p99));

    QElapsedTimer preview;
    preview.start();
    app.preview_clicked();
    QApplication::processEvents();
    std::printf("preview opened in %lld ms (%d labels)\n", static_cast<long long>(preview.elapsed()),
                app.preview_window() ? app.preview_window()->page_count() : 0);
    return 0;
}
