/*
 * Exchanges whole files through a folder that only the current user may write.
 * privateTempDirectory hands out the folder name only after isPrivateDirectory accepts it; the
 * read and write functions do not repeat that check on the folder. Reading examines the file it
 * has opened, while writing goes through a temporary file and a rename.
 */
#include "tools/common/private_files.h"

#include "tools/common/environment.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv::tools {

bool isPrivateDirectory(const std::string& path)
{
    // lstat describes a link itself, so even a link to a private folder fails S_ISDIR below.
    struct stat info { };
    if (path.empty() || ::lstat(path.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> privateTempDirectory()
{
    auto dir = environmentVariable("QV_TMPDIR");
    if (!dir || !isPrivateDirectory(*dir))
        return std::nullopt;
    return dir;
}

bool isDecimalDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::optional<std::string> readPrivateFile(const std::string& path)
{
    // O_NONBLOCK keeps a FIFO planted at the path from blocking the open; fstat then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info { };
    // These checks use the open descriptor, not the path, so they hold for the very file that is
    // read even if the name is reassigned meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    std::vector<char> buffer(64 * 1024);
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        content.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

bool writeFileAtomically(const std::string& path, std::string_view content)
{
    // The suffix extends the full path, so both names share a folder, as rename needs; mkostemp
    // fills in the X's in place.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // O_EXCL, mode 0600
    if (fd < 0)
        return false;
    const char* data = content.data();
    std::size_t left = content.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // Closing before the rename lets an error reported only at close still leave the old file in
    // place.
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

bool removeFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

} // namespace qv::tools
