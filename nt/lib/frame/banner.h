// The library's name, version and build stamp as the banner prints them.
#pragma once

namespace vz {
constexpr const char *kBannerFormat = "%-*s %s (%s)\n";
constexpr int kBannerWidth = 33;
constexpr const char *kLibraryName = "varuzav";
constexpr const char *kLibraryVersion = "7.1.1.2";
constexpr const char *kBuildStamp = "Fri Apr 23 14:06:05 2010";
} // namespace vz
