/*
 * Helpers for the self-checks that prepare the output directory, write result files and end the
 * process; the first two report trouble by throwing SmokeFailure.
 */
#include "smoke/smoke_files.h"

#include "smoke/smoke_failure.h"

#include <QSaveFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace lightwren::smoke {

void createDirectory(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        throw SmokeFailure(error.message());
    }
    // create_directories is content with an existing non-directory at the end of the path.
    if (!std::filesystem::is_directory(directory, error)) {
        throw SmokeFailure(std::make_error_code(std::errc::not_a_directory).message());
    }
}

void writeAtomically(const std::filesystem::path& file, const QByteArray& bytes) {
    QSaveFile out(QString::fromStdString(file.string()));
    // The size comparison catches a short write. commit() stands last because only it moves the
    // finished temporary file over the target.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        throw SmokeFailure(out.errorString().toStdString());
    }
}

void failProcess(const char* prefix, const std::string& text) {
    std::fprintf(stderr, "%s%s\n", prefix, text.c_str());
    std::fflush(stderr);
    // _Exit skips destructors, atexit handlers and stdio flushing, hence the explicit flush above.
    std::_Exit(1);
}

} // namespace lightwren::smoke
