#include "test_support.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace qv::tracolin::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tracolin.XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    ::chmod(m_path.c_str(), 0700);
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string readDataFile(const std::string& name)
{
    std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing test data " + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace qv::tracolin::test
