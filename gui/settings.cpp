/*
 * Reads and writes the remembered choices, each call through a QSettings object of its own. A
 * default format or path set elsewhere must therefore be in place before the first call. The
 * printer has its own key, which save_remembered leaves alone.
 */
#include "settings.h"

#include <QSettings>

namespace labels::gui {

namespace {

QSettings settings() {
    return QSettings(QSettings::defaultFormat(), QSettings::UserScope, SETTINGS_ORGANIZATION,
                     SETTINGS_APPLICATION);
}

constexpr const char* LAST_FOLDER = "files/last_folder";
constexpr const char* RECENT = "files/recent";
constexpr const char* ENCODING = "input/encoding";
constexpr const char* LAST_PRINTER = "print/printer";

}  // namespace

Remembered load_remembered() {
    QSettings s = settings();
    Remembered r;
    r.last_folder = s.value(LAST_FOLDER).toString();
    // Cut on reading as well, since the stored list may be longer than RECENT_FILES.
    r.recent = s.value(RECENT).toStringList().mid(0, RECENT_FILES);
    r.encoding = s.value(ENCODING).toString();
    return r;
}

void save_remembered(const Remembered& r) {
    QSettings s = settings();
    s.setValue(LAST_FOLDER, r.last_folder);
    s.setValue(RECENT, r.recent);
    s.setValue(ENCODING, r.encoding);
}

QString load_last_printer() { return settings().value(LAST_PRINTER).toString(); }

void save_last_printer(const QString& name) { settings().setValue(LAST_PRINTER, name); }

QStringList with_recent(QStringList recent, const QString& path) {
#ifdef _WIN32
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    // Removing before prepending keeps the newest spelling of a path; with ten others listed, the
    // oldest then drops off.
    recent.removeIf([&](const QString& p) { return p.compare(path, cs) == 0; });
    recent.prepend(path);
    return recent.mid(0, RECENT_FILES);
}

}  // namespace labels::gui
