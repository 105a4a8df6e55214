#pragma once
// Every window of the program, made once in the fixed order behind the
// splash window and kept until the end. main() builds it, and so do the
// tests that walk every window (texts of a language, layout), so a window
// made here is in their walk as well.
#include <QList>
#include <QStringList>
#include <memory>

class QWidget;

namespace pictorum {

class Services;
class TfrmMain;
class TfrmLoader;
class TfrmSettings;
class TfrmAbout;
class TfrmWebScrn;
class TfrmRangeSelector;
class TfrmAppSelector;
class TfrmInteractive;
class TfrmUpdate;
class TfrmHistory;

class ProgramWindows {
public:
    // arguments: the command line, argument 0 the executable's full path.
    // The splash window shows while the others are made and hides at the end.
    ProgramWindows(Services &services, const QStringList &arguments);
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows &) = delete;
    ProgramWindows &operator=(const ProgramWindows &) = delete;

    TfrmMain &main() const { return *main_; }
    TfrmLoader &loader() const { return *loader_; }
    TfrmSettings &settings() const { return *settings_; }
    TfrmAbout &about() const { return *about_; }
    TfrmWebScrn &webScreenshot() const { return *webScrn_; }
    TfrmRangeSelector &rangeSelector() const { return *rangeSelector_; }
    TfrmAppSelector &appSelector() const { return *appSelector_; }
    TfrmInteractive &interactive() const { return *interactive_; }
    TfrmUpdate &update() const { return *update_; }
    TfrmHistory &history() const { return *history_; }

    // Each window in the order it was made.
    QList<QWidget *> all() const;

private:
    std::unique_ptr<TfrmMain> main_;
    std::unique_ptr<TfrmLoader> loader_;
    std::unique_ptr<TfrmSettings> settings_;
    std::unique_ptr<TfrmAbout> about_;
    std::unique_ptr<TfrmWebScrn> webScrn_;
    std::unique_ptr<TfrmRangeSelector> rangeSelector_;
    std::unique_ptr<TfrmAppSelector> appSelector_;
    std::unique_ptr<TfrmInteractive> interactive_;
    std::unique_ptr<TfrmUpdate> update_;
    std::unique_ptr<TfrmHistory> history_;
};

} // namespace pictorum
