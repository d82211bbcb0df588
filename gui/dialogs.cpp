/*
 * Puts the toolkit's dialogs and the desktop's services behind the window's seam. Both file-open
 * calls end in the same dialog call, which gets its folder from start_folder(). The boxes are
 * modal: each call returns only when the user has answered, so the window can go on with the
 * answer in hand. Opening a URL or starting a program does not wait for what was started.
 */
#include "dialogs.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

namespace labels::gui {

// The first candidate that is an existing folder wins, so a remembered folder that has since been
// deleted falls through to Documents and then to home.
QString start_folder(const QString& remembered) {
    for (const QString& folder :
         {remembered, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
          QDir::homePath()}) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return QDir::toNativeSeparators(folder);
    }
    // Reached only when none of the three is an existing folder.
    return QString();
}

QString QtDialogs::open_file(QWidget* parent, const QString& title, const QString& filters) {
    return open_file_in(parent, title, filters, QString());
}

QString QtDialogs::open_file_in(QWidget* parent, const QString& title, const QString& filters,
                                const QString& folder) {
    return QFileDialog::getOpenFileName(parent, title, start_folder(folder), filters);
}

bool QtDialogs::question(QWidget* parent, const QString& title, const QString& text) {
    // Only a press of Yes gives true. No is the default button, so a stray Enter does not confirm.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

bool QtDialogs::print_setup(QWidget* parent, QPrinter& printer) {
    // The labels go to a printer: no file, no pages to pick.
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog.exec() == QDialog::Accepted;
}

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void QtDialogs::error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

void QtDialogs::warning_with_path(QWidget* parent, const QString& title, const QString& text,
                                  const QString& path) {
    // Built by hand because the static QMessageBox::warning takes only standard buttons.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    QPushButton* copy = box.addButton("Copy path", QMessageBox::ActionRole);
    // Copying leaves the box open: the button's own tie to closing it is cut.
    copy->disconnect();
    // The lambda holds its own copy of the path, and with the box as context the connection ends
    // when the box goes.
    QObject::connect(copy, &QPushButton::clicked, &box,
                     [path] { QGuiApplication::clipboard()->setText(path); });
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

bool QtDialogs::open_url(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool QtDialogs::start_program(const QString& program, const QStringList& arguments) {
    // Detached, so the program keeps running after the window has closed.
    return QProcess::startDetached(program, arguments);
}

}  // namespace labels::gui
