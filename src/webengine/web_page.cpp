#include "webengine/web_page.h"
#include "core/install_layout.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QOpenGLContext>
#include <cstdio>
#include <unistd.h>

QT_BEGIN_NAMESPACE
// Exported by QtGui; the engine renders through this context.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
QT_END_NAMESPACE

namespace pictorum {

namespace {

QtMessageHandler previousHandler = nullptr;

// Setting the attribute after the application exists is what we mean to
// do here; Qt's notice about it would only puzzle a reader of the output.
void DropLateShareNotice(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("AA_ShareOpenGLContexts")))
        return;
    previousHandler(type, context, message);
}

QOpenGLContext *sharedContext = nullptr;

void DeleteSharedContext()
{
    if (qt_gl_global_share_context() == sharedContext)
        qt_gl_set_global_share_context(nullptr);
    delete sharedContext;
    sharedContext = nullptr;
}

// What the engine's library sets up when it is linked into the program,
// done here instead, before it is loaded: the application-wide shared
// context and the attribute that makes every window's context share it.
void PrepareSharedContext()
{
    if (qt_gl_global_share_context())
        return;
    previousHandler = qInstallMessageHandler(DropLateShareNotice);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(previousHandler);

    sharedContext = new QOpenGLContext;
    sharedContext->create();
    qt_gl_set_global_share_context(sharedContext);
    // Post routines run newest first: the engine's own clean-up, added
    // when it starts, comes before this one.
    qAddPostRoutine(DeleteSharedContext);
}

} // namespace

WebModuleLoader::WebModuleLoader(QStringList candidates) : candidates_(std::move(candidates)) {}

// The library stays loaded: views and pages made by it may outlive this object.
WebModuleLoader::~WebModuleLoader() = default;

std::unique_ptr<WebPage> WebModuleLoader::create(QWidget *parent)
{
    if (!load())
        return nullptr;
    return std::unique_ptr<WebPage>(factory_(kWebPageInterfaceVersion, parent));
}

bool WebModuleLoader::load()
{
    if (tried_)
        return factory_ != nullptr;
    tried_ = true;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        error_ = QStringLiteral("a web page needs the window system's application object\n");
        return false;
    }
    for (const QString &candidate : std::as_const(candidates_)) {
        if (!QFileInfo(candidate).isFile()) {
            error_ += candidate + QStringLiteral(": not found\n");
            continue;
        }
        PrepareSharedContext();
        DisableEngineSandboxForRoot();
        auto library = std::make_unique<QLibrary>(candidate);
        if (!library->load()) {
            error_ += library->errorString() + QLatin1Char('\n');
            continue;
        }
        auto factory = reinterpret_cast<Factory>(library->resolve(kWebPageFactorySymbol));
        if (!factory) {
            error_ += library->errorString() + QLatin1Char('\n');
            continue;
        }
        library_ = std::move(library);
        factory_ = factory;
        path_ = candidate;
        return true;
    }
    return false;
}

bool DisableEngineSandboxForRoot()
{
    if (::geteuid() != 0)
        return false;
    static bool said = false;
    if (!said) {
        said = true;
        std::fputs("pictorum: running as root, the web engine starts without its sandbox\n", stderr);
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}

QStringList WebModuleCandidates()
{
    // Beside the executable (portable), in <prefix>/lib/pictorum (installed),
    // then where the build left it.
    const QString folder = QCoreApplication::applicationDirPath();
    // An installed copy never reaches into a build tree: without its module
    // package it has no browser.
    const InstallLayout layout = InstallLayoutOf(QCoreApplication::applicationFilePath());
    if (layout.installed)
        return {layout.moduleFolder + QStringLiteral(PICTORUM_WEB_MODULE_NAME)};
    return {folder + QStringLiteral("/" PICTORUM_WEB_MODULE_NAME),
            folder + QStringLiteral("/../lib/pictorum/" PICTORUM_WEB_MODULE_NAME),
            QStringLiteral(PICTORUM_WEB_MODULE_BUILT)};
}

WebModuleLoader &ProgramWebModule()
{
    static WebModuleLoader loader(WebModuleCandidates());
    return loader;
}

std::unique_ptr<WebPage> CreateWebPage(QWidget *parent)
{
    return ProgramWebModule().create(parent);
}

} // namespace pictorum
