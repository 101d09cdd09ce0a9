// The release the administration programs announce in their banners.
#pragma once

namespace qrt_release {
constexpr int kMajor = 5, kMinor = 30, kPatch = 0;
constexpr const char* kBuildDate = __DATE__;
}  // namespace qrt_release
