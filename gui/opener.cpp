// gui/opener.cpp — opening documents and folders with the system's programs, the user guide
// among them, and telling the user when that fails.
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <exception>

#include "gui/app.hpp"
#include "gui/style.hpp"
#include "platform/process.hpp"

namespace gui {
namespace {
// The guide as a web page, which every system can show; the .docx beside it for printing.
constexpr const char* USER_GUIDE = "Talvik-Linaform-User-Manual.html";
constexpr const char* USER_GUIDE_DOCX = "Talvik-Linaform-User-Manual.docx";

// The HTML guide comes first, then the .docx. When neither exists the HTML path is returned, so
// the failure message names that location.
std::filesystem::path user_guide() {
    std::error_code ec;
    const auto html = resource_dir() / USER_GUIDE;
    if (std::filesystem::is_regular_file(html, ec)) return html;
    const auto docx = resource_dir() / USER_GUIDE_DOCX;
    return std::filesystem::is_regular_file(docx, ec) ? docx : html;
}
}  // namespace

// On Windows the result reflects whether open_with_system threw. Elsewhere true is returned at
// once and failures arrive later through open_failed.
std::function<bool(const QString&)> App::system_opener() {
    return [this](const QString& document) {
#ifdef _WIN32
        try {
            platform::open_with_system(document.toStdString());
            return true;
        } catch (const std::exception&) {
            return false;
        }
#else
#ifdef __APPLE__
        const QString opener = "open";
#else
        const QString opener = "xdg-open";
#endif
        // The opener reports a document it cannot show only through its exit status.
        auto* process = new QProcess;
        // The window may close before the opener exits; the QPointer turns null then, so neither
        // handler calls a destroyed App.
        QPointer<App> window(this);
        // The process has no parent, so deleteLater in these handlers is what frees it.
        QObject::connect(process, &QProcess::finished, process, [process, window](int code, QProcess::ExitStatus status) {
            process->deleteLater();
            if (window && (status != QProcess::NormalExit || code != 0))
                window->open_failed(process->arguments().value(0), "the system has no program for this kind of document");
        });
        QObject::connect(process, &QProcess::errorOccurred, process, [process, window](QProcess::ProcessError error) {
            // Other errors are followed by finished, which reports them. A process that fails to
            // start never emits finished, so it is freed and reported here.
            if (error != QProcess::FailedToStart) return;
            process->deleteLater();
            if (window) window->open_failed(process->arguments().value(0), "the system's opener (" + process->program() + ") could not be started");
        });
        process->start(opener, {document});
        return true;
#endif
    };
}

// A missing file is reported as missing before any attempt to open it, rather than as a file the
// system cannot open.
void App::open_user_guide() {
    const auto path = user_guide();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        open_failed(from_path(path), "the file is missing");
        return;
    }
    if (!open_document(from_path(path))) open_failed(from_path(path), "the system cannot open it");
}

void App::open_failed(const QString& document, const QString& reason) {
    // Comparing with user_guide() lets the guide's message say where the file is.
    const bool is_guide = document == from_path(user_guide());
    QMessageBox box(QMessageBox::Warning, is_guide ? "User guide" : "Could not open",
                    (is_guide ? "Could not open the user guide: " + reason + ".\n\nYou find it here:\n"
                              : "Could not open this folder or document: " + reason + ".\n\n") +
                        QDir::toNativeSeparators(document),
                    QMessageBox::Ok, this);
    // The text is selectable so the path can be copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.exec();
}
}  // namespace gui
