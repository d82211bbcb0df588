// What the window keeps between runs: the folder of the file chosen last,
// the last input files, the encoding and the printer printed on last. Kept
// in the toolkit's settings for the user (the registry on Windows, an INI
// file on Linux), in the default format of QSettings, so that a test can
// point them elsewhere.
#pragma once

#include <QString>
#include <QStringList>

namespace labels::gui {

// The names the settings are kept under (the same as the Windows version resource's).
inline constexpr const char* SETTINGS_ORGANIZATION = "Varnelle Quillan";
inline constexpr const char* SETTINGS_APPLICATION = "Varnelle Label Generator";
// How many input files the "Recent" menu keeps.
inline constexpr int RECENT_FILES = 10;

// The operator's choices kept between runs.
struct Remembered {
    QString last_folder;  // the folder of the file chosen last, native separators; empty: none yet
    QStringList recent;   // the input files chosen last, the latest first, at most RECENT_FILES
    QString encoding;     // the job's name of the encoding chosen last ("cp1252"); empty: none yet
};

// What the settings hold (empty values where they hold nothing).
Remembered load_remembered();
void save_remembered(const Remembered& remembered);

// The printer printed on last (empty: none yet), kept on its own: the
// window takes it up as a print starts (print_setup.h).
QString load_last_printer();
void save_last_printer(const QString& name);

// `recent` with `path` first and only once (on Windows compared without
// case), cut to RECENT_FILES.
QStringList with_recent(QStringList recent, const QString& path);

}  // namespace labels::gui
