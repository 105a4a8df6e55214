#include "ui/program_windows.h"

#include "app/services.h"
#include "ui/history/untHistory.h"
#include "ui/interactive/untInteractive.h"
#include "ui/main/untAbout.h"
#include "ui/main/untLoader.h"
#include "ui/main/untMain.h"
#include "ui/selection/untAppSelector.h"
#include "ui/selection/untRangeSelector.h"
#include "ui/settings/untSettings.h"
#include "ui/update/untUpdate.h"
#include "ui/webcapture/untWebScrn.h"

#include <QApplication>

namespace pictorum {

ProgramWindows::ProgramWindows(Services &services, const QStringList &arguments)
{
    main_ = std::make_unique<TfrmMain>(services, arguments);
    loader_ = std::make_unique<TfrmLoader>(main_->windowTitle());
    QObject::connect(&services.languages, &Languages::changed, loader_.get(), &TfrmLoader::composeCaption);
    loader_->show();
    QApplication::processEvents();
    settings_ = std::make_unique<TfrmSettings>(services, loader_.get());
    about_ = std::make_unique<TfrmAbout>(services, loader_.get());
    webScrn_ = std::make_unique<TfrmWebScrn>(services);
    rangeSelector_ = std::make_unique<TfrmRangeSelector>(services);
    appSelector_ = std::make_unique<TfrmAppSelector>(services);
    interactive_ = std::make_unique<TfrmInteractive>(services);
    settings_->setSelectors({rangeSelector_.get(), appSelector_.get()});
    update_ = std::make_unique<TfrmUpdate>(services, loader_.get());
    history_ = std::make_unique<TfrmHistory>(services);
    main_->setDialogs({settings_.get(), webScrn_.get(), update_.get(), about_.get(), history_.get()});
    loader_->hide();
}

ProgramWindows::~ProgramWindows()
{
    // The reverse of the order they were made in.
    history_.reset();
    update_.reset();
    interactive_.reset();
    appSelector_.reset();
    rangeSelector_.reset();
    webScrn_.reset();
    about_.reset();
    settings_.reset();
    loader_.reset();
    main_.reset();
}

QList<QWidget *> ProgramWindows::all() const
{
    return {main_.get(), loader_.get(), settings_.get(), about_.get(), webScrn_.get(), rangeSelector_.get(),
            appSelector_.get(), interactive_.get(), update_.get(), history_.get()};
}

} // namespace pictorum
