// The window's seam to the user and the desktop: the file-open dialog, the
// message boxes and the programs that open a file or a folder, behind one
// small interface so tests can answer for a person and for the system.
#pragma once

#include <QString>
#include <QStringList>

class QPrinter;
class QUrl;
class QWidget;

namespace labels::gui {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows a file-open dialog; returns the chosen path, or an empty text when cancelled.
    virtual QString open_file(QWidget* parent, const QString& title, const QString& filters) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    // The file-open dialog opened in `folder` (empty: none chosen yet; the
    // toolkit's dialog then starts in start_folder()). By default the folder
    // is not passed on.
    virtual QString open_file_in(QWidget* parent, const QString& title, const QString& filters,
                                 const QString& folder) {
        (void)folder;
        return open_file(parent, title, filters);
    }
    // Asks a yes/no question; true for yes. By default the answer is yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text) {
        (void)parent;
        (void)title;
        (void)text;
        return true;
    }
    // A warning box that names `path` and has a "Copy path" button, which
    // puts the path on the clipboard and leaves the box open. By default the
    // plain warning box.
    virtual void warning_with_path(QWidget* parent, const QString& title, const QString& text,
                                   const QString& path) {
        (void)path;
        warning(parent, title, text);
    }
    // Opens a file or a folder with the system's handler for it; false when
    // nothing could be started. By default nothing is started.
    virtual bool open_url(const QUrl& url) {
        (void)url;
        return false;
    }
    // Starts a program on its own; false when it could not be started. By
    // default nothing is started.
    virtual bool start_program(const QString& program, const QStringList& arguments) {
        (void)program;
        (void)arguments;
        return false;
    }
    // Shows the print dialog for `printer`, which it sets to the user's
    // choices; true when the user chose to print. By default the printer is
    // taken as it is.
    virtual bool print_setup(QWidget* parent, QPrinter& printer) {
        (void)parent;
        (void)printer;
        return true;
    }
};

// The folder a file-open dialog starts in: `remembered` (the folder of the
// file chosen last, or one kept from an earlier run) while it is an existing
// folder, else the user's Documents folder, else the home folder; with
// native separators. Never the program's own folder.
QString start_folder(const QString& remembered);

// The toolkit's native dialog and modal message boxes.
class QtDialogs : public Dialogs {
public:
    QString open_file(QWidget* parent, const QString& title, const QString& filters) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    QString open_file_in(QWidget* parent, const QString& title, const QString& filters,
                         const QString& folder) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    void warning_with_path(QWidget* parent, const QString& title, const QString& text,
                           const QString& path) override;
    bool open_url(const QUrl& url) override;
    bool start_program(const QString& program, const QStringList& arguments) override;
    bool print_setup(QWidget* parent, QPrinter& printer) override;
};

}  // namespace labels::gui
