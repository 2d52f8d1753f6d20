// Writes downloads that try to escape or break the library: hostile tag values in every tag
// format, hostile companion names, and files whose length fields lie.
#pragma once

#include <string>

namespace shelver::data_makers {

// Writes one download directory per case below dir (dir/NAME/...) and returns the number of
// cases written.
int writeHostileDownloads(const std::string& dir);

}  // namespace shelver::data_makers
