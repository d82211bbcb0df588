// Every window test keeps its settings in a scratch folder of its own: the
// settings are INI files there (also on Windows, where the window's own are
// in the registry), made empty before each test and removed after it, so no
// test reads what another left, nor touches the user's real settings.
#include <gtest/gtest.h>

#include <QSettings>
#include <memory>

#include "tools.h"

namespace {

class ScratchSettings : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        dir_ = std::make_unique<testing_support::TempDir>();
        const QString path = QString::fromStdString(dir_->path().string());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
            QSettings::setPath(QSettings::IniFormat, scope, path);
        }
    }
    void OnTestEnd(const ::testing::TestInfo&) override { dir_.reset(); }

private:
    std::unique_ptr<testing_support::TempDir> dir_;
};

// Registered before main runs; gtest owns the listener.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchSettings);
    return true;
}();

}  // namespace
