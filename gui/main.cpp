// labelgen-gui: the desktop window.
#include <QApplication>

#include "app.h"

// The QApplication must exist before any widget is created.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    labels::gui::App app;
    app.show();
    return application.exec();
}
