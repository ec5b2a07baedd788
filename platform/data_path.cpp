// data_path.cpp -- looking a data file up in the directories of the data path.
#include "platform/data_path.h"

#include <filesystem>
#include <system_error>

namespace platform {

DataLookup LookUpDataFile(const std::vector<std::string>& directories, const std::string& name) {
  namespace fs = std::filesystem;
  for (const std::string& dir : directories) {
    std::string path = dir + "/" + name;
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);  // through links: what a read would reach
    if (st.type() == fs::file_type::not_found) continue;
    if (ec && st.type() == fs::file_type::none) return {DataLookup::Result::Found, path};  // opening says why
    if (st.type() == fs::file_type::regular) return {DataLookup::Result::Found, path};
    return {DataLookup::Result::NotRegular, path};
  }
  return {};
}

}  // namespace platform
