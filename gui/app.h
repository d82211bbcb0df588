// The main window: pick an input file, build its PDF next to it with the
// layout.json of the resource directory, report the outcome.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "dialogs.h"
#include "job/job.h"

namespace labels::gui {

inline constexpr const char* APP_TITLE = labels::APP_TITLE.data();  // the document's title too
inline constexpr const char* APP_FOOTER = "Solution Developed by https://varnellequillan.com";
inline constexpr const char* APP_ICON = "varnellequillan.ico";

// The resource directory: the folder of the running program, where the
// build and every installed or packaged copy keep layout.json, the
// pictures and the icon.
QString _base_path();

// An observable text value: widgets bound to it follow every change.
class TextVar : public QObject {
    Q_OBJECT
public:
    explicit TextVar(QString initial = {}, QObject* parent = nullptr) : QObject(parent), value_(std::move(initial)) {}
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

class App : public QWidget {
    Q_OBJECT
public:
    // `dialogs` answers for the user (the Qt dialogs when null);
    // `base_path` finds the resource directory (_base_path when empty).
    explicit App(std::unique_ptr<Dialogs> dialogs = nullptr, std::function<QString()> base_path = {});

    TextVar txt_path;
    TextVar status;
    QLineEdit* entry = nullptr;
    QLabel* lbl_status = nullptr;

public slots:
    void open_file();
    void build_pdf_clicked();

private:
    QString resource_dir() const;

    std::unique_ptr<Dialogs> dialogs_;
    std::function<QString()> base_path_;
};

}  // namespace labels::gui
