/*
 * Checks the report path before a run and delivers the finished report after it. The early check
 * gives a readable refusal, but the file can still appear in between, so the exclusive open at
 * writing time is what finally protects an existing file. Write failures become a message on the
 * error stream and status 1. The finish function wraps this for the real streams and ends the
 * process.
 */
#include "probe/report_writer.h"

#include "platform/error.h"
#include "platform/process_metrics.h"
#include "platform/utf8_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace lightwren {
namespace {

// One write may take fewer bytes than asked, so the loop continues from the count so far. A signal
// that interrupts it before any byte is written leads to a retry, not an error.
void writeAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Error(std::strerror(errno));
        }
        written += static_cast<std::size_t>(count);
    }
}

void writeNewFile(const std::string& path, const std::string& bytes) {
    // O_EXCL: an existing file, or a link planted at the path, is never replaced or followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        throw Error(std::strerror(errno));
    }
    try {
        writeAll(fd, bytes);
    } catch (...) {
        ::close(fd);
        // The message was built from errno before the close above, so that close cannot alter it.
        throw;
    }
    // Some filesystems report a failed write only at close, so its result counts as part of
    // writing.
    if (::close(fd) != 0) {
        throw Error(std::strerror(errno));
    }
}

} // namespace

void refuseUnusableOutput(const std::string& path) {
    std::error_code ignored;
    // The link itself is examined, not its target: a dangling link counts as existing, in line
    // with the exclusive open later.
    const auto type = std::filesystem::symlink_status(path, ignored).type();
    // An unreadable location is not "existing": the folder check below says why it cannot be used.
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none) {
        throw Error("File laporan sudah ada; pilih nama baru agar tidak tertimpa.");
    }
    // A bare "report.json" has an empty parent and means the current folder; "out/report.json"
    // gives "out".
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    struct stat info {};
    int problem = 0;
    if (::stat(folder.c_str(), &info) != 0) {
        problem = errno;
    } else if (!S_ISDIR(info.st_mode)) {
        // Creating an entry needs both write and search permission. AT_EACCESS tests the effective
        // ids, the ones open will use.
        problem = ENOTDIR;
    } else if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        problem = errno;
    }
    if (problem != 0) {
        throw Error("Folder laporan tidak dapat ditulis: " + validUtf8(folder) + " (" +
                    std::strerror(problem) + ").");
    }
}

Json singleSessionLimits() {
    return Json::array({
        "Luma gambar, bukan lux. Auto-exposure/gain belum dikompensasi.",
        "CPU/RAM hanya proses probe, tidak mencakup layanan kamera, GPU, atau daya sistem.",
        "Sampel dihitung sekitar sekali per detik; kamera tetap melakukan streaming.",
        "Tidak menyimpan foto/video, mengakses mikrofon, mengirim data, atau mengubah monitor.",
    });
}

int writeReport(Json report, const std::optional<std::string>& output, int code, std::FILE* out,
                std::FILE* err) {
    // Added as late as possible so the figure covers the whole run up to serialization.
    report["lifetimeCPUSeconds"] = metrics::processCPUSeconds();
    try {
        const std::string text = json_text::serialize(report);
        if (output) {
            writeNewFile(*output, text);
        } else {
            // The report bypasses stdio, so text still buffered in the stream must go out first to
            // keep its place.
            std::fflush(out);
            writeAll(::fileno(out), text + "\n");
        }
        return code;
    } catch (const std::exception& error) {
        std::fprintf(err, "Gagal menulis laporan: %s\n", error.what());
        std::fflush(err);
        return 1;
    }
}

void finish(Json report, const std::optional<std::string>& output, int code) {
    const int status = writeReport(std::move(report), output, code, stdout, stderr);
    // _exit does not flush stdio buffers, so both streams are flushed by hand.
    std::fflush(stdout);
    std::fflush(stderr);
    // Other threads may still be running; skip static destructors.
    ::_exit(status);
}

} // namespace lightwren
